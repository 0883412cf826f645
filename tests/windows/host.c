/* The Windows test host: loads velmora.dll as a host program does
 * (LoadLibraryA, GetProcAddress by name, plain function pointers) and runs
 * the end-to-end cases through the two file exports, and the UTF-16 file
 * functions on names the ANSI code page cannot spell.
 *
 *   velmora_windows_host.exe DLL CASES_DIR WORK_DIR
 *
 * CASES_DIR is the shared table (tests/cases/conversions); WORK_DIR an
 * empty scratch folder.  Prints one line per failed case, then
 * "N passed, M failed"; exits non-zero on any failure. */
#include <windows.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velmora.h"

/* Both plain exports share this signature: the checks take 1 as success and 0 as failure. The
   calling convention is spelled out because the pointer comes from GetProcAddress, where the
   compiler cannot compare it with the real function. */
typedef int32_t(__cdecl* convert_fn)(const char* input_path, const char* output_path);
/* The _ex exports return a velmora_status in place of 1 or 0. The tests here also pass NULL for
   the options or for the report. */
typedef velmora_status(__cdecl* convert_ex_fn)(const char* input_path, const char* output_path,
                                               const velmora_options* options, velmora_report* report);

/* A block of bytes with its length, not ended by a NUL. After a read the caller owns `data` and
   frees it, also when the read failed; file_holds and wide_twins instead point it at a string
   literal, which must not be freed. */
typedef struct Bytes {
    char* data;
    size_t size;
} Bytes;

/* Shared by the test functions: the exports under test, the two folders, and the tally that
   decides the exit code. The folder strings are borrowed from argv, and the function pointers hold
   good until main calls FreeLibrary. */
typedef struct Host {
    convert_fn json2xml;
    convert_fn xml2json;
    convert_ex_fn json2xml_ex;
    convert_ex_fn xml2json_ex;
    const char* cases;
    const char* work;
    int passed;
    int failed;
} Host;

/* ---- results ------------------------------------------------------------ */

static void fail(Host* host, const char* name, const char* format, ...) {
    /* Prints one whole line and counts one failure, without stopping the run. The else-if chains
       below call either this or pass() once per check, so that the first broken condition is the
       one reported. */
    va_list args;
    printf("FAIL %s: ", name);
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
    host->failed++;
}

static void pass(Host* host) { host->passed++; }

/* ---- files -------------------------------------------------------------- */

static void join(char* out, size_t size, const char* dir, const char* name) {
    /* snprintf cuts a path that does not fit and still ends it with a NUL, so an overlong folder
       shows up as a file that cannot be opened, not as an overrun. */
    snprintf(out, size, "%s\\%s", dir, name);
}

/* The same with a UTF-16 name: `dir` is in the ANSI code page. */
static void join_wide(WCHAR* out, size_t size, const char* dir, const WCHAR* name) {
    /* With -1 as the length the terminator is converted and counted too, so n is the folder's
       length plus one: "C:\w" gives 5, and out[4] is its NUL. */
    int n = MultiByteToWideChar(CP_ACP, 0, dir, -1, out, (int)size);
    if (n <= 0) {
        /* A folder that cannot be converted or does not fit leaves an empty path, which the later
           open refuses. */
        out[0] = 0;
        return;
    }
    /* Starts on the folder's NUL, at index n - 1, so that the backslash replaces it. The limit of
       size - n is one less than the room left, which keeps a place for a terminator. */
    _snwprintf(out + n - 1, size - (size_t)n, L"\\%ls", name);
    /* _snwprintf writes no terminator when the text fills its limit, so the last place is set in
       any case. */
    out[size - 1] = 0;
}

/* True for a folder as well as a file, and for hidden or read-only ones. */
static int exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

/* Reads from the handle's current position to the end and leaves the handle open, so held_open and
   others can look through a handle they keep. On failure the buffer stays in `out` for the caller
   to free. */
static int read_handle(HANDLE h, Bytes* out) {
    size_t capacity = 4096;
    out->data = malloc(capacity);
    out->size = 0;
    for (;;) {
        DWORD got = 0;
        if (!out->data) return 0;
        /* The buffer must grow before the read: a request for 0 bytes would give got == 0 and pass
           for the end of the file. With 5000 bytes the first read can fill 4096, the buffer
           doubles to 8192, the next takes 904, and a last read of 0 ends the loop. */
        if (out->size == capacity) {
            char* grown = realloc(out->data, capacity * 2);
            /* On failure realloc leaves the old block valid, and out->data still points to it, so
               the caller's free() releases it. */
            if (!grown) return 0;
            out->data = grown;
            capacity *= 2;
        }
        if (!ReadFile(h, out->data + out->size, (DWORD)(capacity - out->size), &got, NULL)) return 0;
        if (got == 0) return 1;
        out->size += got;
    }
}

/* The whole file of a handle just opened (or INVALID_HANDLE_VALUE), which
 * is closed. */
static int read_opened(HANDLE h, Bytes* out) {
    int ok;
    /* Cleared before the handle is looked at, so that callers may free `data` after a failed open
       as well. */
    out->data = NULL;
    out->size = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    ok = read_handle(h, out);
    CloseHandle(h);
    return ok;
}

/* Takes over the handle, as read_opened does, and closes it whether or not the write worked. A
   size of 0 succeeds and leaves an empty file, which the empty table cases need when they are
   copied. */
static int write_opened(HANDLE h, const char* data, size_t size) {
    DWORD put = 0;
    int ok;
    if (h == INVALID_HANDLE_VALUE) return 0;
    /* WriteFile takes a 32-bit count, so the size must fit a DWORD. A short write counts as a
       failure. */
    ok = WriteFile(h, data, (DWORD)size, &put, NULL) && put == size;
    /* CloseHandle stands first so that it runs even when `ok` is already 0; the other order would
       skip it and leave the file locked for the checks that follow. */
    return CloseHandle(h) && ok;
}

/* Opened as a host would: anyone may read and write meanwhile. */
static int read_bytes(const char* path, Bytes* out) {
    return read_opened(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, NULL),
                       out);
}

/* Reads under a UTF-16 name, with the same sharing as read_bytes, so that a result can be found
   without going through the code page. */
static int read_bytes_wide(const WCHAR* path, Bytes* out) {
    return read_opened(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, NULL),
                       out);
}

/* CREATE_ALWAYS empties an existing file and keeps its identity, so a test that needs a new file
   calls remove_file first. Share mode 0 makes the open fail while another handle is open on the
   file. */
static int write_bytes(const char* path, const char* data, size_t size) {
    return write_opened(CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL), data,
                        size);
}

/* Puts test inputs under names that the ANSI functions cannot spell. */
static int write_bytes_wide(const WCHAR* path, const char* data, size_t size) {
    return write_opened(CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL), data,
                        size);
}

/* Copies the content alone, not the attributes, as CopyFile would: a read-only table file gives a
   writable copy. When the read fails the second call is skipped, and b.data is still fit for
   free(). */
static int copy_bytes(const char* from, const char* to) {
    Bytes b;
    int ok = read_bytes(from, &b) && write_bytes(to, b.data, b.size);
    free(b.data);
    return ok;
}

/* The sizes are compared first, which keeps memcmp within both buffers; two empty blocks are equal
   whatever their pointers are. */
static int same_bytes(const Bytes* a, const Bytes* b) {
    return a->size == b->size && (a->size == 0 || memcmp(a->data, b->data, a->size) == 0);
}

