// The output side common to every platform: converters write into a
// window, and each full window reaches the target with LF turned into
// CR LF.  Where the bytes go, and how they are put in place, is the
// target's (output_target.h).
#include <cstdlib>
#include <cstring>
#include <new>

#include "system/file_io.h"
#include "text/cancel_check.h"

namespace velmora {

namespace {

// The window: also how often a writer's progress reads the cancel flag.
constexpr size_t kWindowSize = kCancelInterval;

}  // namespace

OutputFile::OutputFile(OutputTarget& target, const int* cancel) : target_(target), cancel_(cancel) {}

OutputFile::~OutputFile() { release_window(); }

// The window is allocated before the target is opened, so that a short
// memory leaves the output path untouched.  A refusal throws
// std::bad_alloc rather than returning false, so that the caller reports
// memory, not the file.
bool OutputFile::open() {
    attach_window();
    opened_ = target_.open();
    return opened_;
}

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
    return target_.write(encoded_, translate_output(p, n, encoded_));
}

// Writes what the window holds and empties it; false once any write failed.
bool OutputFile::flush_window() {
    const size_t filled = static_cast<size_t>(sink_.cursor - sink_.begin);
    if (!failed_ && !(translate_ ? write_translated(sink_.begin, filled) : target_.write(sink_.begin, filled)))
        failed_ = true;
    sink_.cursor = sink_.begin;
    return !failed_;
}

void OutputFile::drain(TextSink& sink, size_t needed) {
    auto* self = static_cast<OutputFile*>(sink.owner);
    if (needed > kWindowSize) throw std::bad_alloc();  // callers ask for small pieces
    if (cancel_requested(self->cancel_)) throw Cancelled{};
    if (!self->flush_window()) {
        if (self->target_.cancelled()) throw Cancelled{};
        throw OutputWriteError{};
    }
}

OutputStep OutputFile::finish(InputFile& input) {
    if (!opened_) return OutputStep::Failed;
    if (cancel_requested(cancel_)) return OutputStep::Cancelled;
    if (!flush_window()) return target_.cancelled() ? OutputStep::Cancelled : OutputStep::Failed;
    return target_.finish(input);
}

}  // namespace velmora
