/*
 * An I/O-fault shim for LD_PRELOAD: it counts the file calls a process
 * makes (opening, writing, flushing, closing, renaming, linking,
 * removing, modes and owners, sizes, extended attributes, and the queries
 * that decide between them, and reading) and fails one of them, or
 * raises a signal at it, as the environment asks:
 *
 *   VELMORA_FAULT_AT=K       the K-th counted call (1-based) is the one;
 *                            unset or 0: none, calls are only counted
 *   VELMORA_FAULT_ERRNO=E    it fails with E (a name such as ENOSPC, or a
 *                            number); default EIO.  A failed close still
 *                            closes the descriptor, as Linux does.
 *   VELMORA_FAULT_SIGNAL=S   instead of failing, raises S (SIGINT, TERM,
 *                            or a number) in the calling thread, then
 *                            makes the call
 *   VELMORA_FAULT_EINTR=1    with VELMORA_FAULT_SIGNAL: a call that a
 *                            signal may cut short (open, write, flush,
 *                            copy) then fails with EINTR instead, as a
 *                            blocking one would
 *   VELMORA_FAULT_PERSIST=1  every later call of the same name on a
 *                            descriptor of the same file system fails too,
 *                            as writes do on a full disk
 *   VELMORA_FAULT_CALLS=a,b  count only these calls (default: all)
 *   VELMORA_FAULT_START=P    count only from the first call naming the path
 *                            P, and VELMORA_FAULT_STOP=Q until the first
 *                            naming Q (an interpreter's own start and end
 *                            are left out)
 *   VELMORA_FAULT_COUNT=F    at exit, write the number of counted calls to F
 *   VELMORA_FAULT_TRACE=F    append one line per counted call to F:
 *                            "K NAME DETAIL", DETAIL being the paths (and
 *                            an open's flags: r or w, creat, excl, trunc),
 *                            or "fd=N", the descriptor's path and "w" when
 *                            it is open for writing; " FAULT" or " SIGNAL"
 *                            ends the chosen call's line
 *
 * Calls made by the shim itself are neither counted nor failed; stat64
 * and the like are counted under their own names.  The
 * counter is shared by every thread.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

// Marks the wrappers the dynamic linker must find, so that they still take a program's calls when
// the library is built with hidden visibility. The helpers and the state are static and stay out
// of the symbol table. A wrapper looks up the next definition of its own name, asks decide, and
// then either returns the failure or passes its arguments on unchanged.
#define SHIM_API __attribute__((visibility("default")))

// The count and the start/stop phase change while several threads run, so they are atomic. The
// plain settings below are written once, by shim_start before it sets g_ready, and are only read
// afterwards.
static atomic_long g_count;
static long g_at;
// Used as it stands when VELMORA_FAULT_ERRNO is unset or empty.
static int g_errno = EIO;
// 0 means that no signal was asked for, and the chosen call fails with g_errno instead.
static int g_signal;
static int g_eintr;
static int g_persist;
static const char* _Atomic g_failed_name;  /* the chosen call's, once it failed */
static dev_t g_failed_device;               /* and its descriptor's file system */

/* The file system of descriptor `fd`, asked without counting. */
static int device_of(int fd, dev_t* device) {
    // Looked up with dlsym directly and not through REAL, since a missing fstat must not abort
    // here: the function then returns 0, and the fault simply does not persist.
    typedef int (*fstat_fn)(int, struct stat*);
    static fstat_fn real_fstat;
    if (!real_fstat) real_fstat = (fstat_fn)dlsym(RTLD_NEXT, "fstat");
    struct stat info;
    // Calls on paths pass -1 and end here with 0, so a failed rename or unlink, for example, is a
    // single fault even when VELMORA_FAULT_PERSIST is set.
    if (fd < 0 || !real_fstat || real_fstat(fd, &info) != 0) return 0;
    *device = info.st_dev;
    return 1;
}
// This and the other setting strings are the pointers getenv returned, not copies. NULL means that
// every interposed name is counted.
static const char* g_calls;
static const char* g_count_file;
// -1 as long as no trace was asked for or its file could not be opened; decide then skips building
// the line.
static int g_trace_fd = -1;
// Until shim_start has read the environment, decide lets every call through uncounted, including
// those made by constructors that run earlier.
static int g_ready;
static const char* g_start;        /* VELMORA_FAULT_START, until it is met */
static const char* g_stop;         /* VELMORA_FAULT_STOP */
static atomic_int g_started = 1;   /* 0 before the start, 2 after the stop */
// Set while decide does its own work, so that a wrapper reached from there passes straight
// through. It is per thread: another thread's calls are still counted while this one writes its
// trace line.
static __thread int t_inside;

/* The next definition of a symbol: the C library's, normally. */
static void* next_symbol(const char* name) {
    // RTLD_NEXT searches the libraries after this one in load order. A plain lookup could find the
    // shim's own wrapper, which would then call itself without end.
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        static const char kMissing[] = "fault shim: a call without a next definition\n";
        (void)!write(2, kMissing, sizeof kMissing - 1);
        // Without a next definition the call can be neither made nor honestly failed, so the
        // process stops here instead of jumping through a null pointer.
        abort();
    }
    return found;
}

// Declares real_NAME in the calling scope and fills it on first use, so each function that uses it
// keeps its own cached pointer. It expands to a declaration and a statement: it needs a braced
// scope of its own, cannot be the body of an if, and can stand only once per name in a scope.
#define REAL(type, name) static type real_##name; if (!real_##name) real_##name = (type)next_symbol(#name)

