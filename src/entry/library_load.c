/* The library has no start-up or shutdown work of its own: on Windows the
 * load notification only reports success. */
#if defined(_WIN32)
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
#else
typedef int velmora_translation_unit_is_not_empty;
#endif