/* The file at `path` holds exactly `want`. */
static int file_has(const char* path, const Bytes* want) {
    Bytes got;
    int same = read_bytes(path, &got) && same_bytes(&got, want);
    free(got.data);
    return same;
}

/* The expected file is read first, so a missing expected file gives 0 just as a wrong result does. */
static int file_equals(const char* path, const char* expected_path) {
    Bytes want;
    int same = read_bytes(expected_path, &want) && file_has(path, &want);
    free(want.data);
    return same;
}

/* Compares with the text without its NUL: "kept" stands for a file of exactly 4 bytes. The cast
   drops const for the struct's sake; file_has does not write through it. */
static int file_holds(const char* path, const char* text) {
    Bytes want;
    want.data = (char*)text;
    want.size = strlen(text);
    return file_has(path, &want);
}

/* DeleteFileA refuses a read-only file, so the attribute is cleared first. Both results are
   ignored on purpose, since the file is often absent; the calls cannot remove a file that another
   handle holds without sharing deletion. */
static void remove_file(const char* path) {
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
}

/* Case-sensitive. For "a.json" and ".json" the lengths are 6 and 5, so the comparison starts at
   index 1; the length test keeps a shorter string from being read before its start. */
static int ends_with(const char* s, const char* tail) {
    size_t n = strlen(s), m = strlen(tail);
    return n >= m && strcmp(s + n - m, tail) == 0;
}

/* ---- the shared table ---------------------------------------------------- */

/* The outcome of one table input: the expected output file, or refused
 * (result 0 and no output).  Returns 0 when the input has neither. */
static int outcome(const Host* host, const char* input, char* expected, size_t size, int* refused) {
    const int json = ends_with(input, ".json");
    char name[MAX_PATH];
    /* The ending is added to the full input name, not swapped: "elements.xml" has its result in
       "elements.xml.expected.json". This keeps the JSON and XML cases of the same stem apart. */
    snprintf(name, sizeof name, "%s%s", input, json ? ".expected.xml" : ".expected.json");
    join(expected, size, host->cases, name);
    *refused = 0;
    /* The expected file is looked for first and wins over a .refused marker. */
    if (exists(expected)) return 1;
    /* An empty-handed conversion is marked by a file such as "malformed_unclosed.xml.refused". The
       marker counts for XML inputs alone; for a JSON input it is as if there were no outcome, and
       check_conversion reports that. */
    snprintf(name, sizeof name, "%s.refused", input);
    join(expected, size, host->cases, name);
    *refused = !json && exists(expected);
    return *refused;
}

/* Converts `input` (a path) to `output` and checks the result against the
 * table's outcome for the case `name`.  `before` is what `output` held
 * before the call (null: absent); a refused case must leave it so. */
static void check_conversion(Host* host, const char* label, const char* name, const char* input,
                             const char* output, const Bytes* before) {
    char expected_path[MAX_PATH];
    int refused;
    int32_t result;
    /* The outcome is looked up by the case's table name, while `input` may be a copy in the work
       folder that has no outcome files beside it. */
    if (!outcome(host, name, expected_path, sizeof expected_path, &refused)) {
        fail(host, label, "no outcome file for %s", name);
        return;
    }
    /* The direction also follows from the table name: .json goes to XML, anything else to JSON. */
    result = ends_with(name, ".json") ? host->json2xml(input, output) : host->xml2json(input, output);
    /* A refused input must give 0 and leave the output in its earlier state: absent if `before` is
       null, otherwise the same bytes. When input and output are one path, this shows that the
       input survives its own failed conversion. */
    if (refused) {
        if (result != 0) fail(host, label, "returned %d for a refused input", (int)result);
        else if (!before && exists(output)) fail(host, label, "a refused input created the output");
        else if (before && !file_has(output, before)) fail(host, label, "a refused input changed the output");
        else pass(host);
        return;
    }
    if (result != 1) fail(host, label, "returned %d", (int)result);
    else if (!file_equals(output, expected_path)) fail(host, label, "output differs from %s", expected_path);
    else pass(host);
}

/* Every table case twice: to a fresh output file, and with the input's own
 * path as the output (read whole before the output truncates it). */
static int run_table(Host* host, char names[][MAX_PATH], int capacity) {
    /* The label has 16 extra places for " (same path)": a name of at most 259 characters, 12 more
       and the NUL make 272, which fits in 276. */
    char pattern[MAX_PATH], input[MAX_PATH], output[MAX_PATH], label[MAX_PATH + 16];
    WIN32_FIND_DATAA found;
    HANDLE search;
    int count = 0;
    join(pattern, sizeof pattern, host->cases, "*");
    search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
        fail(host, "table", "cannot list %s", host->cases);
        return 0;
    }
    /* `continue` in a do-while jumps to the condition, so a skipped or failed entry still moves on
       to the next file. */
    do {
        const char* name = found.cFileName;
        Bytes original;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        /* Expected results end in .json or .xml too, so without the first test
           "elements.xml.expected.json" would be run as an input of its own. The .refused markers
           drop out by their ending. */
        if (strstr(name, ".expected.") || !(ends_with(name, ".json") || ends_with(name, ".xml"))) continue;
        /* Beyond the capacity the cases still run and are counted, but their names are not kept.
           The return value can therefore exceed the number of names stored, and main cuts it down
           before using it as a length. */
        if (count < capacity) snprintf(names[count], MAX_PATH, "%s", name);
        count++;

        join(input, sizeof input, host->cases, name);
        join(output, sizeof output, host->work, "out");
        /* All cases share the file "out". The previous result must go, because the null passed as
           `before` promises that the output is absent. */
        remove_file(output);
        check_conversion(host, name, name, input, output, NULL);

        snprintf(label, sizeof label, "%s (same path)", name);
        join(output, sizeof output, host->work, name);
        /* The copy is read back before the conversion, which writes to this very path; afterwards
           the original content could no longer be compared with a refused case. */
        if (!copy_bytes(input, output) || !read_bytes(output, &original)) {
            fail(host, label, "cannot copy the input");
            continue;
        }
        check_conversion(host, label, name, output, output, &original);
        free(original.data);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return count;
}

/* The frame cases below lean on these table entries. */
static void require_table_cases(Host* host, char names[][MAX_PATH], int count) {
    static const char* const required[] = {
        "crlf_lines.json", "crlf_lines.xml",  "lone_cr.json",  "lone_cr.xml",           "ctrl_z.json",
        "ctrl_z.xml",      "nul_byte.json",   "empty.json",    "empty.xml",             "malformed_unclosed.xml",
        "elements.xml",    "object_members.json",
    };
    size_t i;
    for (i = 0; i < sizeof required / sizeof required[0]; i++) {
        int j, seen = 0;
        /* Stops at the first match. `count` must not exceed the number of names stored, which is
           why main limits it. */
        for (j = 0; j < count && !seen; j++) seen = strcmp(names[j], required[i]) == 0;
        if (seen) pass(host);
        else fail(host, "table", "case %s is missing", required[i]);
    }
}

/* ---- the frame ------------------------------------------------------------ */

typedef struct Paths {
    char json_in[MAX_PATH];   /* a table JSON input */
    char json_out[MAX_PATH];  /* its expected output */
    char xml_in[MAX_PATH];
    char xml_out[MAX_PATH];
} Paths;

/* Picks one input for each direction, with its expected output, both known to convert. The tests
   of paths, locks and attributes use them, so a failure there points to the file handling and not
   to the content. */