// These two types come ahead of the other pointer types because raw_write and put_fd need them
// before the wrappers begin.
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*readlink_fn)(const char*, char*, size_t);

// Writes without asking decide. The trace and the count file go through here, so they neither
// raise the count nor meet the fault; the write wrapper also ends here once decide has let it
// pass.
static ssize_t raw_write(int fd, const void* p, size_t n) {
    REAL(write_fn, write);
    return real_write(fd, p, n);
}

// Turns a name or a decimal number into an errno value. Names are matched exactly and in upper
// case; an error that is not in the table has to be given as a number.
static int parse_errno(const char* text) {
    static const struct { const char* name; int value; } kNames[] = {
        {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EFBIG", EFBIG},   {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
        {"EPERM", EPERM},   {"EROFS", EROFS},   {"EXDEV", EXDEV},   {"EBUSY", EBUSY},   {"EINVAL", EINVAL},
        {"ENOSYS", ENOSYS}, {"ENOTSUP", ENOTSUP}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EEXIST", EEXIST},
        {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EINTR", EINTR},   {"ENOENT", ENOENT}, {"ELOOP", ELOOP},
        {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}, {"ENAMETOOLONG", ENAMETOOLONG}, {"ETXTBSY", ETXTBSY},
        {"EMLINK", EMLINK}, {"ENODATA", ENODATA}, {"E2BIG", E2BIG}, {"ERANGE", ERANGE}};
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (strcmp(text, kNames[i].name) == 0) return kNames[i].value;
    // atoi gives 0 for text that does not start with a number, so "28" yields 28, while "ESTALE",
    // which is not in the table, yields 0 and falls back to EIO. Zero and negative numbers do the
    // same, so a failed call never reports errno 0.
    const int value = atoi(text);
    return value > 0 ? value : EIO;
}

// Accepts a signal with or without its prefix, or as a number.
static int parse_signal(const char* text) {
    static const struct { const char* name; int value; } kNames[] = {
        {"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT},
        {"PIPE", SIGPIPE}, {"XFSZ", SIGXFSZ}, {"USR1", SIGUSR1}, {"KILL", SIGKILL}};
    // "SIGTERM" becomes "TERM", so the table holds the short names only.
    if (strncmp(text, "SIG", 3) == 0) text += 3;
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (strcmp(text, kNames[i].name) == 0) return kNames[i].value;
    // "15" gives 15. A name that is not in the table gives 0, which decide takes as no signal
    // asked for.
    return atoi(text);
}

// Runs when the library is loaded, before the program's main. A program started by exec with the
// same environment runs it again and so begins with a count of its own at 0.
__attribute__((constructor)) static void shim_start(void) {
    const char* at = getenv("VELMORA_FAULT_AT");
    const char* code = getenv("VELMORA_FAULT_ERRNO");
    const char* sig = getenv("VELMORA_FAULT_SIGNAL");
    const char* eintr = getenv("VELMORA_FAULT_EINTR");
    const char* trace = getenv("VELMORA_FAULT_TRACE");
    // atol gives 0 for text that is not a number, and decide takes 0 as "count only".
    g_at = at ? atol(at) : 0;
    if (code && *code) g_errno = parse_errno(code);
    if (sig && *sig) g_signal = parse_signal(sig);
    g_eintr = eintr && *eintr == '1';
    const char* persist = getenv("VELMORA_FAULT_PERSIST");
    g_persist = persist && *persist == '1';
    g_calls = getenv("VELMORA_FAULT_CALLS");
    // An empty list counts as unset. Kept as an empty string it would match no name, and nothing
    // would be counted.
    if (g_calls && !*g_calls) g_calls = NULL;
    g_count_file = getenv("VELMORA_FAULT_COUNT");
    g_start = getenv("VELMORA_FAULT_START");
    // Phase 0 holds back the count until decide sees the start path. Without a start path
    // g_started keeps its initial 1, and counting begins at once.
    if (g_start && *g_start) atomic_store(&g_started, 0);
    g_stop = getenv("VELMORA_FAULT_STOP");
    // decide tests only whether the pointer is null, so an empty stop path must become NULL here.
    if (g_stop && !*g_stop) g_stop = NULL;
    if (trace && *trace) {
        typedef int (*open_fn)(const char*, int, ...);
        REAL(open_fn, open);
        // O_APPEND puts each line at the end of the file, also when several threads or processes
        // trace to the same one. O_CLOEXEC keeps the descriptor from reaching programs started by
        // exec; they open the file anew from their own environment. If the open fails, g_trace_fd
        // is negative and tracing stays off.
        g_trace_fd = real_open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    }
    // Comes last, so that decide does not act before all the settings are in place.
    g_ready = 1;
}

// Runs at a normal exit. A process that ends by _exit or is killed by a signal does not get here
// and leaves no new count behind.
__attribute__((destructor)) static void shim_end(void) {
    if (!g_count_file || !*g_count_file) return;
    typedef int (*open_fn)(const char*, int, ...);
    typedef int (*close_fn)(int);
    REAL(open_fn, open);
    REAL(close_fn, close);
    // Opened through the real function, so that writing the count cannot itself be counted or
    // failed. O_TRUNC replaces an earlier run's number; where several processes share the file, it
    // holds the count of the one that wrote last.
    const int fd = real_open(g_count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // The longest long takes 20 characters on a 64-bit system; with the newline and the terminator
    // that makes 22, so the line fits.
    char line[32];
    const int n = snprintf(line, sizeof line, "%ld\n", atomic_load(&g_count));
    (void)!raw_write(fd, line, (size_t)n);
    real_close(fd);
}

// Tells whether `name` is a whole entry of the comma-separated list. The match is exact, so open64
// has to be listed besides open, and a space after a comma keeps the entry behind it from
// matching.
static int wanted(const char* name) {
    if (!g_calls) return 1;
    const size_t n = strlen(name);
    // A hit counts only with the list's start or a comma before it and a comma or the list's end
    // after it. For "open" in "open64,open", the hit at 0 is followed by '6' and rejected; the
    // search goes on 4 bytes further and finds the hit at 7, which has a comma before it and the
    // end after it. In "pwrite", "write" is rejected for the 'p' before it.
    for (const char* p = g_calls; (p = strstr(p, name)) != NULL; p += n)
        if ((p == g_calls || p[-1] == ',') && (p[n] == ',' || p[n] == '\0')) return 1;
    return 0;
}

/* Appends at most `room` bytes of `text` to the line being built. */
static size_t put(char* line, size_t at, size_t room, const char* text) {
    while (*text && at + 1 < room) line[at++] = *text++;
    // `room` is the size of the whole buffer, not what is left of it. The loop stops at index room
    // - 1 at the latest, which keeps this byte for the terminator; longer text is cut off. The
    // returned index is where the next piece goes, over the terminator.
    line[at] = '\0';
    return at;
}

// Describes a descriptor for the trace: its number, the path it stands for and whether it can be
// written. It is called from decide before the real call, so even a descriptor about to be closed
// still has its path.
static size_t put_fd(char* line, size_t at, size_t room, int fd) {
    char proc[64], target[PATH_MAX];
    snprintf(proc, sizeof proc, "fd=%d ", fd);
    at = put(line, at, room, proc);
    // The buffer is reused once "fd=N " has been copied to the line. The kernel shows each open
    // descriptor as a link under this directory, and reading the link gives the path.
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    REAL(readlink_fn, readlink);
    // readlink does not terminate what it stores, so one byte is held back for the terminator set
    // on the next line.
    const ssize_t got = real_readlink(proc, target, sizeof target - 1);
    // On failure `got` is -1; index 0 then makes the target an empty string, and the trace shows
    // "?" in its place.
    target[got > 0 ? got : 0] = '\0';
    at = put(line, at, room, got > 0 ? target : "?");
    // fcntl is not among the interposed calls, so this query leaves the count alone. The access
    // mode is a field of its own and not a single bit, hence the mask: both O_WRONLY and O_RDWR
    // give " w".
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) at = put(line, at, room, " w");
    return at;
}

// Passed as `traits` by the calls that VELMORA_FAULT_EINTR may cut short; the other calls pass 0
// and go ahead after the signal.
enum { kMayBeInterrupted = 1 };

// True if either path is `wanted_path`, byte for byte. Nothing is resolved: "./a" does not match
// "a", and a name relative to a directory descriptor is compared as the caller wrote it. Either
// path may be null, as both are for calls on a bare descriptor.
static int names(const char* path, const char* path2, const char* wanted_path) {
    return (path && strcmp(path, wanted_path) == 0) || (path2 && strcmp(path2, wanted_path) == 0);
}

/*
 * Every interposed call starts here.  0: make the call; -1 with errno
 * set: fail it.  `fd` is -1 for calls on paths; `path2` may be null.
 */
static int decide(const char* name, int fd, const char* path, const char* path2, int traits) {
    // The name filter comes before the start and stop tests, so with VELMORA_FAULT_CALLS set only
    // a listed call can open or close the counted range.
    if (!g_ready || t_inside || !wanted(name)) return 0;
    const int phase = atomic_load(&g_started);
    // Phase 2 is final: once the stop path has been met, later calls pass even if they name the
    // start path again.
    if (phase == 2) return 0;
    if (phase == 0) {
        if (!names(path, path2, g_start)) return 0;
        // Control goes on from here, so the call that names the start path is itself counted, as
        // number 1.
        atomic_store(&g_started, 1);
    }
    if (g_stop && names(path, path2, g_stop)) {
        // The call that names the stop path is left out of the count, unlike the one that opened
        // the range.
        atomic_store(&g_started, 2);
        return 0;
    }
    t_inside = 1;
    // The add returns the old value, so the first call gets k = 1. Each number is handed out once,
    // whatever the number of threads, so exactly one call can be equal to g_at.
    const long k = atomic_fetch_add(&g_count, 1) + 1;
    const char* failed = atomic_load(&g_failed_name);
    dev_t device;
    // With g_at at 0 nothing is chosen: calls are still counted and traced, which is how a first
    // run finds the range of K to try.
    int chosen = g_at > 0 && k == g_at;
    // Only a fault on a descriptor can persist, and a signal never does. If device_of fails,
    // `chosen` stays 1 and this one call fails alone.
    if (chosen && g_persist && !g_signal && device_of(fd, &device)) {
        // The device is stored before the name. Another thread takes a non-null name as the sign
        // that the device is there to compare with, so the order must stay.
        g_failed_device = device;
        atomic_store(&g_failed_name, name);
    } else if (failed && strcmp(failed, name) == 0 && device_of(fd, &device) && device == g_failed_device) {
        // A later call fails too if it has the same name and its descriptor lies on the same file
        // system. If write number 7 failed, write number 8 on that file system fails as well,
        // while an fsync there still goes through.
        chosen = 1;
    }
    if (g_trace_fd >= 0) {
        // Two paths of full length and 128 bytes for the number, the name and the marks. Anything
        // longer is cut by put.
        char line[2 * PATH_MAX + 128];
        size_t at = (size_t)snprintf(line, sizeof line, "%ld %s ", k, name);
        if (fd >= 0) at = put_fd(line, at, sizeof line, fd);
        if (path) at = put(line, put(line, at, sizeof line, path), sizeof line, " ");
        if (path2) at = put(line, at, sizeof line, path2);
        if (chosen) at = put(line, at, sizeof line, g_signal ? " SIGNAL" : " FAULT");
        at = put(line, at, sizeof line, "\n");
        (void)!raw_write(g_trace_fd, line, at);
    }
    // Cleared before the signal is raised: file calls made by a signal handler are counted like
    // the program's own, and a handler that jumps away does not leave the thread marked as inside.
    t_inside = 0;
    if (!chosen) return 0;
    if (g_signal) {
        // raise sends the signal to the calling thread and returns after a handler has run. If the
        // signal's action is to end the process, nothing below happens and the call is never made.
        raise(g_signal);
        // Returning 0 lets the wrapper make the real call after the signal. A failure with EINTR
        // needs both the setting and a call marked as one that can be interrupted.
        if (!g_eintr || !(traits & kMayBeInterrupted)) return 0;
        errno = EINTR;
        return -1;
    }
    // Set as the last step, because the lookups and the tracing above may have changed errno
    // themselves.
    errno = g_errno;
    return -1;
}

/* ---- opening and creating ----------------------------------------------- */

typedef int (*open_fn)(const char*, int, ...);
// The pointer types of open and openat stay variadic like the functions themselves, since a call
// through a pointer must use the convention the function was defined with.
typedef int (*openat_fn)(int, const char*, int, ...);
// The fortified variants take no mode at all, so they have fixed arguments and types of their own.
typedef int (*open2_fn)(const char*, int);
typedef int (*openat2_fn)(int, const char*, int);
typedef int (*creat_fn)(const char*, mode_t);
typedef FILE* (*fopen_fn)(const char*, const char*);
typedef int (*mkstemp_fn)(char*);
typedef int (*mkostemp_fn)(char*, int);

// Reads the mode only when the flags say that the caller passed one; fetching an argument that is
// not there is undefined. O_TMPFILE shares a bit with O_DIRECTORY, so all its bits are compared:
// opening a directory must not look like creating a file.
static mode_t mode_of(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

/* The flags a trace shows of an open. */
static const char* open_flags(int flags, char* text, size_t room) {
    // O_WRONLY | O_CREAT | O_TRUNC gives "w creat trunc". The longest result, with all the words,
    // has 26 characters and fits the 64 bytes the wrappers provide.
    snprintf(text, room, "%s%s%s%s%s", (flags & O_ACCMODE) != O_RDONLY ? "w" : "r",
             flags & O_CREAT ? " creat" : "", flags & O_EXCL ? " excl" : "", flags & O_TRUNC ? " trunc" : "",
             (flags & O_TMPFILE) == O_TMPFILE ? " tmpfile" : "");
    // Handed back so that the call can stand directly in decide's argument list.
    return text;
}

// The flag text travels in decide's `path2` slot, which places it after the path in the trace. The
// mode is passed on in every case; it is 0 when the flags do not ask for one, and open then
// ignores it.
#define DEFINE_OPEN(name)                                                     \
    SHIM_API int name(const char* path, int flags, ...) {                     \
        va_list ap;                                                           \
        va_start(ap, flags);                                                  \
        const mode_t mode = mode_of(flags, ap);                               \
        va_end(ap);                                                           \
        REAL(open_fn, name);                                                  \
        char how[64];                                                         \
        if (decide(#name, -1, path, open_flags(flags, how, sizeof how), kMayBeInterrupted) < 0) return -1; \
        return real_##name(path, flags, mode);                                \
    }
DEFINE_OPEN(open)
DEFINE_OPEN(open64)

#define DEFINE_OPENAT(name)                                                   \
    SHIM_API int name(int dir, const char* path, int flags, ...) {            \
        va_list ap;                                                           \
        va_start(ap, flags);                                                  \
        const mode_t mode = mode_of(flags, ap);                               \
        va_end(ap);                                                           \
        REAL(openat_fn, name);                                                \
        char how[64];                                                         \
        if (decide(#name, -1, path, open_flags(flags, how, sizeof how), kMayBeInterrupted) < 0) return -1; \
        return real_##name(dir, path, flags, mode);                           \
    }
DEFINE_OPENAT(openat)
DEFINE_OPENAT(openat64)

/* What _FORTIFY_SOURCE builds call. */
#define DEFINE_OPEN_2(name)                                                   \
    SHIM_API int name(const char* path, int flags) {                          \
        REAL(open2_fn, name);                                                 \
        char how[64];                                                         \
        if (decide(#name, -1, path, open_flags(flags, how, sizeof how), kMayBeInterrupted) < 0) return -1; \
        return real_##name(path, flags);                                      \
    }
DEFINE_OPEN_2(__open_2)
DEFINE_OPEN_2(__open64_2)

#define DEFINE_OPENAT_2(name)                                                 \
    SHIM_API int name(int dir, const char* path, int flags) {                 \
        REAL(openat2_fn, name);                                               \
        char how[64];                                                         \
        if (decide(#name, -1, path, open_flags(flags, how, sizeof how), kMayBeInterrupted) < 0) return -1; \
        return real_##name(dir, path, flags);                                 \
    }
DEFINE_OPENAT_2(__openat_2)
DEFINE_OPENAT_2(__openat64_2)

#define DEFINE_CREAT(name)                                                    \
    SHIM_API int name(const char* path, mode_t mode) {                        \
        REAL(creat_fn, name);                                                 \
        if (decide(#name, -1, path, NULL, kMayBeInterrupted) < 0) return -1;  \
        return real_##name(path, mode);                                       \
    }
DEFINE_CREAT(creat)
DEFINE_CREAT(creat64)

#define DEFINE_FOPEN(name)                                                    \
    SHIM_API FILE* name(const char* path, const char* how) {                  \
        REAL(fopen_fn, name);                                                 \
        if (decide(#name, -1, path, NULL, kMayBeInterrupted) < 0) return NULL;\
        return real_##name(path, how);                                        \
    }
DEFINE_FOPEN(fopen)
DEFINE_FOPEN(fopen64)

#define DEFINE_MKSTEMP(name)                                                  \
    SHIM_API int name(char* pattern) {                                        \
        REAL(mkstemp_fn, name);                                               \
        if (decide(#name, -1, pattern, NULL, 0) < 0) return -1;               \
        return real_##name(pattern);                                          \
    }
DEFINE_MKSTEMP(mkstemp)
DEFINE_MKSTEMP(mkstemp64)

#define DEFINE_MKOSTEMP(name)                                                 \
    SHIM_API int name(char* pattern, int flags) {                             \
        REAL(mkostemp_fn, name);                                              \
        if (decide(#name, -1, pattern, NULL, 0) < 0) return -1;               \
        return real_##name(pattern, flags);                                   \
    }
DEFINE_MKOSTEMP(mkostemp)
DEFINE_MKOSTEMP(mkostemp64)

/* ---- reading (the input, and a finished temporary copied back) ---------- */

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);

// Decided on the descriptor, so a persistent fault reaches later reads from the same file system,
// but not pread, which has a name of its own.
SHIM_API ssize_t read(int fd, void* p, size_t n) {
    REAL(read_fn, read);
    if (decide("read", fd, NULL, NULL, kMayBeInterrupted) < 0) return -1;
    return real_read(fd, p, n);
}

// A positioned read differs from read only in its offset, which decide does not see; each macro
// use gives one wrapper counted under its own name.
#define DEFINE_PREAD(name)                                                    \
    SHIM_API ssize_t name(int fd, void* p, size_t n, off_t at) {              \
        REAL(pread_fn, name);                                                 \
        if (decide(#name, fd, NULL, NULL, kMayBeInterrupted) < 0) return -1;  \
        return real_##name(fd, p, n, at);                                     \
    }
DEFINE_PREAD(pread)
DEFINE_PREAD(pread64)

/* ---- writing, flushing, sizes, copies ------------------------------------ */

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef ssize_t (*writev_fn)(int, const struct iovec*, int);
typedef int (*fd_fn)(int);
typedef int (*ftruncate_fn)(int, off_t);
typedef ssize_t (*copy_file_range_fn)(int, off_t*, int, off_t*, size_t, unsigned);
typedef ssize_t (*sendfile_fn)(int, int, off_t*, size_t);

// Needs no lookup of its own, since raw_write holds the pointer to the real function. A failed
// write stores nothing: the real call is not made at all, so there are no partial writes.
SHIM_API ssize_t write(int fd, const void* p, size_t n) {
    if (decide("write", fd, NULL, NULL, kMayBeInterrupted) < 0) return -1;
    return raw_write(fd, p, n);
}

#define DEFINE_PWRITE(name)                                                   \
    SHIM_API ssize_t name(int fd, const void* p, size_t n, off_t at) {        \
        REAL(pwrite_fn, name);                                                \
        if (decide(#name, fd, NULL, NULL, kMayBeInterrupted) < 0) return -1;  \
        return real_##name(fd, p, n, at);                                     \
    }
DEFINE_PWRITE(pwrite)
DEFINE_PWRITE(pwrite64)

SHIM_API ssize_t writev(int fd, const struct iovec* v, int n) {
    REAL(writev_fn, writev);
    // Counts as one call, however many buffers the vector has.
    if (decide("writev", fd, NULL, NULL, kMayBeInterrupted) < 0) return -1;
    return real_writev(fd, v, n);
}

// For calls whose one argument is a descriptor. `traits` is a parameter because fsync and
// fdatasync may be cut short by a signal, while syncfs is not treated so.
#define DEFINE_FD_CALL(name, traits)                                          \
    SHIM_API int name(int fd) {                                               \
        REAL(fd_fn, name);                                                    \
        if (decide(#name, fd, NULL, NULL, traits) < 0) return -1;             \
        return real_##name(fd);                                               \
    }
DEFINE_FD_CALL(fsync, kMayBeInterrupted)
DEFINE_FD_CALL(fdatasync, kMayBeInterrupted)
DEFINE_FD_CALL(syncfs, 0)

SHIM_API int close(int fd) {
    REAL(fd_fn, close);
    if (decide("close", fd, NULL, NULL, 0) < 0) {
        // The real close below may change errno, so the injected error is saved first and put back
        // afterwards. The descriptor is gone in either case: a caller that closes it again after
        // the error would meet EBADF or hit a descriptor opened since.
        const int reason = errno;
        real_close(fd);
        errno = reason;
        return -1;
    }
    return real_close(fd);
}

// A failure leaves the file's size as it was, since the real call is skipped.
#define DEFINE_FTRUNCATE(name)                                                \
    SHIM_API int name(int fd, off_t size) {                                   \
        REAL(ftruncate_fn, name);                                             \
        if (decide(#name, fd, NULL, NULL, 0) < 0) return -1;                  \
        return real_##name(fd, size);                                         \
    }
DEFINE_FTRUNCATE(ftruncate)
DEFINE_FTRUNCATE(ftruncate64)

typedef int (*truncate_fn)(const char*, off_t);
SHIM_API int truncate(const char* path, off_t size) {
    REAL(truncate_fn, truncate);
    // Works on a path, so unlike ftruncate its fault cannot persist.
    if (decide("truncate", -1, path, NULL, 0) < 0) return -1;
    return real_truncate(path, size);
}

SHIM_API ssize_t copy_file_range(int in, off_t* in_at, int out, off_t* out_at, size_t n, unsigned flags) {
    REAL(copy_file_range_fn, copy_file_range);
    // Decided on the output descriptor: the trace shows the file being written, and a persistent
    // fault follows the file system that receives the data.
    if (decide("copy_file_range", out, NULL, NULL, kMayBeInterrupted) < 0) return -1;
    return real_copy_file_range(in, in_at, out, out_at, n, flags);
}

// The output comes first among the arguments, the reverse of copy_file_range, and is again the
// descriptor decide is given.
#define DEFINE_SENDFILE(name)                                                 \
    SHIM_API ssize_t name(int out, int in, off_t* at, size_t n) {             \
        REAL(sendfile_fn, name);                                              \
        if (decide(#name, out, NULL, NULL, kMayBeInterrupted) < 0) return -1; \
        return real_##name(out, in, at, n);                                   \
    }
DEFINE_SENDFILE(sendfile)
DEFINE_SENDFILE(sendfile64)

/* ---- names: rename, link, unlink ----------------------------------------- */

typedef int (*path2_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);
typedef int (*linkat_fn)(int, const char*, int, const char*, int);
typedef int (*path_fn)(const char*);
typedef int (*unlinkat_fn)(int, const char*, int);

// Both names go to decide, so either one can meet the start or the stop path, and the trace shows
// them in the order from, to. On a failure neither name has changed.
#define DEFINE_PATH2(name)                                                    \
    SHIM_API int name(const char* from, const char* to) {                     \
        REAL(path2_fn, name);                                                 \
        if (decide(#name, -1, from, to, 0) < 0) return -1;                    \
        return real_##name(from, to);                                         \
    }
DEFINE_PATH2(rename)
DEFINE_PATH2(link)

SHIM_API int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    REAL(renameat_fn, renameat);
    // The directory descriptors are not passed on: the trace shows the names as the caller gave
    // them, and with -1 as the descriptor the fault does not persist.
    if (decide("renameat", -1, from, to, 0) < 0) return -1;
    return real_renameat(from_dir, from, to_dir, to);
}

SHIM_API int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    REAL(renameat2_fn, renameat2);
    // Has the same name here as in counted_syscall, so a program that reaches it through syscall
    // is counted alike.
    if (decide("renameat2", -1, from, to, 0) < 0) return -1;
    return real_renameat2(from_dir, from, to_dir, to, flags);
}

SHIM_API int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    REAL(linkat_fn, linkat);
    if (decide("linkat", -1, from, to, 0) < 0) return -1;
    return real_linkat(from_dir, from, to_dir, to, flags);
}

// A failed removal leaves the file in place, so a caller's clean-up can be tested with the
// leftover still there.
#define DEFINE_PATH(name)                                                     \
    SHIM_API int name(const char* path) {                                     \
        REAL(path_fn, name);                                                  \
        if (decide(#name, -1, path, NULL, 0) < 0) return -1;                  \
        return real_##name(path);                                             \
    }
DEFINE_PATH(unlink)
DEFINE_PATH(remove)

SHIM_API int unlinkat(int dir, const char* path, int flags) {
    REAL(unlinkat_fn, unlinkat);
    // Also covers removing directories, which unlinkat does when its flags ask for it; decide does
    // not tell the two apart.
    if (decide("unlinkat", -1, path, NULL, 0) < 0) return -1;
    return real_unlinkat(dir, path, flags);
}

/* ---- modes and owners ---------------------------------------------------- */

typedef int (*fchmod_fn)(int, mode_t);
typedef int (*fchown_fn)(int, uid_t, gid_t);
typedef int (*chmod_fn)(const char*, mode_t);
typedef int (*chown_fn)(const char*, uid_t, gid_t);
typedef int (*fchmodat_fn)(int, const char*, mode_t, int);
typedef int (*fchownat_fn)(int, const char*, uid_t, gid_t, int);

SHIM_API int fchmod(int fd, mode_t mode) {
    REAL(fchmod_fn, fchmod);
    // On a descriptor, so it can persist; chmod and fchmodat below work on paths and fail once.
    if (decide("fchmod", fd, NULL, NULL, 0) < 0) return -1;
    return real_fchmod(fd, mode);
}

SHIM_API int fchown(int fd, uid_t user, gid_t group) {
    REAL(fchown_fn, fchown);
    if (decide("fchown", fd, NULL, NULL, 0) < 0) return -1;
    return real_fchown(fd, user, group);
}

SHIM_API int chmod(const char* path, mode_t mode) {
    REAL(chmod_fn, chmod);
    if (decide("chmod", -1, path, NULL, 0) < 0) return -1;
    return real_chmod(path, mode);
}

// chown follows a symbolic link and lchown changes the link itself; they are counted under
// separate names.
#define DEFINE_CHOWN(name)                                                    \
    SHIM_API int name(const char* path, uid_t user, gid_t group) {            \
        REAL(chown_fn, name);                                                 \
        if (decide(#name, -1, path, NULL, 0) < 0) return -1;                  \
        return real_##name(path, user, group);                                \
    }
DEFINE_CHOWN(chown)
DEFINE_CHOWN(lchown)

SHIM_API int fchmodat(int dir, const char* path, mode_t mode, int flags) {
    REAL(fchmodat_fn, fchmodat);
    if (decide("fchmodat", -1, path, NULL, 0) < 0) return -1;
    return real_fchmodat(dir, path, mode, flags);
}

SHIM_API int fchownat(int dir, const char* path, uid_t user, gid_t group, int flags) {
    REAL(fchownat_fn, fchownat);
    if (decide("fchownat", -1, path, NULL, 0) < 0) return -1;
    return real_fchownat(dir, path, user, group, flags);
}

/* ---- extended attributes ------------------------------------------------- */

typedef ssize_t (*flistxattr_fn)(int, char*, size_t);
typedef ssize_t (*listxattr_fn)(const char*, char*, size_t);
typedef ssize_t (*fgetxattr_fn)(int, const char*, void*, size_t);
typedef ssize_t (*getxattr_fn)(const char*, const char*, void*, size_t);
typedef int (*fsetxattr_fn)(int, const char*, const void*, size_t, int);
typedef int (*setxattr_fn)(const char*, const char*, const void*, size_t, int);
typedef int (*fremovexattr_fn)(int, const char*);

SHIM_API ssize_t flistxattr(int fd, char* list, size_t n) {
    REAL(flistxattr_fn, flistxattr);
    // A size query with n = 0 and the read of the list that usually follows are two calls with two
    // numbers, so each can be failed alone.
    if (decide("flistxattr", fd, NULL, NULL, 0) < 0) return -1;
    return real_flistxattr(fd, list, n);
}

#define DEFINE_LISTXATTR(name)                                                \
    SHIM_API ssize_t name(const char* path, char* list, size_t n) {           \
        REAL(listxattr_fn, name);                                             \
        if (decide(#name, -1, path, NULL, 0) < 0) return -1;                  \
        return real_##name(path, list, n);                                    \
    }
DEFINE_LISTXATTR(listxattr)
DEFINE_LISTXATTR(llistxattr)

SHIM_API ssize_t fgetxattr(int fd, const char* key, void* value, size_t n) {
    REAL(fgetxattr_fn, fgetxattr);
    // The attribute's name fills the `path` slot beside a valid descriptor, so the trace can show
    // it. The start and stop paths are compared with it too.
    if (decide("fgetxattr", fd, key, NULL, 0) < 0) return -1;
    return real_fgetxattr(fd, key, value, n);
}

// Here the file takes the `path` slot and the attribute's name moves to `path2`.
#define DEFINE_GETXATTR(name)                                                 \
    SHIM_API ssize_t name(const char* path, const char* key, void* value, size_t n) { \
        REAL(getxattr_fn, name);                                              \
        if (decide(#name, -1, path, key, 0) < 0) return -1;                   \
        return real_##name(path, key, value, n);                              \
    }
DEFINE_GETXATTR(getxattr)
DEFINE_GETXATTR(lgetxattr)

SHIM_API int fsetxattr(int fd, const char* key, const void* value, size_t n, int flags) {
    REAL(fsetxattr_fn, fsetxattr);
    // The descriptor lets a fault persist, as for a file system that refuses every attribute: with
    // ENOTSUP, later fsetxattr calls there fail as well, while fgetxattr still works.
    if (decide("fsetxattr", fd, key, NULL, 0) < 0) return -1;
    return real_fsetxattr(fd, key, value, n, flags);
}

#define DEFINE_SETXATTR(name)                                                 \
    SHIM_API int name(const char* path, const char* key, const void* value, size_t n, int flags) { \
        REAL(setxattr_fn, name);                                              \
        if (decide(#name, -1, path, key, 0) < 0) return -1;                   \
        return real_##name(path, key, value, n, flags);                       \
    }
DEFINE_SETXATTR(setxattr)
DEFINE_SETXATTR(lsetxattr)

SHIM_API int fremovexattr(int fd, const char* key) {
    REAL(fremovexattr_fn, fremovexattr);
    if (decide("fremovexattr", fd, key, NULL, 0) < 0) return -1;
    return real_fremovexattr(fd, key);
}

/* ---- the queries that choose a way --------------------------------------- */

typedef int (*statx_fn)(int, const char*, int, unsigned, struct statx*);
typedef int (*access_fn)(const char*, int);
typedef int (*faccessat_fn)(int, const char*, int, int);
typedef ssize_t (*readlinkat_fn)(int, const char*, char*, size_t);
typedef char* (*realpath_fn)(const char*, char*);

// Pastes a pointer type for each name, since the plain and the 64 variants fill different
// structures. On a failure `info` is left untouched, so a caller must not read it.
#define DEFINE_STAT(name, info_type)                                          \
    SHIM_API int name(const char* path, info_type* info) {                    \
        typedef int (*name##_fn)(const char*, info_type*);                    \
        REAL(name##_fn, name);                                                \
        if (decide(#name, -1, path, NULL, 0) < 0) return -1;                  \
        return real_##name(path, info);                                       \
    }
DEFINE_STAT(stat, struct stat)
DEFINE_STAT(lstat, struct stat)
DEFINE_STAT(stat64, struct stat64)
DEFINE_STAT(lstat64, struct stat64)

#define DEFINE_FSTAT(name, info_type)                                         \
    SHIM_API int name(int fd, info_type* info) {                              \
        typedef int (*name##_fn)(int, info_type*);                            \
        REAL(name##_fn, name);                                                \
        if (decide(#name, fd, NULL, NULL, 0) < 0) return -1;                  \
        return real_##name(fd, info);                                         \
    }
DEFINE_FSTAT(fstat, struct stat)
DEFINE_FSTAT(fstat64, struct stat64)

#define DEFINE_FSTATAT(name, info_type)                                       \
    SHIM_API int name(int dir, const char* path, info_type* info, int flags) { \
        typedef int (*name##_fn)(int, const char*, info_type*, int);          \
        REAL(name##_fn, name);                                                \
        if (decide(#name, dir >= 0 && !*path ? dir : -1, path, NULL, 0) < 0) return -1; \
        return real_##name(dir, path, info, flags);                           \
    }
DEFINE_FSTATAT(fstatat, struct stat)
DEFINE_FSTATAT(fstatat64, struct stat64)

SHIM_API int statx(int dir, const char* path, int flags, unsigned mask, struct statx* info) {
    REAL(statx_fn, statx);
    if (decide("statx", -1, path, NULL, 0) < 0) return -1;
    return real_statx(dir, path, flags, mask, info);
}

SHIM_API int access(const char* path, int how) {
    REAL(access_fn, access);
    // A failure looks to the caller like a negative answer, with the injected errno as the reason,
    // so it can steer the program down another path.
    if (decide("access", -1, path, NULL, 0) < 0) return -1;
    return real_access(path, how);
}

SHIM_API int faccessat(int dir, const char* path, int how, int flags) {
    REAL(faccessat_fn, faccessat);
    if (decide("faccessat", -1, path, NULL, 0) < 0) return -1;
    return real_faccessat(dir, path, how, flags);
}

SHIM_API ssize_t readlink(const char* path, char* target, size_t n) {
    REAL(readlink_fn, readlink);
    // put_fd uses the real function through a pointer of its own, so reading a descriptor's path
    // for the trace does not come through here.
    if (decide("readlink", -1, path, NULL, 0) < 0) return -1;
    return real_readlink(path, target, n);
}

SHIM_API ssize_t readlinkat(int dir, const char* path, char* target, size_t n) {
    REAL(readlinkat_fn, readlinkat);
    if (decide("readlinkat", -1, path, NULL, 0) < 0) return -1;
    return real_readlinkat(dir, path, target, n);
}

SHIM_API char* realpath(const char* path, char* resolved) {
    REAL(realpath_fn, realpath);
    // Reports failure by a null pointer and not -1; errno is set by decide as for the others, and
    // `resolved` is not written.
    if (decide("realpath", -1, path, NULL, 0) < 0) return NULL;
    return real_realpath(path, resolved);
}

/* ---- raw system calls ---------------------------------------------------- */

typedef long (*syscall_fn)(long, ...);

/* The file calls a program may make without a C library wrapper; every
 * other number passes through uncounted (threads' futexes among them). */
static const char* counted_syscall(long number, int* traits) {
    *traits = 0;
    // The names equal those of the wrappers where there is one, so an fsync made either way shares
    // one entry in VELMORA_FAULT_CALLS and one persistent fault; decide compares names by content
    // for that. Numbers that older system headers may lack stand inside #ifdef.
    switch (number) {
#ifdef SYS_renameat2
        case SYS_renameat2: return "renameat2";
#endif
#ifdef SYS_openat2
        case SYS_openat2: *traits = kMayBeInterrupted; return "openat2";
#endif
#ifdef SYS_copy_file_range
        case SYS_copy_file_range: *traits = kMayBeInterrupted; return "copy_file_range";
#endif
        case SYS_linkat: return "linkat";
        case SYS_unlinkat: return "unlinkat";
        case SYS_renameat: return "renameat";
        case SYS_fsync: *traits = kMayBeInterrupted; return "fsync";
        case SYS_fdatasync: *traits = kMayBeInterrupted; return "fdatasync";
        case SYS_fsetxattr: return "fsetxattr";
        case SYS_fchown: return "fchown";
        case SYS_fchmod: return "fchmod";
#ifdef SYS_statx
        case SYS_statx: return "statx";
#endif
        // NULL tells syscall to skip decide altogether.
        default: return NULL;
    }
}

SHIM_API long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    // A Linux system call takes at most six arguments. They are collected before the number is
    // looked at, because the real syscall gets all of them whatever the call is.
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
    REAL(syscall_fn, syscall);
    int traits;
    const char* name = counted_syscall(number, &traits);
    if (name) {
        // The paths are the second argument of the *at calls.
        const int has_path = number != SYS_fsync && number != SYS_fdatasync && number != SYS_fsetxattr &&
                             number != SYS_fchown && number != SYS_fchmod
#ifdef SYS_copy_file_range
                             && number != SYS_copy_file_range
#endif
            ;
        // The first argument of these calls is a directory descriptor, so the path is a[1]. The
        // numbers excluded above have no path there: for fchmod, for instance, a[1] is the mode,
        // and reading it as a string would crash.
        const char* path = has_path ? (const char*)a[1] : NULL;
        // linkat and the renameat calls take directory, name, directory, name, so the second name
        // is a[3]. For the others a[3] is something else, such as the mask of statx, and must not
        // be used as a pointer.
        const char* path2 = number == SYS_linkat || number == SYS_renameat
#ifdef SYS_renameat2
                                    || number == SYS_renameat2
#endif
                                ? (const char*)a[3]
                                : NULL;
        // With a path the descriptor is given as -1, as in the wrappers of the *at calls. For
        // fsync, fdatasync, fsetxattr, fchown and fchmod the first argument is the file's own
        // descriptor, so persistent faults work for them here too. A failure returns -1 with errno
        // set, as the C library's syscall does.
        if (decide(name, has_path ? -1 : (int)a[0], path, path2, traits) < 0) return -1;
    }
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
