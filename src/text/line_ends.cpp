/*
 * Packs the length of each line that ends in a line feed into a byte string, then adds the lengths
 * up again to turn an offset into a line and column. Recording must come before the text is
 * changed; locating needs only the packed lengths.
 */
#include "text/line_ends.h"

#include <cstring>
#include <new>

namespace velmora {

bool LineEnds::record(const char* text, size_t size) {
    recorded_ = false;
    lengths_.clear();
    size_ = size;
    try {
        size_t line_start = 0;
        for (const char* p = text; line_start < size;) {
            p = static_cast<const char*>(std::memchr(p, '\n', size - line_start));
            if (!p) break;
            const size_t lf = static_cast<size_t>(p - text);
            // The bytes before the LF on its line.
            for (size_t length = lf - line_start;; length >>= 7) {
                // Low seven bits go first, with 0x80 set while more follow: length 300 is stored
                // as AC 02.
                if (length < 0x80) {
                    lengths_.push_back(static_cast<unsigned char>(length));
                    break;
                }
                lengths_.push_back(static_cast<unsigned char>(0x80 | (length & 0x7F)));
            }
            line_start = lf + 1;
            ++p;
        }
    } catch (const std::bad_alloc&) {
        lengths_.clear();
        lengths_.shrink_to_fit();
        return false;
    }
    recorded_ = true;
    return true;
}

bool LineEnds::locate(size_t offset, size_t& line, size_t& column) const {
    if (!recorded_ || offset > size_) return false;
    size_t found_line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < lengths_.size();) {
        size_t length = 0;
        for (unsigned shift = 0;; shift += 7) {
            const unsigned char b = lengths_[i++];
            length |= static_cast<size_t>(b & 0x7F) << shift;
            if (b < 0x80) break;
        }
        const size_t lf = line_start + length;
        // An offset at the LF itself is on the line the LF ends.
        if (lf >= offset) break;
        ++found_line;
        line_start = lf + 1;
    }
    line = found_line;
    column = offset - line_start + 1;
    return true;
}

}  // namespace velmora
