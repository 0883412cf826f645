/* Calls made the way a C program makes them, where C++ could not make them
 * without undefined behaviour of its own: an int passed where the header
 * names an enumeration, any int, also outside the enumeration's values. */
#ifndef VELMORA_TEST_C_CALLS_H
#define VELMORA_TEST_C_CALLS_H

#include <stddef.h>

#include "velmora.h"

#ifdef __cplusplus
extern "C" {
#endif

const char* c_status_text(int status);
velmora_status c_json_to_xml_format(const char* input, size_t size, char** output, size_t* output_size, int format);
velmora_status c_json_to_xml_report(const char* input, size_t size, char** output, size_t* output_size, int format,
                                    velmora_json_report* report);
velmora_status c_json2xml_file_format(const char* input_path, const char* output_path, int format);
velmora_status c_json2xml_file_report(const char* input_path, const char* output_path, int format,
                                      velmora_json_report* report);

#ifdef __cplusplus
}
#endif

#endif
