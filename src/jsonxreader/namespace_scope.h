// The namespace bindings in force at each element: a stack of
// declarations, each element's own pushed when its start tag is read and
// popped with its end.  Prefixes are copied, so nothing here points into
// the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velmora::jsonx_dialect {

// What a prefix (or the default namespace) is bound to, as far as the
// reader cares.
enum class Uri : uint8_t {
    None,   // unbound: no declaration, or one with an empty value
    Jsonx,  // the JSONx namespace
    Xsi,    // XML Schema instance
    Other
};

class NamespaceScope {
public:
    NamespaceScope() {
        // The prefix xml is bound by definition.
        bind("xml", 3, Uri::Other);
    }

    size_t mark() const { return bindings_.size(); }
    void pop_to(size_t mark) {
        if (mark >= bindings_.size()) return;
        ++generation_;
        prefixes_.resize(bindings_[mark].offset);
        bindings_.resize(mark);
    }
    // Changes whenever a binding comes or goes: what was resolved under
    // one generation holds for as long as it lasts.
    uint64_t generation() const { return generation_; }

    // `length` 0: the default namespace.
    void bind(const char* prefix, size_t length, Uri uri) {
        ++generation_;
        bindings_.push_back({prefixes_.size(), length, uri});
        prefixes_.insert(prefixes_.end(), prefix, prefix + length);
    }

    // The innermost binding of the prefix, Uri::None where there is none.
    Uri resolve(const char* prefix, size_t length) const {
        for (size_t i = bindings_.size(); i-- > 0;) {
            const Binding& b = bindings_[i];
            if (b.length == length && (length == 0 || std::memcmp(prefixes_.data() + b.offset, prefix, length) == 0))
                return b.uri;
        }
        return Uri::None;
    }

private:
    struct Binding {
        size_t offset;  // of its prefix in prefixes_
        size_t length;
        Uri uri;
    };
    std::vector<Binding> bindings_;
    std::vector<char> prefixes_;
    uint64_t generation_ = 0;
};

}  // namespace velmora::jsonx_dialect