static void table_paths(const Host* host, Paths* p) {
    join(p->json_in, MAX_PATH, host->cases, "object_members.json");
    join(p->json_out, MAX_PATH, host->cases, "object_members.json.expected.xml");
    join(p->xml_in, MAX_PATH, host->cases, "elements.xml");
    join(p->xml_out, MAX_PATH, host->cases, "elements.xml.expected.json");
}

/* Expects a call to fail without leaving a file. The output is removed beforehand so that a
   leftover from an earlier test is not taken for one this call created. */
static void expect_zero_output_absent(Host* host, const char* name, convert_fn fn, const char* in,
                                      const char* out) {
    int32_t result;
    remove_file(out);
    result = fn(in, out);
    if (result != 0) fail(host, name, "returned %d", (int)result);
    else if (exists(out)) fail(host, name, "the output was created");
    else pass(host);
}

static void missing_paths(Host* host, const Paths* p) {
    char missing[MAX_PATH], out[MAX_PATH], folder_out[MAX_PATH];
    join(missing, sizeof missing, host->work, "no-such-input.json");
    join(out, sizeof out, host->work, "out-missing");
    expect_zero_output_absent(host, "missing input (JSON)", host->json2xml, missing, out);
    expect_zero_output_absent(host, "missing input (XML)", host->xml2json, missing, out);

    /* The file name carries a folder that is not there. The conversion must fail at the output
       even though its input is good, and must not create the folder on the way. */
    join(folder_out, sizeof folder_out, host->work, "no-such-folder\\out.xml");
    expect_zero_output_absent(host, "missing output folder (JSON)", host->json2xml, p->json_in, folder_out);
    expect_zero_output_absent(host, "missing output folder (XML)", host->xml2json, p->xml_in, folder_out);

    /* The work folder itself serves as the input: the path exists but cannot be read as a file. */
    expect_zero_output_absent(host, "folder as input", host->json2xml, host->work, out);
    /* The folder is then given as the output. It must still be a folder afterwards, not deleted or
       replaced by a file. */
    if (host->json2xml(p->json_in, host->work) != 0) fail(host, "folder as output", "returned 1");
    else if (!(GetFileAttributesA(host->work) & FILE_ATTRIBUTE_DIRECTORY)) fail(host, "folder as output", "folder changed");
    else pass(host);

    /* The null is tried once on each side, as the input of one function and the output of the
       other. The second call runs when the first has returned 0. */
    if (host->json2xml(NULL, out) != 0 || host->xml2json(p->xml_in, NULL) != 0) fail(host, "null path", "returned 1");
    else pass(host);
}

/* The output exists with known content and is read-only. The conversion must return 0 and leave
   both the file and its 4 bytes alone, not clear the attribute to get through. */
static void read_only_output(Host* host, const Paths* p) {
    static const char* const kept = "kept";
    char out[MAX_PATH];
    int32_t result;
    join(out, sizeof out, host->work, "read-only.xml");
    remove_file(out);
    if (!write_bytes(out, kept, strlen(kept)) || !SetFileAttributesA(out, FILE_ATTRIBUTE_READONLY)) {
        fail(host, "read-only output", "cannot prepare the file");
        return;
    }
    result = host->json2xml(p->json_in, out);
    if (result != 0) fail(host, "read-only output", "returned %d", (int)result);
    else if (!file_holds(out, kept)) fail(host, "read-only output", "the file was changed");
    else pass(host);
    /* remove_file clears the read-only attribute, without which the file could not be deleted from
       the work folder. */
    remove_file(out);
}

/* Another handle holds the file open for reading and writing while the
 * conversion runs, sharing both ways: the conversion must still open it. */
