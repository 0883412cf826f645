/* The native library's in-memory API, for the WebAssembly package's tests:
 * what the package gives must be these bytes.
 *
 *   velmora-native-memory < JOBS
 *
 * Each line of standard input is one job, four fields separated by tabs:
 * json2xml, xml2json or jsonx2json, the format number (json2xml: 0 for the
 * plain velmora_json_to_xml; jsonx2json: the dialect read, 0 detected),
 * the input path and the output path; four more fields (flags, numbers,
 * encoding, indent of velmora_options), and for jsonx2json a fifth
 * (names), run it through the _ex function (velmora_jsonx_to_json) with
 * those options.  jsonx2json without them passes no options.  Every job prints one
 * line: the status, then the offset, line, column and text of a syntax
 * error (its message) or of a root that could not be read (the reason;
 * _ex jobs), then one field per kind of warning,
 * COUNT:OFFSET:LINE:COLUMN:TEXT, all tab-separated.  The output file receives the result
 * bytes (a header-only result too), and is left alone when there is
 * none. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velmora.h"

static char* read_whole(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    size_t capacity = 1 << 16, used = 0;
    char* data = malloc(capacity);
    for (;;) {
        if (!data) break;
        used += fread(data + used, 1, capacity - used, f);
        if (used < capacity) break;
        char* grown = realloc(data, capacity * 2);
        if (!grown) {
            free(data);
            data = NULL;
            break;
        }
        data = grown;
        capacity *= 2;
    }
    if (data && ferror(f)) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *size = used;
    return data;
}

static int write_file(const char* path, const char* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    const int written = f && fwrite(bytes, 1, size, f) == size;
    if (f && fclose(f) != 0) return 0;
    return written;
}

static void print_warnings(const velmora_report* report) {
    for (int kind = 0; kind < VELMORA_WARNING_SLOTS; ++kind) {
        const velmora_warning* w = &report->warnings[kind];
        const char* text = velmora_warning_text(kind);
        if (w->count) printf("\t%zu:%zu:%zu:%zu:%s", w->count, w->offset, w->line, w->column, text ? text : "");
    }
}

static int run(char* job) {
    char* fields[9];
    int given = 0;
    while (given < 9 && (fields[given] = strsep(&job, "\t")) != NULL) ++given;
    if (given != 4 && given != 8 && given != 9) return 0;
    size_t size = 0;
    char* input = read_whole(fields[2], &size);
    if (!input) return 0;
    const int json = strcmp(fields[0], "json2xml") == 0;
    const int jsonx = strcmp(fields[0], "jsonx2json") == 0;
    if (!json && !jsonx && strcmp(fields[0], "xml2json") != 0) {
        free(input);
        return 0;
    }
    char* output = NULL;
    size_t output_size = 0;
    velmora_report report;
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    velmora_status status;
    const int format = atoi(fields[1]);
    if (given >= 8) {
        velmora_options options;
        memset(&options, 0, sizeof options);
        options.size = sizeof options;
        options.format = (velmora_xml_format)format;
        options.flags = (uint32_t)strtoul(fields[4], NULL, 10);
        options.numbers = (velmora_number_mode)atoi(fields[5]);
        options.encoding = (velmora_encoding_mode)atoi(fields[6]);
        options.indent = atoi(fields[7]);
        if (given == 9) options.names = (velmora_names_mode)atoi(fields[8]);
        status = json    ? velmora_json_to_xml_ex(input, size, &options, &output, &output_size, &report)
                 : jsonx ? velmora_jsonx_to_json(input, size, &options, &output, &output_size, &report)
                         : velmora_xml_to_json_ex(input, size, &options, &output, &output_size, &report);
    } else if (jsonx) {
        velmora_options options;
        memset(&options, 0, sizeof options);
        options.size = sizeof options;
        options.format = (velmora_xml_format)format;
        status = velmora_jsonx_to_json(input, size, format ? &options : NULL, &output, &output_size, &report);
    } else if (json) {
        status = format == 0 ? velmora_json_to_xml(input, size, &output, &output_size)
                             : velmora_json_to_xml_format(input, size, &output, &output_size, (velmora_xml_format)format);
    } else {
        status = velmora_xml_to_json(input, size, &output, &output_size, &report.xml_error);
    }
    free(input);
    if (output) {
        const int written = write_file(fields[3], output, output_size);
        velmora_free(output);
        if (!written) return 0;
    }
    if (status == VELMORA_ERROR_SYNTAX) {
        const velmora_xml_error* e = &report.xml_error;
        printf("%d\t%zu\t%zu\t%zu\t%s", (int)status, e->offset, e->line, e->column, e->message);
    } else if (status == VELMORA_NO_ROOT) {
        const velmora_json_report* r = &report.json;
        printf("%d\t%zu\t%zu\t%zu\t%s", (int)status, r->offset, r->line, r->column, report.reason);
    } else {
        printf("%d\t\t\t\t", (int)status);
    }
    print_warnings(&report);
    printf("\n");
    return 1;
}

int main(void) {
    char line[8192];
    char job[sizeof line];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = '\0';
        memcpy(job, line, sizeof line);
        if (!run(job)) {
            fprintf(stderr, "velmora-native-memory: cannot run job: %s\n", line);
            return 1;
        }
        fflush(stdout);
    }
    return 0;
}
