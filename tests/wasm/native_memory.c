/* The native library's in-memory API, for the WebAssembly package's tests:
 * what the package gives must be these bytes.
 *
 *   velmora-native-memory < JOBS
 *
 * Each line of standard input is one job, four fields separated by tabs:
 * json2xml or xml2json, the format number (json2xml only; 0 for the plain
 * velmora_json_to_xml), the input path and the output path.  Every job
 * prints one line: the status, then for a syntax error the offset, line,
 * column and message, tab-separated.  The output file receives the result
 * bytes, and is left alone when the conversion failed. */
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

static int run(char* job) {
    char* fields[4];
    for (int i = 0; i < 4; ++i) {
        fields[i] = strsep(&job, "\t");
        if (!fields[i]) return 0;
    }
    size_t size = 0;
    char* input = read_whole(fields[2], &size);
    if (!input) return 0;
    char* output = NULL;
    size_t output_size = 0;
    velmora_xml_error error;
    memset(&error, 0, sizeof error);
    velmora_status status;
    if (strcmp(fields[0], "json2xml") == 0) {
        const int format = atoi(fields[1]);
        status = format == 0 ? velmora_json_to_xml(input, size, &output, &output_size)
                             : velmora_json_to_xml_format(input, size, &output, &output_size, (velmora_xml_format)format);
    } else if (strcmp(fields[0], "xml2json") == 0) {
        status = velmora_xml_to_json(input, size, &output, &output_size, &error);
    } else {
        free(input);
        return 0;
    }
    free(input);
    if (status == VELMORA_OK) {
        FILE* f = fopen(fields[3], "wb");
        const int written = f && fwrite(output, 1, output_size, f) == output_size;
        if (f && fclose(f) != 0) return 0;
        velmora_free(output);
        if (!written) return 0;
        printf("%d\n", (int)status);
    } else if (status == VELMORA_ERROR_SYNTAX) {
        printf("%d\t%zu\t%zu\t%zu\t%s\n", (int)status, error.offset, error.line, error.column, error.message);
    } else {
        printf("%d\n", (int)status);
    }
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