static void held_open(Host* host, const Paths* p) {
    char out[MAX_PATH], in[MAX_PATH];
    HANDLE holder;
    int32_t result;
    /* Zeroed because the chain below may stop before either one is filled, and free() is called on
       both all the same. */
    Bytes got = {0}, expected = {0};

    join(out, sizeof out, host->work, "held.xml");
    remove_file(out);
    /* The holder shares reading and writing but not deletion. It is opened for writing too, so
       another opener must itself share writing, as read_bytes does, or its open fails. */
    holder = CreateFileA(out, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
    if (holder == INVALID_HANDLE_VALUE) {
        fail(host, "output held open", "cannot open the holder");
    } else {
        result = host->json2xml(p->json_in, out);
        /* Read back through the holder's own handle. */
        SetFilePointer(holder, 0, NULL, FILE_BEGIN);
        /* Reading through the holder proves more than reading by name: had the path been given a
           new file, this handle would still show the old, empty one. */
        if (result != 1) fail(host, "output held open", "returned %d", (int)result);
        else if (!read_handle(holder, &got) || !read_bytes(p->json_out, &expected) || !same_bytes(&got, &expected))
            fail(host, "output held open", "the holder does not see the expected bytes");
        else pass(host);
        free(got.data);
        free(expected.data);
        CloseHandle(holder);
    }

    join(in, sizeof in, host->work, "held-input.xml");
    copy_bytes(p->xml_in, in);
    holder = CreateFileA(in, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, NULL);
    if (holder == INVALID_HANDLE_VALUE) {
        fail(host, "input held open", "cannot open the holder");
    } else {
        /* The previous part's result goes first, so that the file compared below must come from
           this call. */
        remove_file(out);
        result = host->xml2json(in, out);
        if (result != 1) fail(host, "input held open", "returned %d", (int)result);
        else if (!file_equals(out, p->xml_out)) fail(host, "input held open", "wrong output");
        else pass(host);
        CloseHandle(holder);
    }

    /* A holder that denies writing to others locks the output against us. */
    write_bytes(out, "kept", 4);
    /* Sharing reading alone makes any open for writing fail while this handle lives. The file had
       to be written before this point, since write_bytes would be locked out as well. */
    holder = CreateFileA(out, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (holder == INVALID_HANDLE_VALUE) {
        fail(host, "output locked against writing", "cannot open the holder");
    } else {
        result = host->json2xml(p->json_in, out);
        if (result != 0) fail(host, "output locked against writing", "returned %d", (int)result);
        else if (!file_holds(out, "kept")) fail(host, "output locked against writing", "the file was changed");
        else pass(host);
        CloseHandle(holder);
    }
}

/* Paths are narrow strings in the ANSI code page: byte 0xE9 is e-acute in
 * code page 1252, so the files must carry that character in their wide
 * (real) names. */
static void ansi_paths(Host* host, const Paths* p) {
    char in[MAX_PATH], out[MAX_PATH];
    WCHAR wide_out[MAX_PATH];
    HANDLE h;
    int32_t result;
    Bytes got = {0}, expected = {0};
    const UINT acp = GetACP();
    /* A different code page counts as a failure, not as a skipped test: byte 0xE9 would stand for
       another character and the wide name checked below would mean nothing. */
    if (acp != 1252) {
        fail(host, "ANSI path", "the ANSI code page is %u, not 1252", acp);
        return;
    }
    /* A hex escape takes all the hex digits that follow it. It ends properly here because '.' is
       not one, nor is the 's' in the next name; a letter from a to f would have to be split off
       into a second literal. */
    join(in, sizeof in, host->work, "caf\xE9.json");
    join(out, sizeof out, host->work, "r\xE9sultat.xml");
    /* The wide name is worked out by the system from the same bytes, so that the result can be
       opened with CreateFileW, past any narrow conversion. */
    if (MultiByteToWideChar(CP_ACP, 0, out, -1, wide_out, MAX_PATH) == 0 || !copy_bytes(p->json_in, in)) {
        fail(host, "ANSI path", "cannot prepare the input");
        return;
    }
    remove_file(out);
    result = host->json2xml(in, out);
    if (result != 1) {
        fail(host, "ANSI path", "returned %d", (int)result);
        return;
    }
    h = CreateFileW(wide_out, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, NULL);
    /* A result of 1 with no file here means that the library wrote under some other name, for
       example by reading the bytes as UTF-8. */
    if (h == INVALID_HANDLE_VALUE) {
        fail(host, "ANSI path", "no output under the wide name r\\u00e9sultat.xml");
        return;
    }
    if (!read_handle(h, &got) || !read_bytes(p->json_out, &expected) || !same_bytes(&got, &expected))
        fail(host, "ANSI path", "wrong output");
    else pass(host);
    CloseHandle(h);
    free(got.data);
    free(expected.data);
}

/* Temporary files a conversion onto itself may leave in the work folder. */
static int temporaries_left(const Host* host) {
    WCHAR pattern[MAX_PATH];
    WIN32_FIND_DATAW found;
    HANDLE search;
    /* Searched by UTF-16 name, which every name has. */
    join_wide(pattern, MAX_PATH, host->work, L"*velmora-*");
    /* One match is enough, and no match gives INVALID_HANDLE_VALUE. The pattern covers the whole
       work folder, so no test file placed there, table cases included, may have "velmora-" in its
       name. */
    search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return 1;
}

/* The file's index on its volume, or 0 when it cannot be opened. */
static ULONGLONG file_index(const char* path) {
    BY_HANDLE_FILE_INFORMATION info;
    ULONGLONG index = 0;
    /* Asks for the attributes alone and shares everything, so the file can be opened beside the
       holders of the tests below and does not get in their way. */
    HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 0;
    /* The cast comes before the shift because shifting a 32-bit value by 32 is undefined. A high
       part of 1 and a low part of 2 give 0x100000002. */
    if (GetFileInformationByHandle(h, &info)) index = (ULONGLONG)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    CloseHandle(h);
    return index;
}

/* One file as both input and output: the result replaces it through a
 * temporary file beside it, which does not stay; a read-only file is
 * refused and left as it was, with the system's reason; a file another
 * opener holds without sharing deletion cannot be replaced, and is written
 * over once the result is whole. */
static void same_file(Host* host, const Paths* p) {
    /* Not static, as the rows take their pointers from `host` and `p` at run time. */
    const struct {
        const char* label;
        convert_fn convert;
        const char* input;
        const char* expected;
        const char* name;
    } cases[] = {
        {"same file (JSON)", host->json2xml, p->json_in, p->json_out, "same.json"},
        {"same file (XML)", host->xml2json, p->xml_in, p->xml_out, "same.xml"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char path[MAX_PATH], label[MAX_PATH];
        Bytes original = {0}, got = {0}, expected = {0};
        HANDLE holder;
        int32_t result;
        DWORD error;
        ULONGLONG before;
        join(path, sizeof path, host->work, cases[i].name);

        remove_file(path);
        if (!copy_bytes(cases[i].input, path)) {
            fail(host, cases[i].label, "cannot copy the input");
            continue;
        }
        /* Equal content cannot tell a replaced file from a rewritten one, but the index can: a new
           file under the old name has another index, while writing into the file keeps it. */
        before = file_index(path);
        result = cases[i].convert(path, path);
        if (result != 1) fail(host, cases[i].label, "returned %d", (int)result);
        else if (!file_equals(path, cases[i].expected)) fail(host, cases[i].label, "output differs from %s", cases[i].expected);
        else if (file_index(path) == before) fail(host, cases[i].label, "rewritten in place, not replaced");
        else if (temporaries_left(host)) fail(host, cases[i].label, "a temporary file is left");
        else pass(host);

        snprintf(label, sizeof label, "%s, read-only", cases[i].label);
        /* Starts again from a fresh copy, since the file now holds the converted result of the
           first part. */
        remove_file(path);
        if (!copy_bytes(cases[i].input, path) || !read_bytes(path, &original) ||
            !SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY)) {
            fail(host, label, "cannot prepare the file");
        } else {
            /* A value the library would not report, so that an error left over from an earlier
               call cannot pass for the reason of this one. */
            SetLastError(0xdead);
            result = cases[i].convert(path, path);
            /* Taken right after the conversion, before the checks make further system calls that
               could overwrite it. */
            error = GetLastError();
            if (result != 0) fail(host, label, "returned %d", (int)result);
            else if (error != ERROR_ACCESS_DENIED) fail(host, label, "GetLastError() gives %lu", (unsigned long)error);
            else if (!file_has(path, &original)) fail(host, label, "the file was changed");
            else if (temporaries_left(host)) fail(host, label, "a temporary file is left");
            else pass(host);
        }
        free(original.data);

        snprintf(label, sizeof label, "%s, held without delete sharing", cases[i].label);
        /* Also clears the read-only attribute of the part before; otherwise the copy could not be
           written. */
        remove_file(path);
        copy_bytes(cases[i].input, path);
        /* Without FILE_SHARE_DELETE the system refuses to rename or delete the file while this
           handle is open, which forces the library onto its other path: writing into the existing
           file. */
        holder = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
        if (holder == INVALID_HANDLE_VALUE) {
            fail(host, label, "cannot open the holder");
            continue;
        }
        /* Here the index must stay the same, the reverse of the first part. The holder then reads
           the result from its own position, still 0 because nothing has been read through it. */
        before = file_index(path);
        result = cases[i].convert(path, path);
        if (result != 1) fail(host, label, "returned %d", (int)result);
        else if (file_index(path) != before) fail(host, label, "replaced, not written over");
        else if (!read_handle(holder, &got) || !read_bytes(cases[i].expected, &expected) || !same_bytes(&got, &expected))
            fail(host, label, "the holder does not see the expected bytes");
        else if (temporaries_left(host)) fail(host, label, "a temporary file is left");
        else pass(host);
        free(got.data);
        free(expected.data);
        /* The holder must be closed before remove_file, because it denies deletion and the file
           would stay behind for the next use of the name. */
        CloseHandle(holder);
        remove_file(path);
    }
}

/* Outputs that are not the input.  An existing file is replaced by a new
 * one (ReplaceFile) that keeps its attributes (here: hidden); a file of
 * two links (CreateHardLinkA) and one held open without delete sharing are
 * written over once the result is whole, so every name and the holder see
 * it.  No temporary file stays. */
static void existing_outputs(Host* host, const Paths* p) {
    char out[MAX_PATH], other[MAX_PATH];
    ULONGLONG before;
    int32_t result;
    HANDLE holder;
    Bytes got = {0}, expected = {0};
    join(out, sizeof out, host->work, "existing.xml");
    join(other, sizeof other, host->work, "existing-link.xml");

    remove_file(out);
    /* The old content is 3 bytes that no expected output equals, and the hidden attribute is there
       to be carried over to the new file. */
    if (!write_bytes(out, "old", 3) || !SetFileAttributesA(out, FILE_ATTRIBUTE_HIDDEN)) {
        fail(host, "existing output", "cannot prepare the file");
    } else {
        /* The index must change while the attribute stays. Together the two tell a real
           replacement that carries the attributes over from both a rewrite in place and a plain
           new file. */
        before = file_index(out);
        result = host->json2xml(p->json_in, out);
        if (result != 1) fail(host, "existing output", "returned %d", (int)result);
        else if (!file_equals(out, p->json_out)) fail(host, "existing output", "wrong output");
        else if (file_index(out) == before) fail(host, "existing output", "written over, not replaced");
        else if (!(GetFileAttributesA(out) & FILE_ATTRIBUTE_HIDDEN)) fail(host, "existing output", "lost its attributes");
        else if (temporaries_left(host)) fail(host, "existing output", "a temporary file is left");
        else pass(host);
    }
    /* The hidden file has to go: CREATE_ALWAYS with normal attributes, as write_bytes opens, is
       refused by Windows on an existing hidden file. */
    remove_file(out);

    /* CreateHardLinkA fails if the new name is already taken. */
    remove_file(other);
    if (!write_bytes(out, "old", 3) || !CreateHardLinkA(other, out, NULL)) {
        fail(host, "output of two links", "cannot make the link (error %lu)", GetLastError());
    } else {
        /* Both names stand for one file with one index. Replacing `out` would give it a new file
           and leave the other name with "old", so the index must not change and the result is
           checked through the other name. */
        before = file_index(out);
        result = host->xml2json(p->xml_in, out);
        if (result != 1) fail(host, "output of two links", "returned %d", (int)result);
        else if (!file_equals(other, p->xml_out)) fail(host, "output of two links", "the other name does not see it");
        else if (file_index(out) != before) fail(host, "output of two links", "replaced, not written over");
        else if (temporaries_left(host)) fail(host, "output of two links", "a temporary file is left");
        else pass(host);
    }
    remove_file(other);
    remove_file(out);

    write_bytes(out, "old", 3);
    /* The same kind of holder as in same_file, but now on an output that differs from the input.
       The result must reach the file that this handle has open. */
    holder = CreateFileA(out, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, NULL);
    if (holder == INVALID_HANDLE_VALUE) {
        fail(host, "output held without delete sharing", "cannot open the holder");
    } else {
        result = host->json2xml(p->json_in, out);
        if (result != 1) fail(host, "output held without delete sharing", "returned %d", (int)result);
        else if (!read_handle(holder, &got) || !read_bytes(p->json_out, &expected) || !same_bytes(&got, &expected))
            fail(host, "output held without delete sharing", "the holder does not see the result");
        else if (temporaries_left(host)) fail(host, "output held without delete sharing", "a temporary file is left");
        else pass(host);
        free(got.data);
        free(expected.data);
        /* Closed before the removal below, which the holder would otherwise block. */
        CloseHandle(holder);
    }
    remove_file(out);
}

/* The _ex functions: an existing output left alone with
 * VELMORA_NO_CLOBBER, a set cancel flag, a tag refused, the report. */
static void ex_functions(Host* host, const Paths* p) {
    char out[MAX_PATH];
    velmora_options options;
    velmora_report report;
    velmora_status status;
    const int cancel = 1;
    join(out, sizeof out, host->work, "ex.xml");

    /* Both structures start as zeros with `size` filled in, so that the fields not named here have
       their zero values. The same `options` then serves the calls below, which change single
       fields between them. */
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.flags = VELMORA_NO_CLOBBER;
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    write_bytes(out, "kept", 4);
    status = host->json2xml_ex(p->json_in, out, &options, &report);
    if (status != VELMORA_OUTPUT_EXISTS) fail(host, "no clobber", "status %d", (int)status);
    else if (!report.output_existed) fail(host, "no clobber", "output_existed not set");
    else if (!file_holds(out, "kept")) fail(host, "no clobber", "the file was changed");
    else pass(host);

    remove_file(out);
    /* The same flag must not get in the way when there is no file to protect. The output now holds
       the JSON made from elements.xml, and the next check relies on that. */
    status = host->xml2json_ex(p->xml_in, out, &options, &report);
    if (status != VELMORA_OK) fail(host, "no clobber, absent output", "status %d", (int)status);
    else if (!file_equals(out, p->xml_out)) fail(host, "no clobber, absent output", "wrong output");
    else pass(host);

    /* The flag is cleared so that the existing output is not what stops the call; the non-zero
       cancel value must be. The file must still hold the JSON of the previous step, not XML from
       this one. */
    options.flags = 0;
    options.cancel = &cancel;
    status = host->json2xml_ex(p->json_in, out, &options, &report);
    if (status != VELMORA_CANCELLED) fail(host, "cancelled", "status %d", (int)status);
    else if (!file_equals(out, p->xml_out)) fail(host, "cancelled", "the output was changed");
    else if (temporaries_left(host)) fail(host, "cancelled", "a temporary file is left");
    else pass(host);

    /* The cancel pointer has to be taken off again, or the calls below would be cancelled before
       the tag is of any account. */
    options.cancel = NULL;
    /* A backslash separates folders in a path, so this tag cannot be part of a file name and must
       be refused as an argument. */
    options.temporary_tag = "no\\slash";
    status = host->json2xml_ex(p->json_in, out, &options, NULL);
    /* The good tag is set before the first result is checked because the second call sits inside
       the else-if chain, and runs when the bad tag was refused as expected. */
    options.temporary_tag = "run-7";
    if (status != VELMORA_ERROR_ARGUMENT) fail(host, "temporary tag", "a bad tag gives %d", (int)status);
    else if ((status = host->json2xml_ex(p->json_in, out, &options, NULL)) != VELMORA_OK)
        fail(host, "temporary tag", "a good tag gives %d", (int)status);
    else if (!file_equals(out, p->json_out)) fail(host, "temporary tag", "wrong output");
    else pass(host);

    remove_file(out);
    /* Cleared so that the system error checked below comes from this call and not from an earlier
       use of the report. */
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    /* The output path is relative, so it is looked up from the current folder, which must not have
       a folder of that name. The null options stand for the defaults. */
    status = host->xml2json_ex(p->xml_in, "no-such-folder\\out.json", NULL, &report);
    if (status != VELMORA_ERROR_OUTPUT) fail(host, "report", "status %d", (int)status);
    else if (report.system_error != ERROR_PATH_NOT_FOUND) fail(host, "report", "system_error %lu", report.system_error);
    else pass(host);
}

/* After a failed open GetLastError() tells why, whatever it held before. */
static void failure_reasons(Host* host, const Paths* p) {
    char missing[MAX_PATH], folder_out[MAX_PATH], out[MAX_PATH];
    DWORD error;
    join(missing, sizeof missing, host->work, "no-such-input.json");
    join(out, sizeof out, host->work, "out-reason");
    join(folder_out, sizeof folder_out, host->work, "no-such-folder\\out.xml");
    SetLastError(0xdead);
    /* If the conversion wrongly succeeds, `error` becomes 0xdead and the check below fails. One
       comparison thus covers both the result and its reason. */
    error = host->json2xml(missing, out) == 0 ? GetLastError() : 0xdead;
    if (error != ERROR_FILE_NOT_FOUND) fail(host, "reason of a missing input", "GetLastError() gives %lu", (unsigned long)error);
    else pass(host);
    SetLastError(0xdead);
    /* Here the file name is fine but its folder is absent, for which Windows has a code of its
       own, different from that of a missing file. */
    error = host->xml2json(p->xml_in, folder_out) == 0 ? GetLastError() : 0xdead;
    if (error != ERROR_PATH_NOT_FOUND) fail(host, "reason of a missing output folder", "GetLastError() gives %lu", (unsigned long)error);
    else pass(host);
}

/* ---- UTF-16 paths ---------------------------------------------------------- */

/* Names outside code page 1252: Chinese characters, and a character beyond
 * the Basic Multilingual Plane (a surrogate pair in UTF-16). */
#define WIDE_INPUT L"\u6570\u636e\U0001F600"
/* Different from the input name, so that input and output are two files. The ending is added where
   it is used, by joining adjacent literals. */
#define WIDE_OUTPUT L"\u7ed3\u679c\U0001F600"

/* The UTF-16 form of exists(), for names whose narrow spelling would lose characters; it too is
   true for folders. */
static int exists_wide(const WCHAR* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

/* Clears a read-only attribute before deleting, as remove_file does, and likewise ignores an
   absent file. */
static void remove_file_wide(const WCHAR* path) {
    SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path);
}

/* How a file function is called: its arguments after the two paths, and
 * what it tells besides its result. */
typedef enum Shape {
    /* The shape picks the pointer type that call_file_function casts to. A row of wide_twins with
       the wrong shape would call the function with the wrong arguments, which the compiler cannot
       notice. */
    SHAPE_PLAIN,    /* int32_t (in, out) */
    SHAPE_STATUS,   /* velmora_status (in, out) */
    SHAPE_XML,      /* (in, out, velmora_xml_error*) */
    SHAPE_FORMAT,   /* (in, out, velmora_xml_format) */
    SHAPE_REPORT,   /* (in, out, velmora_xml_format, velmora_json_report*) */
    SHAPE_EX        /* (in, out, const velmora_options*, velmora_report*) */
} Shape;

/* From here on the types come in two sets, narrow and _w, which differ in the two path types
   alone. The narrow form of SHAPE_EX has no type here since convert_ex_fn above serves for it. */
typedef int32_t(__cdecl* plain_fn)(const char*, const char*);
typedef velmora_status(__cdecl* status_fn)(const char*, const char*);
typedef velmora_status(__cdecl* xml_fn)(const char*, const char*, velmora_xml_error*);
typedef velmora_status(__cdecl* format_fn)(const char*, const char*, velmora_xml_format);
typedef velmora_status(__cdecl* report_fn)(const char*, const char*, velmora_xml_format, velmora_json_report*);
typedef int32_t(__cdecl* plain_w_fn)(const WCHAR*, const WCHAR*);
typedef velmora_status(__cdecl* status_w_fn)(const WCHAR*, const WCHAR*);
typedef velmora_status(__cdecl* xml_w_fn)(const WCHAR*, const WCHAR*, velmora_xml_error*);
typedef velmora_status(__cdecl* format_w_fn)(const WCHAR*, const WCHAR*, velmora_xml_format);
typedef velmora_status(__cdecl* report_w_fn)(const WCHAR*, const WCHAR*, velmora_xml_format, velmora_json_report*);
typedef velmora_status(__cdecl* ex_w_fn)(const WCHAR*, const WCHAR*, const velmora_options*, velmora_report*);

/* What a call told besides its result, as text to compare. */
static void describe_xml_error(char* detail, size_t size, const velmora_xml_error* e) {
    /* The positions are cast because %lu takes an unsigned long, which has 32 bits on Windows.
       That is ample for the small table inputs. */
    snprintf(detail, size, "%s at %lu:%lu:%lu", e->message, (unsigned long)e->offset, (unsigned long)e->line,
             (unsigned long)e->column);
}

static void describe_report(char* detail, size_t size, const velmora_report* r) {
    /* Puts the compared fields into one string, so that a single strcmp finds any difference and
       the failure message can show both sides. The twins write to different paths, so text that
       named one would count as a difference. */
    snprintf(detail, size, "existed %d, root line %lu column %lu, xml %s %lu:%lu, reason %s, kept \"%s\"",
             r->output_existed, (unsigned long)r->json.line, (unsigned long)r->json.column, r->xml_error.message,
             (unsigned long)r->xml_error.line, (unsigned long)r->xml_error.column, r->reason, r->kept);
}

/* Calls `fn` with the paths `in` and `out`, narrow strings or, when
 * `wide`, UTF-16 ones; `detail` gets what the call told besides its
 * result. */
static long call_file_function(Shape shape, FARPROC fn, int wide, const void* in, const void* out, char* detail,
                               size_t size) {
    velmora_xml_error error;
    velmora_json_report json;
    static velmora_report report; /* 4 KiB of path: off the stack */
    long result = -1;
    /* The structures are zeroed before the call, so that fields the function leaves alone read the
       same for both twins. */
    memset(&error, 0, sizeof error);
    memset(&json, 0, sizeof json);
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    /* Shapes that tell nothing more return with this empty string, so the comparison of details
       holds for them without a special case. */
    detail[0] = 0;
    switch (shape) {
        case SHAPE_PLAIN:
            /* `in` and `out` are untyped and turn into whatever pointer type the chosen function
               takes. `wide` must therefore agree with both the strings and the function passed in. */
            return wide ? ((plain_w_fn)(void*)fn)(in, out) : ((plain_fn)(void*)fn)(in, out);
        case SHAPE_STATUS:
            return wide ? ((status_w_fn)(void*)fn)(in, out) : ((status_fn)(void*)fn)(in, out);
        case SHAPE_XML:
            /* The result is kept in a variable, since the details can be written out only after
               the call has filled the structure. */
            result = wide ? ((xml_w_fn)(void*)fn)(in, out, &error) : ((xml_fn)(void*)fn)(in, out, &error);
            describe_xml_error(detail, size, &error);
            return result;
        case SHAPE_FORMAT:
            return wide ? ((format_w_fn)(void*)fn)(in, out, VELMORA_FORMAT_JELEMENT)
                        : ((format_fn)(void*)fn)(in, out, VELMORA_FORMAT_JELEMENT);
        case SHAPE_REPORT:
            result = wide ? ((report_w_fn)(void*)fn)(in, out, VELMORA_FORMAT_JSONX, &json)
                          : ((report_fn)(void*)fn)(in, out, VELMORA_FORMAT_JSONX, &json);
            snprintf(detail, size, "offset %lu line %lu column %lu", (unsigned long)json.offset,
                     (unsigned long)json.line, (unsigned long)json.column);
            return result;
        case SHAPE_EX:
            /* The report is static and used again by the next call, so its content is put into
               `detail` before returning. */
            result = wide ? ((ex_w_fn)(void*)fn)(in, out, NULL, &report)
                          : ((convert_ex_fn)(void*)fn)(in, out, NULL, &report);
            describe_report(detail, size, &report);
            return result;
    }
    return result;
}

/* Each UTF-16 function against its narrow twin: the same input under a
 * plain ASCII name and under a name outside the code page, the same
 * output state before, and then the same result, the same report and the
 * same output bytes (or no output for both), the result being the one
 * expected. */
static void wide_twins(Host* host, HMODULE dll) {
    static const struct {
        const char* function;
        Shape shape;
        const char* input;  /* a table case, or "-" for standard input */
        int existing;       /* the output exists ("old") before the call */
        long expected;
        int refused;        /* the output is left as it was */
    } cases[] = {
        {"ConvertJson2XML", SHAPE_PLAIN, "object_members.json", 0, 1, 0},
        {"ConvertXML2Json", SHAPE_PLAIN, "elements.xml", 1, 1, 0},
        {"ConvertXML2Json", SHAPE_PLAIN, "malformed_unclosed.xml", 1, 0, 1},
        {"velmora_json2xml_file", SHAPE_STATUS, "crlf_lines.json", 0, VELMORA_OK, 0},
        {"velmora_json2xml_file", SHAPE_STATUS, "-", 0, VELMORA_OK, 0},
        {"velmora_xml2json_file", SHAPE_XML, "malformed_attribute.xml", 0, VELMORA_ERROR_SYNTAX, 1},
        {"velmora_xml2json_file", SHAPE_XML, "references.xml", 1, VELMORA_OK, 0},
        {"velmora_json2xml_file_format", SHAPE_FORMAT, "object_members.json", 1, VELMORA_OK, 0},
        {"velmora_json2xml_file_report", SHAPE_REPORT, "unclosed.json", 0, VELMORA_NO_ROOT, 0},
        {"velmora_json2xml_file_ex", SHAPE_EX, "not_a_container.json", 1, VELMORA_NO_ROOT, 0},
        {"velmora_xml2json_file_ex", SHAPE_EX, "elements.xml", 1, VELMORA_OK, 0},
        {"velmora_xml2json_file_ex", SHAPE_EX, "malformed_text_outside.xml", 1, VELMORA_ERROR_SYNTAX, 1},
        /* JSONx back to JSON: a table case's JSONx, and XML it refuses */
        {"velmora_jsonx2json_file", SHAPE_EX, "array_root.json.expected.xml", 1, VELMORA_OK, 0},
        {"velmora_jsonx2json_file", SHAPE_EX, "elements.xml", 0, VELMORA_ERROR_SYNTAX, 1},
    };
    /* What an untouched output holds. It is compared both ways: a refused conversion must leave
       these bytes, and a successful one must not. */
    Bytes old;
    old.data = (char*)"old";
    old.size = 3;
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char label[160], wide_name[64], table_input[MAX_PATH], narrow_in[MAX_PATH], narrow_out[MAX_PATH];
        char narrow_detail[512], wide_detail[512];
        WCHAR wide_in[MAX_PATH], wide_out[MAX_PATH];
        /* "-" is passed on as it is, with no input file made for it. It does not end in .xml, so
           the paths below get the .json names, which go unused. */
        const int from_stdin = strcmp(cases[i].input, "-") == 0;
        const int xml = ends_with(cases[i].input, ".xml");
        FARPROC narrow_fn, wide_fn;
        Bytes narrow_bytes = {0}, wide_bytes = {0};
        long narrow_result, wide_result;
        int narrow_has, wide_has;

        snprintf(label, sizeof label, "%sW on %s", cases[i].function, cases[i].input);
        snprintf(wide_name, sizeof wide_name, "%sW", cases[i].function);
        /* The W name is the narrow one with a W added, as "ConvertJson2XMLW". If either is not
           exported the row fails and nothing is called through a null pointer. */
        narrow_fn = GetProcAddress(dll, cases[i].function);
        wide_fn = GetProcAddress(dll, wide_name);
        if (!narrow_fn || !wide_fn) {
            fail(host, label, "%s or its W twin is not exported", cases[i].function);
            continue;
        }
        join(table_input, sizeof table_input, host->cases, cases[i].input);
        join(narrow_in, sizeof narrow_in, host->work, xml ? "twin-in.xml" : "twin-in.json");
        join(narrow_out, sizeof narrow_out, host->work, "twin-out");
        /* The size is a count of WCHARs, not bytes, so sizeof would allow twice too much. The
           ending joins the name literal at compile time. */
        join_wide(wide_in, MAX_PATH, host->work, xml ? WIDE_INPUT L".xml" : WIDE_INPUT L".json");
        join_wide(wide_out, MAX_PATH, host->work, WIDE_OUTPUT L".out");
        /* Both outputs are removed so that the twins start from the same state; rows with
           `existing` set then get the same "old" file on each side. */
        remove_file(narrow_out);
        remove_file_wide(wide_out);
        if (!from_stdin) {
            Bytes input;
            /* The same bytes from memory go to both names, so a difference in the results can come
               from the function and not from the input. */
            if (!read_bytes(table_input, &input) || !write_bytes(narrow_in, input.data, input.size) ||
                !write_bytes_wide(wide_in, input.data, input.size)) {
                fail(host, label, "cannot copy the input");
                free(input.data);
                continue;
            }
            free(input.data);
        }
        if (cases[i].existing && (!write_bytes(narrow_out, "old", 3) || !write_bytes_wide(wide_out, "old", 3))) {
            fail(host, label, "cannot prepare the outputs");
            continue;
        }
        /* For "-" both calls read the one standard input of this process, the narrow call first.
           What it has consumed is gone for the wide one, so the outputs agree when standard input
           is empty. */
        narrow_result = call_file_function(cases[i].shape, narrow_fn, 0, from_stdin ? "-" : narrow_in, narrow_out,
                                           narrow_detail, sizeof narrow_detail);
        wide_result = call_file_function(cases[i].shape, wide_fn, 1, from_stdin ? (const void*)L"-" : wide_in,
                                         wide_out, wide_detail, sizeof wide_detail);
        /* A failed read stands for an absent output and leaves the bytes empty, so both existence
           and content can be compared. */
        narrow_has = read_bytes(narrow_out, &narrow_bytes);
        wide_has = read_bytes_wide(wide_out, &wide_bytes);
        /* After results, reports and bytes agree between the twins, the wide side alone is held
           against the row. malformed_unclosed.xml expects 0 with "old" kept, while
           malformed_attribute.xml starts without an output and must end without one. The rows with
           VELMORA_NO_ROOT are not refusals: they must leave a new output although the status is
           not VELMORA_OK. */
        if (wide_result != cases[i].expected || narrow_result != cases[i].expected)
            fail(host, label, "results %ld (narrow) and %ld (wide), expected %ld", narrow_result, wide_result,
                 cases[i].expected);
        else if (strcmp(narrow_detail, wide_detail) != 0)
            fail(host, label, "reports differ: \"%s\" (narrow), \"%s\" (wide)", narrow_detail, wide_detail);
        else if (narrow_has != wide_has || (narrow_has && !same_bytes(&narrow_bytes, &wide_bytes)))
            fail(host, label, "the outputs differ");
        else if (cases[i].refused && (cases[i].existing ? !wide_has || !same_bytes(&wide_bytes, &old) : wide_has))
            fail(host, label, "a refused conversion changed the output");
        else if (!cases[i].refused && (!wide_has || same_bytes(&wide_bytes, &old)))
            fail(host, label, "no output written");
        else if (temporaries_left(host))
            fail(host, label, "a temporary file is left");
        else pass(host);
        free(narrow_bytes.data);
        free(wide_bytes.data);
        /* The next row uses the same names, possibly with the other ending, so nothing may stay
           behind. */
        remove_file(narrow_in);
        remove_file_wide(wide_in);
        remove_file(narrow_out);
        remove_file_wide(wide_out);
    }
}

/* UTF-16 names the narrow functions cannot reach: the names are outside
 * the code page (so the test shows what it means to); a file converted
 * onto itself is replaced through a temporary beside it; a missing input
 * gives 0 with its reason, and no output. */
static void wide_names(Host* host, HMODULE dll, const Paths* p) {
    /* Looked up here and not kept in Host, as the other tests have no use for the W forms. */
    plain_w_fn json2xml = (plain_w_fn)(void*)GetProcAddress(dll, "ConvertJson2XMLW");
    plain_w_fn xml2json = (plain_w_fn)(void*)GetProcAddress(dll, "ConvertXML2JsonW");
    WCHAR same[MAX_PATH], missing[MAX_PATH], out[MAX_PATH];
    BOOL lost = FALSE;
    char spelled[64];
    Bytes input = {0};
    int32_t result;
    DWORD error;
    if (!json2xml || !xml2json) {
        fail(host, "UTF-16 names", "ConvertJson2XMLW or ConvertXML2JsonW not found by name");
        return;
    }
    /* Without WC_NO_BEST_FIT_CHARS the system could swap a character for a similar one and not
       report it. `lost` is set when a character had to be replaced by the default one, which
       proves that the narrow functions cannot name this file. */
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, WIDE_INPUT, -1, spelled, sizeof spelled, NULL, &lost);
    if (!lost) fail(host, "UTF-16 names", "the code page %u spells the test's names", GetACP());
    else pass(host);

    join_wide(same, MAX_PATH, host->work, WIDE_INPUT L".xml");
    if (!read_bytes(p->xml_in, &input) || !write_bytes_wide(same, input.data, input.size)) {
        fail(host, "UTF-16 name onto itself", "cannot copy the input");
    } else {
        Bytes got = {0}, expected = {0};
        /* The same pointer goes in twice, so the library must see that input and output are one
           file and read it whole before the result takes its place. */
        result = xml2json(same, same);
        if (result != 1) fail(host, "UTF-16 name onto itself", "returned %d", (int)result);
        else if (!read_bytes_wide(same, &got) || !read_bytes(p->xml_out, &expected) || !same_bytes(&got, &expected))
            fail(host, "UTF-16 name onto itself", "output differs from %s", p->xml_out);
        else if (temporaries_left(host)) fail(host, "UTF-16 name onto itself", "a temporary file is left");
        else pass(host);
        free(got.data);
        free(expected.data);
    }
    free(input.data);
    remove_file_wide(same);

    join_wide(missing, MAX_PATH, host->work, WIDE_INPUT L"-missing.json");
    join_wide(out, MAX_PATH, host->work, WIDE_OUTPUT L"-missing.xml");
    remove_file_wide(out);
    /* As in failure_reasons, a marker value shows whether the call set an error itself; it is read
       back before exists_wide makes a system call of its own. */
    SetLastError(0xdead);
    result = json2xml(missing, out);
    error = GetLastError();
    if (result != 0) fail(host, "UTF-16 missing input", "returned %d", (int)result);
    else if (error != ERROR_FILE_NOT_FOUND) fail(host, "UTF-16 missing input", "GetLastError() gives %lu", error);
    else if (exists_wide(out)) fail(host, "UTF-16 missing input", "the output was created");
    else pass(host);
    /* `same` has been removed by now, which does no harm: the second call must return 0 in any
       case. */
    if (json2xml(NULL, out) != 0 || xml2json(same, NULL) != 0) fail(host, "UTF-16 null path", "returned 1");
    else pass(host);
}

