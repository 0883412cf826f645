// The output side common to every platform: converters write into a
// window, and each full window reaches the file with LF turned into CR LF.
// Only write_raw and the handle's open and close differ per platform.
#include <cstdlib>
#include <cstring>
#include <new>

#include "system/file_io.h"

namespace velmora {

namespace {

constexpr size_t kWindowSize = size_t{1} << 20;

}  // namespace

// Allocated before the file is opened, so that a short memory leaves the
// output path untouched.  A refusal throws std::bad_alloc rather than
// returning false, so that the caller reports memory, not the file.
bool OutputFile::attach_window() {
    window_ = static_cast<char*>(std::malloc(kWindowSize));
    encoded_ = static_cast<char*>(std::malloc(2 * kWindowSize));
    if (!window_ || !encoded_) throw std::bad_alloc();
    sink_.begin = sink_.cursor = window_;
    sink_.limit = window_ + kWindowSize;
    sink_.make_room = &OutputFile::drain;
    sink_.owner = this;
    return true;
}

void OutputFile::release_window() {
    std::free(window_);
    std::free(encoded_);
    window_ = encoded_ = nullptr;
}

bool OutputFile::write_translated(const char* p, size_t n) {
    return write_raw(encoded_, translate_output(p, n, encoded_));
}

// Writes what the window holds and empties it; false once any write failed.
bool OutputFile::flush_window() {
    const size_t filled = static_cast<size_t>(sink_.cursor - sink_.begin);
    if (!failed_ && !(translate_ ? write_translated(sink_.begin, filled) : write_raw(sink_.begin, filled)))
        failed_ = true;
    sink_.cursor = sink_.begin;
    return !failed_;
}

void OutputFile::drain(TextSink& sink, size_t needed) {
    auto* self = static_cast<OutputFile*>(sink.owner);
    if (needed > kWindowSize) throw std::bad_alloc();  // callers ask for small pieces
    if (!self->flush_window()) throw OutputWriteError{};
}

}  // namespace velmora
