#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "system.h"

namespace velmora_cli {

namespace {

// The library reads the flag with relaxed atomic loads; the handler sets it
// with a relaxed atomic store (lock-free on every target the command runs on).
int g_cancel = 0;
int g_signal = 0;  // the first interruption's signal, 0 before any
// Posted by the handler and by each watched thread as it ends: what the
// watching thread waits on.  sem_post is safe in a signal handler.
sem_t g_wake;
bool g_wake_ready = false;

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void on_interruption(int signal_number) {
    const int saved = errno;
    int none = 0;
    __atomic_compare_exchange_n(&g_signal, &none, signal_number, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
    __atomic_store_n(&g_cancel, 1, __ATOMIC_RELAXED);
    if (g_wake_ready) ::sem_post(&g_wake);
    errno = saved;
}

bool cancelled() { return __atomic_load_n(&g_cancel, __ATOMIC_RELAXED) != 0; }

struct Watched {
    void (*work)(void*) = nullptr;
    void* context = nullptr;
    pthread_t thread{};
    std::atomic<bool> done{false};
};

void* watched_main(void* p) {
    Watched& w = *static_cast<Watched*>(p);
    w.work(w.context);
    w.done.store(true, std::memory_order_release);
    if (g_wake_ready) ::sem_post(&g_wake);
    return nullptr;
}

struct Watch {
    Watched* threads = nullptr;
    unsigned count = 0;
};

// How often a thread still running after an interruption is sent it again.
constexpr long kResendNanoseconds = 5 * 1000 * 1000;

// The watching thread: sleeps until a thread ends or a signal arrives;
// once interrupted, sends the signal again to every thread still running
// until all are done.
void* watch_main(void* p) {
    const Watch& watch = *static_cast<const Watch*>(p);
    for (;;) {
        unsigned running = 0;
        for (unsigned i = 0; i < watch.count; ++i) running += !watch.threads[i].done.load(std::memory_order_acquire);
        if (running == 0) return nullptr;
        if (!cancelled()) {
            // Woken by a thread that ended or by a signal; EINTR alike.
            ::sem_wait(&g_wake);
            continue;
        }
        const int signal_number = __atomic_load_n(&g_signal, __ATOMIC_RELAXED);
        for (unsigned i = 0; i < watch.count; ++i)
            if (!watch.threads[i].done.load(std::memory_order_acquire))
                ::pthread_kill(watch.threads[i].thread, signal_number);
        struct timespec pause = {0, kResendNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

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
bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

unsigned core_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

std::filesystem::path native_path(const std::string& path) { return std::filesystem::path(path); }

std::string command_path(const std::filesystem::path& path, bool& exact) {
    exact = true;
    return path.native();
}

velmora_status json2xml_file(const std::string& input, const std::string& output, const velmora_options& options,
                             velmora_report& report) {
    return velmora_json2xml_file_ex(input.c_str(), output.c_str(), &options, &report);
}

velmora_status xml2json_file(const std::string& input, const std::string& output, const velmora_options& options,
                             velmora_report& report) {
    return velmora_xml2json_file_ex(input.c_str(), output.c_str(), &options, &report);
}

velmora_status jsonx2json_file(const std::string& input, const std::string& output, const velmora_options& options,
                               velmora_report& report) {
    return velmora_jsonx2json_file(input.c_str(), output.c_str(), &options, &report);
}

void prepare_console() {}

void print_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void split_path(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    const size_t cut = slash == std::string::npos ? 0 : slash + 1;
    folder = path.substr(0, cut);
    name = path.substr(cut);
}

bool read_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files,
                 std::vector<std::filesystem::path>& folders, std::string& reason, bool& denied) {
    denied = false;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        denied = errno == EACCES;
        reason = error_text(errno);
        return false;
    }
    // Closed however this ends, std::bad_alloc included.
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(d, ::closedir);
    const int fd = ::dirfd(d);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(d);
        if (!entry) break;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        unsigned char type = entry->d_type;
        struct stat info;
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG : 0;
        }
        // A link counts for what it reaches, when that is a regular file.
        if (type == DT_LNK) type = ::fstatat(fd, name, &info, 0) == 0 && S_ISREG(info.st_mode) ? DT_REG : 0;
        if (type == DT_DIR) folders.emplace_back(name);
        if (type == DT_REG) files.emplace_back(name);
    }
    if (errno != 0) {
        reason = error_text(errno);
        return false;
    }
    return true;
}

std::string error_text(int error) { return std::strerror(error); }

std::string system_error_text(unsigned long code) { return error_text(static_cast<int>(code)); }

void catch_interruptions() {
    if (!g_wake_ready) g_wake_ready = ::sem_init(&g_wake, 0, 0) == 0;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_interruption;
    // No SA_RESTART: a read or write the signal arrives in fails with
    // EINTR, and the library then looks at the flag.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : kInterruptions) {
        struct sigaction before;
        // A shell starts background commands with SIGINT and SIGQUIT
        // ignored, nohup SIGHUP: so they stay.
        if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal_number, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

const int* cancel_flag() { return &g_cancel; }

int interrupted_status() {
    const int signal_number = __atomic_load_n(&g_signal, __ATOMIC_RELAXED);
    return signal_number ? 128 + signal_number : 0;
}

bool interrupted_by_broken_pipe() { return __atomic_load_n(&g_signal, __ATOMIC_RELAXED) == SIGPIPE; }

void run_watched(unsigned count, void (*work)(void*), void* context) {
    if (count == 0) count = 1;
    // The calling thread is the first worker: its allocations come from the
    // main heap, which prepare_heap_for_large_documents prepared.
    std::unique_ptr<Watched[]> threads(new Watched[count]);
    threads[0].thread = ::pthread_self();
    unsigned started = 1;
    for (; started < count; ++started) {
        threads[started].work = work;
        threads[started].context = context;
        if (::pthread_create(&threads[started].thread, nullptr, watched_main, &threads[started]) != 0) break;
    }
    // Without a watcher the work is still done; only a blocked read that
    // the signal missed would wait for its data.
    Watch watch{threads.get(), started};
    pthread_t watcher;
    const bool watched = g_wake_ready && ::pthread_create(&watcher, nullptr, watch_main, &watch) == 0;
    work(context);
    threads[0].done.store(true, std::memory_order_release);
    if (watched) {
        ::sem_post(&g_wake);
        ::pthread_join(watcher, nullptr);
    }
    for (unsigned i = 1; i < started; ++i) ::pthread_join(threads[i].thread, nullptr);
}

}  // namespace velmora_cli
