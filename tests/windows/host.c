/* The Windows test host: loads velmora.dll as a host program does
 * (LoadLibraryA, GetProcAddress by name, plain function pointers) and runs
 * the end-to-end cases through the two file exports.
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

typedef int32_t(__cdecl* convert_fn)(const char* input_path, const char* output_path);
typedef velmora_status(__cdecl* convert_ex_fn)(const char* input_path, const char* output_path,
                                               const velmora_options* options, velmora_report* report);

typedef struct Bytes {
    char* data;
    size_t size;
} Bytes;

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
    snprintf(out, size, "%s\\%s", dir, name);
}

static int exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static int read_handle(HANDLE h, Bytes* out) {
    size_t capacity = 4096;
    out->data = malloc(capacity);
    out->size = 0;
    for (;;) {
        DWORD got = 0;
        if (!out->data) return 0;
        if (out->size == capacity) {
            char* grown = realloc(out->data, capacity * 2);
            if (!grown) return 0;
            out->data = grown;
            capacity *= 2;
        }
        if (!ReadFile(h, out->data + out->size, (DWORD)(capacity - out->size), &got, NULL)) return 0;
        if (got == 0) return 1;
        out->size += got;
    }
}

/* Opened as a host would: anyone may read and write meanwhile. */
static int read_bytes(const char* path, Bytes* out) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    int ok;
    out->data = NULL;
    out->size = 0;
    if (h == INVALID_HANDLE_VALUE) return 0;
    ok = read_handle(h, out);
    CloseHandle(h);
    return ok;
}

static int write_bytes(const char* path, const char* data, size_t size) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD put = 0;
    int ok;
    if (h == INVALID_HANDLE_VALUE) return 0;
    ok = WriteFile(h, data, (DWORD)size, &put, NULL) && put == size;
    return CloseHandle(h) && ok;
}

static int copy_bytes(const char* from, const char* to) {
    Bytes b;
    int ok = read_bytes(from, &b) && write_bytes(to, b.data, b.size);
    free(b.data);
    return ok;
}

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

static int file_equals(const char* path, const char* expected_path) {
    Bytes want;
    int same = read_bytes(expected_path, &want) && file_has(path, &want);
    free(want.data);
    return same;
}

static int file_holds(const char* path, const char* text) {
    Bytes want;
    want.data = (char*)text;
    want.size = strlen(text);
    return file_has(path, &want);
}

static void remove_file(const char* path) {
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
}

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
    snprintf(name, sizeof name, "%s%s", input, json ? ".expected.xml" : ".expected.json");
    join(expected, size, host->cases, name);
    *refused = 0;
    if (exists(expected)) return 1;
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
    if (!outcome(host, name, expected_path, sizeof expected_path, &refused)) {
        fail(host, label, "no outcome file for %s", name);
        return;
    }
    result = ends_with(name, ".json") ? host->json2xml(input, output) : host->xml2json(input, output);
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
    do {
        const char* name = found.cFileName;
        Bytes original;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (strstr(name, ".expected.") || !(ends_with(name, ".json") || ends_with(name, ".xml"))) continue;
        if (count < capacity) snprintf(names[count], MAX_PATH, "%s", name);
        count++;

        join(input, sizeof input, host->cases, name);
        join(output, sizeof output, host->work, "out");
        remove_file(output);
        check_conversion(host, name, name, input, output, NULL);

        snprintf(label, sizeof label, "%s (same path)", name);
        join(output, sizeof output, host->work, name);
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

static void table_paths(const Host* host, Paths* p) {
    join(p->json_in, MAX_PATH, host->cases, "object_members.json");
    join(p->json_out, MAX_PATH, host->cases, "object_members.json.expected.xml");
    join(p->xml_in, MAX_PATH, host->cases, "elements.xml");
    join(p->xml_out, MAX_PATH, host->cases, "elements.xml.expected.json");
}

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

    join(folder_out, sizeof folder_out, host->work, "no-such-folder\\out.xml");
    expect_zero_output_absent(host, "missing output folder (JSON)", host->json2xml, p->json_in, folder_out);
    expect_zero_output_absent(host, "missing output folder (XML)", host->xml2json, p->xml_in, folder_out);

    expect_zero_output_absent(host, "folder as input", host->json2xml, host->work, out);
    if (host->json2xml(p->json_in, host->work) != 0) fail(host, "folder as output", "returned 1");
    else if (!(GetFileAttributesA(host->work) & FILE_ATTRIBUTE_DIRECTORY)) fail(host, "folder as output", "folder changed");
    else pass(host);

    if (host->json2xml(NULL, out) != 0 || host->xml2json(p->xml_in, NULL) != 0) fail(host, "null path", "returned 1");
    else pass(host);
}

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
    remove_file(out);
}

