/* A host as an MSVC project builds it: compiled for the MSVC target
 * (clang --target=x86_64-pc-windows-msvc) with the zip's header, linked by
 * lld-link against the zip's velmora.lib, so that velmora.dll is bound at
 * load time through the import library.  No C runtime: its own entry
 * point, kernel32 for the rest.
 *
 * Run in a folder holding in.json and in.xml; writes out.xml (narrow
 * path) and a UTF-16 named out-NAME.json, and prints one line per failed
 * check and "N passed, M failed".  The exit status is the count of
 * failures. */
#include <stddef.h>

#include "velmora.h"

typedef void* HANDLE;
typedef unsigned long DWORD;
typedef int BOOL;

#define STD_OUTPUT_HANDLE ((DWORD)-11)

__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written,
                                               void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned code);

/* The compiler may call these for structure copies and zeroing. */
void* memset(void* p, int c, size_t n) {
    unsigned char* q = (unsigned char*)p;
    while (n--) *q++ = (unsigned char)c;
    return p;
}

void* memcpy(void* to, const void* from, size_t n) {
    unsigned char* q = (unsigned char*)to;
    const unsigned char* r = (const unsigned char*)from;
    while (n--) *q++ = *r++;
    return to;
}

static int passed, failed;

static size_t length(const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

static int same_text(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

static void say(const char* text) {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)length(text), &written, 0);
}

static void say_number(unsigned n) {
    char digits[12];
    int i = 11;
    digits[i] = 0;
    do digits[--i] = (char)('0' + n % 10), n /= 10;
    while (n);
    say(digits + i);
}

static void check(int ok, const char* what) {
    if (ok) {
        passed++;
        return;
    }
    failed++;
    say("FAIL ");
    say(what);
    say("\n");
}

/* Off the stack: its 4 KiB of path would need the C runtime's stack probe. */
static velmora_report report;

void start(void) {
    velmora_options options;
    velmora_status status;

    check(same_text(velmora_version(), VELMORA_VERSION_STRING), "velmora_version() is the header's version");
    check(ConvertJson2XML("in.json", "out.xml") == 1, "ConvertJson2XML on a narrow path");
    check(ConvertXML2JsonW(L"in.xml", L"out-\u6570\u636e.json") == 1, "ConvertXML2JsonW on a UTF-16 name");

    /* Structures across the boundary: options read, the report written
     * as far as its size. */
    memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.flags = VELMORA_NO_CLOBBER;
    report.size = sizeof report;
    status = velmora_json2xml_file_exW(L"in.json", L"out.xml", &options, &report);
    check(status == VELMORA_OUTPUT_EXISTS, "velmora_json2xml_file_exW leaves an existing output (no clobber)");
    check(report.output_existed == 1, "the report tells the output existed");

    say_number((unsigned)passed);
    say(" passed, ");
    say_number((unsigned)failed);
    say(" failed\n");
    ExitProcess((unsigned)failed);
}