/* Narrow paths are read as the ANSI file functions read them, in the OEM
 * code page after SetFileApisToOEM: byte 0x82 is e-acute in code page 437
 * (and a low quotation mark in 1252). */
static void oem_paths(Host* host, const Paths* p) {
    char in[MAX_PATH], out[MAX_PATH];
    WCHAR wide_out[MAX_PATH];
    Bytes got = {0}, expected = {0};
    int32_t result;
    /* Both this and the code page test in ansi_paths hang on the system's settings. Under another
       OEM page byte 0x82 could be a different character, and the wide name below would not match. */
    if (GetOEMCP() != 437) {
        fail(host, "OEM path", "the OEM code page is %u, not 437", GetOEMCP());
        return;
    }
    /* The input has an ASCII name because copy_bytes makes it in ANSI mode and the library opens
       it in OEM mode; ASCII bytes read alike in both. The same must hold for the work folder's
       path. */
    join(in, sizeof in, host->work, "oem-in.json");
    join(out, sizeof out, host->work, "r\x82sultat-oem.xml");
    join_wide(wide_out, MAX_PATH, host->work, L"r\u00e9sultat-oem.xml");
    /* Removed by its wide name: in ANSI mode the narrow string `out` stands for a different file. */
    remove_file_wide(wide_out);
    if (!copy_bytes(p->json_in, in)) {
        fail(host, "OEM path", "cannot prepare the input");
        return;
    }
    /* The setting holds for the whole process, so it surrounds just the conversion. Left on, it
       would change how the narrow file helpers of this program read their paths. */
    SetFileApisToOEM();
    result = host->json2xml(in, out);
    SetFileApisToANSI();
    if (result != 1) fail(host, "OEM path", "returned %d", (int)result);
    else if (!read_bytes_wide(wide_out, &got) || !read_bytes(p->json_out, &expected) || !same_bytes(&got, &expected))
        fail(host, "OEM path", "no output under the wide name r\\u00e9sultat-oem.xml");
    else pass(host);
    free(got.data);
    free(expected.data);
    remove_file_wide(wide_out);
    remove_file(in);
}

