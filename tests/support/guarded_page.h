// Two pages, the second made unreadable: text placed to end at the first
// page's last byte faults if a scan reads one byte too far.  The library's
// sixteen-byte loads may read fifteen bytes past a string, or past a
// text's terminator (text/text_buffer.h): placed with exactly those
// readable bytes behind, a load one byte further faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace velmora_test {

class GuardedPage {
public:
    GuardedPage() {
        page_ = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* p = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<char*>(p);
        if (::mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            ::munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedPage() {
        if (base_) ::munmap(base_, 2 * page_);
    }
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    bool ready() const { return base_ != nullptr; }
    // Copies `text`, then `zeros` zero bytes, so that the last of them is
    // the last readable byte (the text itself, when `zeros` is 0).
    char* place_at_end(const std::string& text, size_t zeros) {
        char* start = base_ + page_ - zeros - text.size();
        text.copy(start, text.size());
        std::memset(start + text.size(), 0, zeros);
        return start;
    }

private:
    char* base_ = nullptr;
    size_t page_ = 0;
};

}  // namespace velmora_test
