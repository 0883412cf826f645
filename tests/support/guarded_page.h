// Two pages, the second made unreadable: text placed to end at the first
// page's last byte faults if a scan reads one byte too far.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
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
    // Copies `text` and its terminator so that the terminator is the last
    // readable byte.
    char* place_at_end(const std::string& text) {
        char* start = base_ + page_ - text.size() - 1;
        text.copy(start, text.size());
        start[text.size()] = 0;
        return start;
    }

private:
    char* base_ = nullptr;
    size_t page_ = 0;
};

}  // namespace velmora_test
