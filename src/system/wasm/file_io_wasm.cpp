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

ReadResult InputFile::read_untranslated(TextBuffer&) { return ReadResult::CannotOpen; }

bool InputFile::same_regular_file() const { return false; }

bool InputFile::read_at(uint64_t, char*, size_t, size_t&) { return false; }

void InputFile::close() { handle_ = -1; }

// No output is ever probed, so no step after it runs.
OutputTarget::~OutputTarget() = default;
OutputStep OutputTarget::probe(const OutputRequest&) { return OutputStep::Failed; }
bool OutputTarget::open_stream() { return false; }
bool OutputTarget::open_direct() { return false; }
bool OutputTarget::temporary_folder(std::string&) { return false; }
size_t OutputTarget::name_start(const std::string&) { return 0; }
bool OutputTarget::make_temporary_in(const std::string&, const std::string&, bool) { return false; }
bool OutputTarget::write(const char*, size_t) { return false; }
bool OutputTarget::close_handle() { return false; }
OutputStep OutputTarget::place_absent(InputFile&) { return OutputStep::Failed; }
OutputStep OutputTarget::replace_existing(InputFile&) { return OutputStep::Failed; }

}  // namespace velmora
