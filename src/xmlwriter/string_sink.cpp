/*
 * Keeps a sink's begin, cursor and limit pointing into a growing string, so writers fill the
 * string directly and take() only cuts it to the bytes written.
 */
#include "xmlwriter/string_sink.h"

#include <new>

namespace velmora {
namespace xmlwriter_detail {

StringSink::StringSink() {
    sink_.make_room = &StringSink::grow;
    sink_.owner = this;
}

void StringSink::grow(TextSink& sink, size_t needed) {
    auto& self = *static_cast<StringSink*>(sink.owner);
    const size_t used = static_cast<size_t>(sink.cursor - sink.begin);
    if (needed > self.buffer_.max_size() - used) throw std::bad_alloc();
    // Doubling keeps the total copying linear in the final size.
    size_t size = self.buffer_.size() < 128 ? 256 : self.buffer_.size() * 2;
    // Doubling may fall short of one large request: 200 bytes used of 256 and 1000 needed gives
    // 1200, not 512.
    if (size < used + needed) size = used + needed;
    self.buffer_.resize(size);
    // The resize may have moved the bytes, so the pointers are rebuilt from the saved offset.
    sink.begin = self.buffer_.data();
    sink.cursor = sink.begin + used;
    sink.limit = sink.begin + self.buffer_.size();
}

std::string StringSink::take() {
    buffer_.resize(static_cast<size_t>(sink_.cursor - sink_.begin));
    sink_.begin = sink_.cursor = sink_.limit = nullptr;
    return std::move(buffer_);
}

}  // namespace xmlwriter_detail
}  // namespace velmora
