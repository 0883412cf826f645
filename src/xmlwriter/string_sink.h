// A TextSink whose window is a std::string that grows as needed: how the
// string-returning operations reuse the one writer that fills sinks.
#pragma once

#include <string>

#include "platform/text_sink.h"

namespace velmora {
namespace xmlwriter_detail {

class StringSink {
public:
    StringSink();
    StringSink(const StringSink&) = delete;
    StringSink& operator=(const StringSink&) = delete;

    TextSink& sink() { return sink_; }
    // The bytes written so far; the sink is spent afterwards.
    std::string take();

private:
    static void grow(TextSink& sink, size_t needed);

    std::string buffer_;
    TextSink sink_;
};

}  // namespace xmlwriter_detail
}  // namespace velmora
