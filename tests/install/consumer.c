/* A program built against an installed Velmora, through find_package or
 * pkg-config: header, library and version must all be the installed ones. */
#include <stdio.h>
#include <string.h>
#include <velmora.h>

static int expect(int ok, const char* what) {
    if (!ok) fprintf(stderr, "consumer: %s\n", what);
    return ok ? 0 : 1;
}

int main(void) {
    char version[32];
    char* xml = NULL;
    size_t size = 0;
    int failures = 0;
    snprintf(version, sizeof version, "%d.%d.%d", VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_PATCH);
    failures += expect(strcmp(velmora_version(), version) == 0, "the header and the library disagree on the version");
    failures += expect(velmora_json_to_xml_format("{\"k\":1}", 7, &xml, &size, VELMORA_FORMAT_JELEMENT) == VELMORA_OK,
                       "velmora_json_to_xml_format fails");
    failures += expect(xml && strstr(xml, "<j son=\"n:k\">1</j>") != NULL, "unexpected XML");
    if (xml) fwrite(xml, 1, size, stdout);
    velmora_free(xml);
    return failures;
}