/* Another handle holds the file open for reading and writing while the
 * conversion runs, sharing both ways: the conversion must still open it. */
static void held_open(Host* host, const Paths* p) {
    char out[MAX_PATH], in[MAX_PATH];
    HANDLE holder;
    int32_t result;
    Bytes got = {0}, expected = {0};

    join(out, sizeof out, host->work, "held.xml");
    remove_file(out);
    holder = CreateFileA(out, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, NULL);
    if (holder == INVALID_HANDLE_VALUE) {
        fail(host, "output held open", "cannot open the holder");
    } else {
        result = host->json2xml(p->json_in, out);
        /* Read back through the holder's own handle. */
        SetFilePointer(holder, 0, NULL, FILE_BEGIN);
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
        remove_file(out);
        result = host->xml2json(in, out);
        if (result != 1) fail(host, "input held open", "returned %d", (int)result);
        else if (!file_equals(out, p->xml_out)) fail(host, "input held open", "wrong output");
        else pass(host);
        CloseHandle(holder);
    }

    /* A holder that denies writing to others locks the output against us. */
    write_bytes(out, "kept", 4);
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
    if (acp != 1252) {
        fail(host, "ANSI path", "the ANSI code page is %u, not 1252", acp);
        return;
    }
    join(in, sizeof in, host->work, "caf\xE9.json");
    join(out, sizeof out, host->work, "r\xE9sultat.xml");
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
    char pattern[MAX_PATH];
    WIN32_FIND_DATAA found;
    HANDLE search;
    join(pattern, sizeof pattern, host->work, "*velmora-*");
    search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    FindClose(search);
    return 1;
}

/* The file's index on its volume, or 0 when it cannot be opened. */
static ULONGLONG file_index(const char* path) {
    BY_HANDLE_FILE_INFORMATION info;
    ULONGLONG index = 0;
    HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 0;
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
        before = file_index(path);
        result = cases[i].convert(path, path);
        if (result != 1) fail(host, cases[i].label, "returned %d", (int)result);
        else if (!file_equals(path, cases[i].expected)) fail(host, cases[i].label, "output differs from %s", cases[i].expected);
        else if (file_index(path) == before) fail(host, cases[i].label, "rewritten in place, not replaced");
        else if (temporaries_left(host)) fail(host, cases[i].label, "a temporary file is left");
        else pass(host);

        snprintf(label, sizeof label, "%s, read-only", cases[i].label);
        remove_file(path);
        if (!copy_bytes(cases[i].input, path) || !read_bytes(path, &original) ||
            !SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY)) {
            fail(host, label, "cannot prepare the file");
        } else {
            SetLastError(0xdead);
            result = cases[i].convert(path, path);
            error = GetLastError();
            if (result != 0) fail(host, label, "returned %d", (int)result);
            else if (error != ERROR_ACCESS_DENIED) fail(host, label, "GetLastError() gives %lu", (unsigned long)error);
            else if (!file_has(path, &original)) fail(host, label, "the file was changed");
            else if (temporaries_left(host)) fail(host, label, "a temporary file is left");
            else pass(host);
        }
        free(original.data);

        snprintf(label, sizeof label, "%s, held without delete sharing", cases[i].label);
        remove_file(path);
        copy_bytes(cases[i].input, path);
        holder = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
        if (holder == INVALID_HANDLE_VALUE) {
            fail(host, label, "cannot open the holder");
            continue;
        }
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
    if (!write_bytes(out, "old", 3) || !SetFileAttributesA(out, FILE_ATTRIBUTE_HIDDEN)) {
        fail(host, "existing output", "cannot prepare the file");
    } else {
        before = file_index(out);
        result = host->json2xml(p->json_in, out);
        if (result != 1) fail(host, "existing output", "returned %d", (int)result);
        else if (!file_equals(out, p->json_out)) fail(host, "existing output", "wrong output");
        else if (file_index(out) == before) fail(host, "existing output", "written over, not replaced");
        else if (!(GetFileAttributesA(out) & FILE_ATTRIBUTE_HIDDEN)) fail(host, "existing output", "lost its attributes");
        else if (temporaries_left(host)) fail(host, "existing output", "a temporary file is left");
        else pass(host);
    }
    remove_file(out);

    remove_file(other);
    if (!write_bytes(out, "old", 3) || !CreateHardLinkA(other, out, NULL)) {
        fail(host, "output of two links", "cannot make the link (error %lu)", GetLastError());
    } else {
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
    status = host->xml2json_ex(p->xml_in, out, &options, &report);
    if (status != VELMORA_OK) fail(host, "no clobber, absent output", "status %d", (int)status);
    else if (!file_equals(out, p->xml_out)) fail(host, "no clobber, absent output", "wrong output");
    else pass(host);

    options.flags = 0;
    options.cancel = &cancel;
    status = host->json2xml_ex(p->json_in, out, &options, &report);
    if (status != VELMORA_CANCELLED) fail(host, "cancelled", "status %d", (int)status);
    else if (!file_equals(out, p->xml_out)) fail(host, "cancelled", "the output was changed");
    else if (temporaries_left(host)) fail(host, "cancelled", "a temporary file is left");
    else pass(host);

    options.cancel = NULL;
    options.temporary_tag = "no\\slash";
    status = host->json2xml_ex(p->json_in, out, &options, NULL);
    options.temporary_tag = "run-7";
    if (status != VELMORA_ERROR_ARGUMENT) fail(host, "temporary tag", "a bad tag gives %d", (int)status);
    else if ((status = host->json2xml_ex(p->json_in, out, &options, NULL)) != VELMORA_OK)
        fail(host, "temporary tag", "a good tag gives %d", (int)status);
    else if (!file_equals(out, p->json_out)) fail(host, "temporary tag", "wrong output");
    else pass(host);

    remove_file(out);
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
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
    error = host->json2xml(missing, out) == 0 ? GetLastError() : 0xdead;
    if (error != ERROR_FILE_NOT_FOUND) fail(host, "reason of a missing input", "GetLastError() gives %lu", (unsigned long)error);
    else pass(host);
    SetLastError(0xdead);
    error = host->xml2json(p->xml_in, folder_out) == 0 ? GetLastError() : 0xdead;
    if (error != ERROR_PATH_NOT_FOUND) fail(host, "reason of a missing output folder", "GetLastError() gives %lu", (unsigned long)error);
    else pass(host);
}

