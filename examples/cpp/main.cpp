// The C API behind two C++ functions that own their buffers and throw on
// failure, then used on a file and on a literal.
#include <velmora.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using Buffer = std::unique_ptr<char, void (*)(char*)>;

// Copies the library's buffer into a string and gives the buffer back through velmora_free, so
// callers never hold the raw pointer.
std::string take(char* data, size_t size) {
    // Ownership is taken before the copy, so the buffer is freed even if building the string
    // throws.
    Buffer owned(data, [](char* p) { velmora_free(p); });
    return std::string(owned.get(), size);
}

std::string to_xml(std::string_view json, velmora_xml_format format = VELMORA_FORMAT_JSONX) {
    char* out = nullptr;
    size_t size = 0;
    const velmora_status status = velmora_json_to_xml_format(json.data(), json.size(), &out, &size, format);
    if (status != VELMORA_OK) throw std::runtime_error(velmora_status_text(status));
    return take(out, size);
}

std::string to_json(std::string_view xml) {
    char* out = nullptr;
    size_t size = 0;
    velmora_xml_error error{};
    const velmora_status status = velmora_xml_to_json(xml.data(), xml.size(), &out, &size, &error);
    // Only a syntax error is reported with its position, as "line:column: message"; other failures
    // get the status text alone.
    if (status == VELMORA_ERROR_SYNTAX)
        throw std::runtime_error(std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message);
    if (status != VELMORA_OK) throw std::runtime_error(velmora_status_text(status));
    return take(out, size);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: velmora-example FILE.json\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        // Since C++17 the operands of << run left to right, so the version is written before
        // to_xml can throw.
        std::cout << "velmora " << velmora_version() << "\n" << to_xml(json, VELMORA_FORMAT_NAMED);
        std::cout << to_json("<order id='7'><item>a</item><item>b</item></order>") << "\n";
        // </order> arrives while <item> is still open, so this call is there to throw and its
        // result is dropped.
        to_json("<order><item></order>");
    } catch (const std::exception& e) {
        std::cout << "malformed: " << e.what() << "\n";
    }
    return 0;
}
