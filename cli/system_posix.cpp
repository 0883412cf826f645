#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "system.h"

namespace velmora_cli {

namespace {

// The temporary files held, one slot per holder.  A slot holds null, a
// path (a copy of its own, made before it is published), or kClaimed once
// the signal handler took it: the handler never reads a path that its
// holder may be freeing, and a holder never frees one the handler reads.
static_assert(std::atomic<char*>::is_always_lock_free, "the signal handler takes the slots");
std::atomic<char*>* g_held = nullptr;
size_t g_holders = 0;
char g_claimed_mark;
char* const kClaimed = &g_claimed_mark;

void on_interruption(int signal_number) {
    for (size_t i = 0; i < g_holders; ++i) {
        char* path = g_held[i].exchange(kClaimed);
        if (path && path != kClaimed) ::unlink(path);
    }
    ::_exit(128 + signal_number);
}

// A holder that meets the handler at work waits for the exit it is making.
[[noreturn]] void wait_for_exit() {
    for (;;) ::pause();
}

}  // namespace

void run_on_threads(unsigned count, void (*work)(void*), void* context) {
    std::vector<std::thread> threads;
    try {
        for (unsigned i = 1; i < count; ++i) threads.emplace_back(work, context);
    } catch (const std::system_error&) {
        // Fewer threads still finish the work: each takes files until none is left.
    }
    work(context);
    for (std::thread& t : threads) t.join();
}

void prepare_heap_for_large_documents() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    // The main heap keeps what is freed at its top; it is grown once by a
    // gigabyte (reserved, untouched, so it costs no memory), which is
    // marked for huge pages before anything is carved from it.  The
    // library's advise_huge_pages (src/system/huge_pages_posix.cpp) does
    // the same rounding for its own blocks, but the command sees only the
    // public header, which has no place for such a hint: it keeps its own.
    constexpr size_t kBlock = size_t{16} << 20;
    constexpr int kBlocks = 64;
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || mallopt(M_TRIM_THRESHOLD, 0x7fffffff) != 1) return;
    void* blocks[kBlocks];
    int taken = 0;
    while (taken < kBlocks && (blocks[taken] = std::malloc(kBlock)) != nullptr) ++taken;
    if (taken > 0) {
        constexpr uintptr_t kHuge = uintptr_t{2} << 20;
        const uintptr_t first = reinterpret_cast<uintptr_t>(blocks[0]);
        const uintptr_t last = reinterpret_cast<uintptr_t>(blocks[taken - 1]) + kBlock;
        // Only when the blocks lie one after the other, as a grown heap's do.
        if (last > first && last - first < kBlock * (kBlocks + 1)) {
            const uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
            const uintptr_t end = last & ~(kHuge - 1);
            if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
    }
    while (taken > 0) std::free(blocks[--taken]);
#endif
}

bool stderr_is_terminal() { return ::isatty(::fileno(stderr)) == 1; }

unsigned core_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

std::filesystem::path native_path(const std::string& path) { return std::filesystem::path(path); }

std::string command_path(const std::filesystem::path& path, bool& exact) {
    exact = true;
    return path.native();
}

void split_path(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    const size_t cut = slash == std::string::npos ? 0 : slash + 1;
    folder = path.substr(0, cut);
    name = path.substr(cut);
}

size_t name_limit(const std::string& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

OutputState examine_output(const std::string& path) {
    OutputState state;
    struct stat link;
    // Absent, or its folder is at fault: creating the temporary file says why.
    if (::lstat(path.c_str(), &link) != 0) return state;
    struct stat target = link;
    const bool reached = !S_ISLNK(link.st_mode) || ::stat(path.c_str(), &target) == 0;
    if (reached && S_ISDIR(target.st_mode)) {
        state.kind = OutputKind::Folder;
        state.reason = error_text(EISDIR);
        return state;
    }
    if (S_ISREG(link.st_mode) && link.st_nlink == 1) {
        state.kind = OutputKind::Replaceable;
        state.mode = static_cast<unsigned>(link.st_mode & 07777);
        state.owner = link.st_uid;
        state.group = link.st_gid;
    } else {
        state.kind = OutputKind::Direct;
    }
    // A symbolic link to nothing yet is written through, creating its target.
    if (reached && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        state.writable = false;
        state.reason = error_text(errno);
    }
    return state;
}

Creation create_new_file(const std::string& path, bool private_mode, std::string& reason) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, private_mode ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        ::close(fd);
        return Creation::Created;
    }
    const int error = errno;
    reason = error_text(error);
    switch (error) {
        case EEXIST: return Creation::Exists;
        // What would stop the output itself from being created in that folder.
        case ENOENT: case ENOTDIR: case EACCES: case EROFS: case ELOOP: return Creation::Refused;
        default: return Creation::Failed;
    }
}

bool take_owner(const std::string& path, const OutputState& like) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    if (info.st_uid == like.owner && info.st_gid == like.group) return true;
    return ::chown(path.c_str(), static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) == 0;
}

void set_mode(const std::string& path, unsigned mode) { ::chmod(path.c_str(), static_cast<mode_t>(mode)); }

bool replace_file(const std::string& from, const std::string& to, std::string& reason) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    reason = error_text(errno);
    return false;
}

void remove_file(const std::string& path) { ::unlink(path.c_str()); }

std::string input_failure(const std::string& path, bool& opened) {
    int fd = STDIN_FILENO;
    opened = true;
    if (path != "-") {
        // Not blocking: a FIFO opens at once, its writer gone or not.
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            opened = false;
            return error_text(errno);
        }
    }
    std::string reason;
    struct stat info;
    char byte;
    if (::fstat(fd, &info) != 0) {
        reason = error_text(errno);
    } else if (S_ISDIR(info.st_mode)) {
        reason = error_text(EISDIR);
    } else if (S_ISREG(info.st_mode) && ::read(fd, &byte, 1) < 0) {
        reason = error_text(errno);
    }
    if (fd != STDIN_FILENO) ::close(fd);
    return reason;
}

std::string error_text(int error) { return std::strerror(error); }

unsigned long last_system_error() { return static_cast<unsigned long>(errno); }

std::string system_error_text(unsigned long code) { return error_text(static_cast<int>(code)); }

void catch_interruptions(size_t holders) {
    g_held = new std::atomic<char*>[holders ? holders : 1];
    for (size_t i = 0; i < holders; ++i) g_held[i].store(nullptr);
    g_holders = holders;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_interruption;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (const int signal_number : {SIGINT, SIGTERM}) {
        struct sigaction before;
        // A shell starts background commands with SIGINT ignored: so they stay.
        if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal_number, &action, nullptr);
    }
}

bool hold_temporary(size_t holder, const std::string& path) {
    if (holder >= g_holders) return true;
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    char* expected = nullptr;
    if (!g_held[holder].compare_exchange_strong(expected, copy)) {
        delete[] copy;
        wait_for_exit();  // only the handler puts anything else there
    }
    return true;
}

void release_temporary(size_t holder) {
    if (holder >= g_holders) return;
    char* path = g_held[holder].load();
    if (path == kClaimed || !g_held[holder].compare_exchange_strong(path, nullptr)) wait_for_exit();
    delete[] path;
}

int pending_interruption() { return 0; }

}  // namespace velmora_cli