/* ---- main ---------------------------------------------------------------- */

int main(int argc, char** argv) {
    /* An enum constant, because C does not accept a const int as the size of a static array. */
    enum { kMaxCases = 256 };
    /* 256 names of 260 bytes come to 66560 bytes, kept off the stack. */
    static char names[kMaxCases][MAX_PATH];
    Host host = {0};
    Paths paths;
    HMODULE dll;
    int count;
    /* A wrong call exits with 2, which sets it apart from the 1 of a failed test. */
    if (argc != 4) {
        fprintf(stderr, "usage: %s DLL CASES_DIR WORK_DIR\n", argv[0]);
        return 2;
    }
    dll = LoadLibraryA(argv[1]);
    if (!dll) {
        /* The tally is printed even here, so that the output ends in the same form as a full run
           and counts one failure. */
        printf("FAIL load: LoadLibraryA(%s) failed with error %lu\n0 passed, 1 failed\n", argv[1], GetLastError());
        return 1;
    }
    /* GetProcAddress returns a generic function pointer; the cast through
     * void* keeps -Wcast-function-type quiet. */
    host.json2xml = (convert_fn)(void*)GetProcAddress(dll, "ConvertJson2XML");
    host.xml2json = (convert_fn)(void*)GetProcAddress(dll, "ConvertXML2Json");
    host.json2xml_ex = (convert_ex_fn)(void*)GetProcAddress(dll, "velmora_json2xml_file_ex");
    host.xml2json_ex = (convert_ex_fn)(void*)GetProcAddress(dll, "velmora_xml2json_file_ex");
    /* Checked once for all four, so the tests can call through Host without looking for null
       pointers. */
    if (!host.json2xml || !host.xml2json || !host.json2xml_ex || !host.xml2json_ex) {
        printf("FAIL exports: ConvertJson2XML, ConvertXML2Json or the _ex functions not found by name\n"
               "0 passed, 1 failed\n");
        return 1;
    }
    host.cases = argv[2];
    host.work = argv[3];
    table_paths(&host, &paths);

    /* Runs first because it collects the names that the next call checks. */
    count = run_table(&host, names, kMaxCases);
    /* With more than 256 cases the count exceeds the names stored; without the limit the search
       would read past the array. */
    require_table_cases(&host, names, count < kMaxCases ? count : kMaxCases);
    missing_paths(&host, &paths);
    read_only_output(&host, &paths);
    held_open(&host, &paths);
    ansi_paths(&host, &paths);
    same_file(&host, &paths);
    existing_outputs(&host, &paths);
    ex_functions(&host, &paths);
    failure_reasons(&host, &paths);
    wide_twins(&host, dll);
    wide_names(&host, dll, &paths);
    oem_paths(&host, &paths);

    /* The pointers in `host` are dead after this; the tally is the program's own and can still be
       printed. */
    FreeLibrary(dll);
    printf("%d passed, %d failed\n", host.passed, host.failed);
    return host.failed ? 1 : 0;
}