/* ---- main ---------------------------------------------------------------- */

int main(int argc, char** argv) {
    enum { kMaxCases = 256 };
    static char names[kMaxCases][MAX_PATH];
    Host host = {0};
    Paths paths;
    HMODULE dll;
    int count;
    if (argc != 4) {
        fprintf(stderr, "usage: %s DLL CASES_DIR WORK_DIR\n", argv[0]);
        return 2;
    }
    dll = LoadLibraryA(argv[1]);
    if (!dll) {
        printf("FAIL load: LoadLibraryA(%s) failed with error %lu\n0 passed, 1 failed\n", argv[1], GetLastError());
        return 1;
    }
    /* GetProcAddress returns a generic function pointer; the cast through
     * void* keeps -Wcast-function-type quiet. */
    host.json2xml = (convert_fn)(void*)GetProcAddress(dll, "ConvertJson2XML");
    host.xml2json = (convert_fn)(void*)GetProcAddress(dll, "ConvertXML2Json");
    host.json2xml_ex = (convert_ex_fn)(void*)GetProcAddress(dll, "velmora_json2xml_file_ex");
    host.xml2json_ex = (convert_ex_fn)(void*)GetProcAddress(dll, "velmora_xml2json_file_ex");
    if (!host.json2xml || !host.xml2json || !host.json2xml_ex || !host.xml2json_ex) {
        printf("FAIL exports: ConvertJson2XML, ConvertXML2Json or the _ex functions not found by name\n"
               "0 passed, 1 failed\n");
        return 1;
    }
    host.cases = argv[2];
    host.work = argv[3];
    table_paths(&host, &paths);

    count = run_table(&host, names, kMaxCases);
    require_table_cases(&host, names, count < kMaxCases ? count : kMaxCases);
    missing_paths(&host, &paths);
    read_only_output(&host, &paths);
    held_open(&host, &paths);
    ansi_paths(&host, &paths);
    same_file(&host, &paths);
    existing_outputs(&host, &paths);
    ex_functions(&host, &paths);
    failure_reasons(&host, &paths);

    FreeLibrary(dll);
    printf("%d passed, %d failed\n", host.passed, host.failed);
    return host.failed ? 1 : 0;
}
