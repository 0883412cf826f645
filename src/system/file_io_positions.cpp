// The read translation, and the line and column of an error in a file's
// text, found again on the file: the parser rewrites the text it was
// given, so only the file still holds what the user sees (or, for an input
// that cannot be read again, the line ends kept as it was read).  Placing
// is on the error path only, in bounded memory.
#include <memory>
#include <new>

#include "system/file_io.h"

namespace velmora {

bool TranslatedPosition::feed(const char* p, size_t n) {
    for (const char* const end = p + n; p < end && !done_ && !ended_; ++p) {
        const char c = *p;
        if (cr_) {
            cr_ = false;
            // CR LF reads as the one LF at the CR's place.
            if (c == '\n') {
                ++line_;
                line_start_ = at_;
                continue;
            }
        }
        if (c == 0x1A) {
            ended_ = true;
            break;
        }
        // Every other byte, and a CR whatever follows it, is one byte of
        // the text.
        if (at_ == target_) {
            done_ = true;
            break;
        }
        ++at_;
        if (c == '\n') {
            ++line_;
            line_start_ = at_;
        } else if (c == '\r') {
            cr_ = true;
        }
    }
    return done_;
}

ReadResult InputFile::read_all(TextBuffer& text) {
    const ReadResult result = read_untranslated(text);
    if (result == ReadResult::Ok) translate(text);
    return result;
}

void InputFile::translate(TextBuffer& text) {
    bool followed = false;
    text.shrink(translate_input(text.data(), text.size(), &followed));
    text.mark_followed(followed);
    // Kept only where the input cannot be read again: a regular file's
    // positions are counted on the file itself.  Without the memory for
    // them, positions are counted on the text, as rewritten.
    if (!same_regular_file()) line_ends_.record(text.data(), text.size());
}

bool InputFile::locate(size_t offset, size_t& line, size_t& column) {
    if (!same_regular_file()) return line_ends_.locate(offset, line, column);
    const std::unique_ptr<char[]> chunk(new (std::nothrow) char[kLocateChunk]);
    if (!chunk) return false;
    TranslatedPosition position(offset);
    // No further than the bytes first read, should the file grow meanwhile.
    for (uint64_t at = 0; at < read_size_;) {
        const uint64_t left = read_size_ - at;
        size_t got = 0;
        if (!read_at(at, chunk.get(), left < kLocateChunk ? static_cast<size_t>(left) : kLocateChunk, got))
            return false;
        if (got == 0) break;
        at += got;
        if (position.feed(chunk.get(), got)) break;
    }
    if (!position.finish()) return false;
    line = position.line();
    column = position.column();
    return true;
}

}  // namespace velmora
