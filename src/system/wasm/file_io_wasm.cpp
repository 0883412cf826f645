// WebAssembly: the module converts text in memory only and has no files.
// The file frame (conversions_file.cpp) is still compiled with the
// in-memory functions it shares a library with, so its input and output
// ends exist here, and every open fails: a file conversion reports it
// cannot open its input, as for a missing file.
#include <cerrno>

#include "system/file_io.h"

namespace velmora {

void set_system_error(int code) { errno = code; }

InputFile::~InputFile() { close(); }

// Nothing is ever opened, so nothing is owned or to be closed.
bool InputFile::open(const char*, bool, const int*) {
    owned_ = false;
    return false;
}

ReadResult InputFile::read_all(TextBuffer&) { return ReadResult::CannotOpen; }

bool InputFile::same_regular_file() const { return false; }

bool InputFile::read_at(uint64_t, char*, size_t, size_t&) { return false; }

void InputFile::close() { handle_ = -1; }

OutputTarget::~OutputTarget() = default;

OutputStep OutputTarget::probe(const OutputRequest&) { return OutputStep::Failed; }

bool OutputTarget::open() { return false; }

bool OutputTarget::write(const char*, size_t) { return false; }

OutputStep OutputTarget::finish(InputFile&) { return OutputStep::Failed; }

}  // namespace velmora
