/* A host that loads Velmora at run time, as a plug-in: no header, no
 * import library, only the functions it looks up by name.
 *   cc -std=c99 host.c -ldl -o host && ./host /usr/lib/libvelmora.so.1 in.json out.xml */
#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE library;
static library load(const char* path) { return LoadLibraryA(path); }
static void* find(library lib, const char* name) { return (void*)GetProcAddress(lib, name); }
static void unload(library lib) { FreeLibrary(lib); }
#define DEFAULT_LIBRARY "velmora.dll"
#define CALL __cdecl
#else
#include <dlfcn.h>
typedef void* library;
static library load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* find(library lib, const char* name) { return dlsym(lib, name); }
static void unload(library lib) { dlclose(lib); }
#define DEFAULT_LIBRARY "libvelmora.so.1"
#define CALL
#endif

typedef int32_t(CALL* convert_fn)(const char* input_path, const char* output_path);
typedef const char*(CALL* version_fn)(void);

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : DEFAULT_LIBRARY;
    library lib;
    convert_fn json2xml, xml2json;
    version_fn version;
    int status = 0;
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: %s [LIBRARY [INPUT.json OUTPUT.xml]]\n", argv[0]);
        return 2;
    }
    lib = load(path);
    if (!lib) {
        fprintf(stderr, "cannot load %s\n", path);
        return 1;
    }
    /* A data pointer converted to a function pointer: what dlsym's users do. */
    json2xml = (convert_fn)find(lib, "ConvertJson2XML");
    xml2json = (convert_fn)find(lib, "ConvertXML2Json");
    version = (version_fn)find(lib, "velmora_version");
    if (!json2xml || !xml2json || !version) {
        fprintf(stderr, "%s lacks the Velmora functions\n", path);
        unload(lib);
        return 1;
    }
    printf("loaded Velmora %s\n", version());
    if (argc == 4) {
        if (json2xml(argv[2], argv[3]) == 1) {
            printf("converted %s to %s\n", argv[2], argv[3]);
        } else {
            fprintf(stderr, "cannot convert %s to %s\n", argv[2], argv[3]);
            status = 1;
        }
    }
    unload(lib);
    return status;
}
