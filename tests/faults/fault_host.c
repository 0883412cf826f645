/*
 * One file conversion through the shared library, for the fault table and
 * the stress test, which run it under the fault shim or interrupt it:
 *
 *   velmora-fault-host FORM DIRECTION INPUT OUTPUT
 *
 * FORM is
 *   ex      velmora_*_file_ex with a report: prints
 *           "status=S error=E kept=PATH"
 *   cancel  the same with a cancel flag that SIGINT, SIGTERM and SIGHUP
 *           set (handlers installed without SA_RESTART): prints also
 *           "signal=N late=MS", the signal that arrived (0 for none) and
 *           the milliseconds from its arrival to the call's return
 *   file    velmora_json2xml_file / velmora_xml2json_file: prints
 *           "status=S error=E", E being errno after the call
 *   export  ConvertJson2XML / ConvertXML2Json, no handlers: prints
 *           "result=R error=E"
 * DIRECTION is json2xml, xml2json or jsonx2json (which has only the ex
 * and cancel forms: velmora_jsonx2json_file).  The exit status is 0 once
 * the line is printed, 2 on a usage error.
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "velmora.h"

static int g_cancel;
static volatile sig_atomic_t g_signal;
static struct timespec g_signalled;

static void on_signal(int number) {
    if (!g_signal) clock_gettime(CLOCK_MONOTONIC, &g_signalled);
    g_signal = number;
    __atomic_store_n(&g_cancel, 1, __ATOMIC_RELAXED);
}

/* Milliseconds from the first signal to now; 0 without a signal. */
static long since_signal(void) {
    if (!g_signal) return 0;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - g_signalled.tv_sec) * 1000 + (now.tv_nsec - g_signalled.tv_nsec) / 1000000;
}

static void catch_signals(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) sigaction(numbers[i], &action, NULL);
}

static int usage(void) {
    fputs("usage: velmora-fault-host ex|cancel|file|export json2xml|xml2json|jsonx2json INPUT OUTPUT\n", stderr);
    return 2;
}

int main(int argc, char** argv) {
    if (argc != 5) return usage();
    const char* form = argv[1];
    const int json = strcmp(argv[2], "json2xml") == 0;
    const int jsonx = strcmp(argv[2], "jsonx2json") == 0;
    if (!json && !jsonx && strcmp(argv[2], "xml2json") != 0) return usage();
    const char* input = argv[3];
    const char* output = argv[4];

    if (strcmp(form, "ex") == 0 || strcmp(form, "cancel") == 0) {
        const int cancellable = form[0] == 'c';
        if (cancellable) catch_signals();
        velmora_options options;
        memset(&options, 0, sizeof options);
        options.size = sizeof options;
        options.cancel = cancellable ? &g_cancel : NULL;
        static velmora_report report;
        memset(&report, 0, sizeof report);
        report.size = sizeof report;
        const velmora_status status = json    ? velmora_json2xml_file_ex(input, output, &options, &report)
                                      : jsonx ? velmora_jsonx2json_file(input, output, &options, &report)
                                              : velmora_xml2json_file_ex(input, output, &options, &report);
        const long late = since_signal();
        printf("status=%d error=%lu kept=%s", (int)status, report.system_error, report.kept);
        if (cancellable) printf(" signal=%d late=%ld", (int)g_signal, late);
        printf("\n");
    } else if (jsonx) {
        return usage();
    } else if (strcmp(form, "file") == 0) {
        errno = 0;
        const velmora_status status = json ? velmora_json2xml_file(input, output)
                                           : velmora_xml2json_file(input, output, NULL);
        const int reason = errno;
        printf("status=%d error=%d\n", (int)status, reason);
    } else if (strcmp(form, "export") == 0) {
        errno = 0;
        const int result = json ? ConvertJson2XML(input, output) : ConvertXML2Json(input, output);
        const int reason = errno;
        printf("result=%d error=%d\n", result, reason);
    } else {
        return usage();
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
