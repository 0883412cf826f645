// Whether the machine stores the lowest byte of a word first, for the
// digit scans that read and write eight digits as one 64-bit word.
#pragma once

#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_WIN32)
#define VELMORA_LITTLE_ENDIAN 1
#else
#define VELMORA_LITTLE_ENDIAN 0
#endif
