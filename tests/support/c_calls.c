/*
 * Each wrapper casts its int to the library's enumeration, forwards the other arguments unchanged
 * and returns the library's result as it stands, so the wrappers hold no state and can be called
 * in any order.
 */
#include "support/c_calls.h"

const char* c_status_text(int status) { return velmora_status_text((velmora_status)status); }

velmora_status c_json_to_xml_format(const char* input, size_t size, char** output, size_t* output_size, int format) {
    /* The cast checks no range, and where the compiler gives the enumeration an unsigned type, -1
       arrives as its largest value. */
    return velmora_json_to_xml_format(input, size, output, output_size, (velmora_xml_format)format);
}

velmora_status c_json_to_xml_report(const char* input, size_t size, char** output, size_t* output_size, int format,
                                    velmora_json_report* report) {
    return velmora_json_to_xml_report(input, size, output, output_size, (velmora_xml_format)format, report);
}

velmora_status c_json2xml_file_format(const char* input_path, const char* output_path, int format) {
    return velmora_json2xml_file_format(input_path, output_path, (velmora_xml_format)format);
}

velmora_status c_json2xml_file_report(const char* input_path, const char* output_path, int format,
                                      velmora_json_report* report) {
    /* Both paths and the report pointer go on unchecked, so a null reaches the library as null. */
    return velmora_json2xml_file_report(input_path, output_path, (velmora_xml_format)format, report);
}
