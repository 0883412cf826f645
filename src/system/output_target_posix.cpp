// The output files on POSIX systems: the rules are output_target.h's.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "system/file_io.h"
#include "system/output_target.h"
#include "system/posix_calls.h"
#include "text/cancel_check.h"

namespace velmora {

namespace {

// One write call moves at most this much; the copy over an existing
// output goes by pieces of this size too.
constexpr size_t kMaxChunk = size_t{1} << 30;
constexpr size_t kCopyChunk = size_t{1} << 20;
// As many links as the kernel follows in one path.
constexpr int kMaxLinkHops = 40;
// A name taken by a file of an earlier run with the same tag and salt.
constexpr unsigned kAttempts = 16;

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A name that stands for one of the process's open descriptors, whatever
// it is open on: written directly, never replaced.
bool is_descriptor_link(const char* path) {
    if (std::strcmp(path, "/dev/stdout") == 0 || std::strcmp(path, "/dev/stderr") == 0 ||
        std::strcmp(path, "/dev/stdin") == 0 || starts_with(path, "/dev/fd/") || starts_with(path, "/proc/self/fd/") ||
        starts_with(path, "/proc/thread-self/fd/"))
        return true;
    if (!starts_with(path, "/proc/")) return false;
    const char* p = path + 6;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return starts_with(p, "/fd/");
}

bool is_stream(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

// The folder part of `path` with its final '/', or "" for the current one.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder as a path of its own ("." for the current one, "/" for the root).
std::string folder_path(const std::string& folder) {
    if (folder.empty()) return ".";
    if (folder.size() > 1) return folder.substr(0, folder.size() - 1);
    return folder;
}

size_t name_limit(const std::string& folder) {
    const long limit = ::pathconf(folder_path(folder).c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// Where two calls in one process could draw the same time, the object's
// address still tells them apart.
uint64_t temporary_salt(const void* self, unsigned attempt) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t salt = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    salt ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self)) << 16;
    return salt + attempt * 0x9e3779b97f4a7c15u;
}

// The kernel's rule for following a link in a sticky, world-writable
// folder (protected_symlinks): only its owner, or the folder's, may.
bool may_follow(const std::string& link, const struct stat& info) {
    struct stat folder;
    if (::stat(folder_path(folder_of(link)).c_str(), &folder) != 0) return true;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || info.st_uid == ::geteuid() || info.st_uid == folder.st_uid;
}

// Follows the links from `path`, which names one, to the path that
// does not exist.  False with errno set: a loop (ELOOP), a link this
// process may not follow (EACCES), or any other failure.
bool resolve_dangling(std::string& path) {
    for (int hop = 0;; ++hop) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
        // Something appeared there: placing the result will see it.
        if (!S_ISLNK(info.st_mode)) return true;
        if (hop == kMaxLinkHops) {
            errno = ELOOP;
            return false;
        }
        if (!may_follow(path, info)) {
            errno = EACCES;
            return false;
        }
        std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t got = ::readlink(path.c_str(), &target[0], target.size());
        if (got < 0) return false;
        if (static_cast<size_t>(got) >= target.size()) {  // grew meanwhile
            errno = ELOOP;
            return false;
        }
        target.resize(static_cast<size_t>(got));
        path = !target.empty() && target[0] == '/' ? target : folder_of(path) + target;
    }
}

// Puts `from` at `to` unless something is there: renameat2's
// RENAME_NOREPLACE, else a hard link and the old name's removal, else
// (a file system with neither) a plain rename.
int rename_no_replace(const char* from, const char* to) {
#if defined(SYS_renameat2)
    constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kNoReplace) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    return ::rename(from, to);
}

// fsync(2) where the rule wants it, again when a signal cuts it short,
// unless the caller's flag (when given) was set: then false with
// *cancelled set.
bool flush_fd(int fd, bool replacing, const int* cancel = nullptr, bool* cancelled = nullptr) {
    if (!flush_wanted(replacing)) return true;
    for (;;) {
        if (::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP) return true;  // file systems without it
        if (errno != EINTR) return false;
        if (cancel_requested(cancel)) {
            *cancelled = true;
            return false;
        }
    }
}

// The extended attributes a replacement keeps: the user's own, and the
// access ACL (its raw bytes, as the kernel keeps them).
bool kept_attribute(const char* name) {
    return std::strncmp(name, "user.", 5) == 0 || std::strcmp(name, "system.posix_acl_access") == 0;
}

// Copies the kept attributes of `from` onto `to`; false when one cannot
// be read or set.
bool copy_attributes(int from, int to) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == ENOSYS;  // none to keep
    if (size == 0) return true;
    std::unique_ptr<char[]> names(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!names) return false;
    size = ::flistxattr(from, names.get(), static_cast<size_t>(size));
    if (size < 0) return false;
    for (const char* name = names.get(); name < names.get() + size; name += std::strlen(name) + 1) {
        if (!kept_attribute(name)) continue;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) return false;
        std::unique_ptr<char[]> value(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
        if (!value) return false;
        const ssize_t got = ::fgetxattr(from, name, value.get(), static_cast<size_t>(length));
        if (got < 0 || ::fsetxattr(to, name, value.get(), static_cast<size_t>(got), 0) != 0) return false;
    }
    return true;
}

}  // namespace

void set_system_error(int code) { errno = code; }

OutputTarget::~OutputTarget() {
    const int saved = errno;
    if (handle_ >= 0 && owned_) close_fd(static_cast<int>(handle_));
    if (existing_ >= 0) close_fd(static_cast<int>(existing_));
    remove_temporary();
    errno = saved;
}

OutputStep OutputTarget::probe(const OutputRequest& request) {
    request_ = request;
    const char* path = request.path;
    if (request.dashes && std::strcmp(path, "-") == 0) {
        kind_ = Kind::Stream;
        return OutputStep::Ok;
    }
    const bool descriptor = is_descriptor_link(path);
    struct stat named;
    const bool named_exists = ::lstat(path, &named) == 0;
    // What the path names must be known: only its absence is no failure.
    if (!named_exists && errno != ENOENT && errno != ENOTDIR) {
        error_ = errno;
        return OutputStep::Failed;
    }
    if (request.no_clobber && named_exists && !descriptor && !is_stream(named.st_mode)) {
        existed_ = true;
        return OutputStep::Exists;
    }
    // Opened as a write in place would open it, without creating or
    // truncating anything; O_NONBLOCK only so that a FIFO without a
    // reader does not hold the call here.
    const int fd = open_retrying(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int reason = errno;
        struct stat reached;
        if (reason == ENXIO && ::stat(path, &reached) == 0 && S_ISFIFO(reached.st_mode)) {
            kind_ = Kind::Direct;
            return OutputStep::Ok;
        }
        if (reason == ENOENT) return probe_absent(named_exists && S_ISLNK(named.st_mode));
        error_ = reason;
        return OutputStep::Failed;
    }
    struct stat reached;
    if (::fstat(fd, &reached) != 0) {
        error_ = errno;
        close_fd(fd);
        return OutputStep::Failed;
    }
    if (S_ISFIFO(reached.st_mode)) {
        // A reader waits: closing this end would tell it the end of the
        // data, so this is the end the result goes to, blocking again.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
            error_ = errno;
            close_fd(fd);
            return OutputStep::Failed;
        }
        kind_ = Kind::Direct;
        handle_ = fd;
        owned_ = true;
        return OutputStep::Ok;
    }
    if (descriptor || !S_ISREG(reached.st_mode)) {
        close_fd(fd);
        kind_ = Kind::Direct;
        return OutputStep::Ok;
    }
    return take_existing(fd, path);
}

// `handle`: the existing regular output at `path`, open for writing.
OutputStep OutputTarget::take_existing(intptr_t handle, const char* path) {
    const int fd = static_cast<int>(handle);
    struct stat reached;
    if (::fstat(fd, &reached) != 0) {
        error_ = errno;
        close_fd(fd);
        return OutputStep::Failed;
    }
    kind_ = Kind::Existing;
    existing_ = handle;
    existed_ = true;
    owner_ = reached.st_uid;
    group_ = reached.st_gid;
    mode_ = static_cast<unsigned>(reached.st_mode & 07777);
    // The file the open reached, by its real path: its folder gets the
    // temporary.  Where that path names another file by now (a link
    // changed, a bind mount), the file is written over instead.
    target_ = path;
    if (char* real = ::realpath(path, nullptr)) {
        struct stat named;
        if (::stat(real, &named) == 0 && named.st_dev == reached.st_dev && named.st_ino == reached.st_ino)
            target_ = real;
        else
            copy_over_ = true;
        std::free(real);
    } else {
        copy_over_ = true;
    }
    // Every name of a file of several links sees the result.
    if (reached.st_nlink > 1) copy_over_ = true;
    return OutputStep::Ok;
}

// Nothing at the path, or a link to nothing: the path it would create.
OutputStep OutputTarget::probe_absent(bool named_is_link) {
    std::string place = request_.path;
    if (named_is_link && !resolve_dangling(place)) {
        error_ = errno;
        return OutputStep::Failed;
    }
    // The folder must take a new file: known now, before any work.
    const std::string folder = folder_path(folder_of(place));
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOSYS && errno != EINVAL) {
        error_ = errno;
        return OutputStep::Failed;
    }
    kind_ = Kind::Absent;
    target_ = place;
    return OutputStep::Ok;
}

bool OutputTarget::open_stream() {
    handle_ = STDOUT_FILENO;
    owned_ = false;
    return true;
}

bool OutputTarget::open_direct() {
    if (handle_ >= 0) return true;  // a FIFO a reader had open
    // Blocks on a FIFO until a reader comes, as a plain open would, unless
    // a signal comes with the caller's flag set.
    const int fd = open_retrying(request_.path, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0, request_.cancel,
                                 &cancelled_);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    handle_ = fd;
    owned_ = true;
    return true;
}

bool OutputTarget::temporary_folder(std::string& folder) {
    const char* tmp = std::getenv("TMPDIR");
    folder = tmp && *tmp ? tmp : P_tmpdir;
    if (folder.back() != '/') folder += '/';
    return true;
}

size_t OutputTarget::name_start(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool OutputTarget::make_temporary_in(const std::string& folder, const std::string& name, bool existing) {
    const std::string tag = request_.tag ? request_.tag : std::to_string(static_cast<unsigned long>(::getpid()));
    const size_t limit = name_limit(folder);
    // An absent output's file gets the permissions a plain create would
    // give; an existing one's is its owner's alone until it has the bits
    // of the file it replaces.
    const mode_t mode = existing ? 0600 : 0666;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        std::string path = replacement_path(folder, name.c_str(), tag, temporary_salt(this, attempt), limit);
        const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            handle_ = fd;
            owned_ = true;
            temporary_ = std::move(path);
            return true;
        }
        if (errno != EEXIST) break;
    }
    error_ = errno;
    return false;
}

bool OutputTarget::write(const char* p, size_t n) {
    const int fd = static_cast<int>(handle_);
    while (n) {
        const ssize_t put = ::write(fd, p, n > kMaxChunk ? kMaxChunk : n);
        if (put < 0) {
            if (errno == EINTR) {
                if (!cancel_requested(request_.cancel)) continue;
                cancelled_ = true;
            }
            error_ = errno;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
        written_ += static_cast<uint64_t>(put);
    }
    return true;
}

bool OutputTarget::close_handle() {
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (!owned_) return true;
    if (close_fd(fd)) return true;
    error_ = errno;
    return false;
}

OutputStep OutputTarget::place_absent(InputFile& input) {
    if (!flush_fd(static_cast<int>(handle_), false, request_.cancel, &cancelled_)) {
        error_ = errno;
        return cancelled_ ? OutputStep::Cancelled : OutputStep::Failed;
    }
    if (!close_handle()) return OutputStep::Failed;
    input.close();
    if (rename_no_replace(temporary_.c_str(), target_.c_str()) == 0) {
        temporary_.clear();
        return OutputStep::Ok;
    }
    if (errno != EEXIST) {
        error_ = errno;
        return OutputStep::Failed;
    }
    // A file appeared at the path while the result was made.
    existed_ = true;
    if (request_.no_clobber) return OutputStep::Exists;
    const int fd = open_retrying(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    struct stat reached;
    if (fd < 0 || ::fstat(fd, &reached) != 0 || !S_ISREG(reached.st_mode)) {
        error_ = fd < 0 ? errno : EEXIST;
        if (fd >= 0) close_fd(fd);
        return OutputStep::Failed;
    }
    const std::string place = target_;
    const OutputStep taken = take_existing(fd, place.c_str());
    if (taken != OutputStep::Ok) return taken;
    // The complete temporary, made for an absent output, serves as it is.
    const int again = open_retrying(temporary_.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (again < 0) {
        error_ = errno;
        return OutputStep::Failed;
    }
    handle_ = again;
    owned_ = true;
    return replace_existing(input);
}

OutputStep OutputTarget::replace_existing(InputFile& input) {
    const int fd = static_cast<int>(handle_);
    const int existing = static_cast<int>(existing_);
    if (!copy_over_) {
        // The replacement is the file it replaces in all but its bytes,
        // or it is written over that file instead.
        struct stat made;
        if (::fstat(fd, &made) != 0 ||
            ((made.st_uid != owner_ || made.st_gid != group_) &&
             ::fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0) ||
            ::fchmod(fd, static_cast<mode_t>(mode_)) != 0 || !copy_attributes(existing, fd))
            copy_over_ = true;
    }
    if (!flush_fd(fd, true, request_.cancel, &cancelled_)) {
        error_ = errno;
        return cancelled_ ? OutputStep::Cancelled : OutputStep::Failed;
    }
    if (!copy_over_) {
        if (!close_handle()) return OutputStep::Failed;
        input.close();
        if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
            temporary_.clear();
            return OutputStep::Ok;
        }
        // A mount point (a bind-mounted file) cannot be renamed over.
        if (errno != EBUSY && errno != EXDEV) {
            error_ = errno;
            return OutputStep::Failed;
        }
        copy_over_ = true;
        const int again = open_retrying(temporary_.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (again < 0) {
            error_ = errno;
            return OutputStep::Failed;
        }
        handle_ = again;
        owned_ = true;
    }
    input.close();
    return copy_over();
}

// The whole result is in the temporary: its bytes go over the existing
// output from its start, which is then cut to their length.  No cancel
// flag stops this once it began.
OutputStep OutputTarget::copy_over() {
    const int from = static_cast<int>(handle_);
    const int to = static_cast<int>(existing_);
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kCopyChunk]);
    if (!chunk) {
        error_ = ENOMEM;
        return OutputStep::Failed;
    }
    bool touched = false;  // once true, the old bytes are gone
    const auto fail = [&] {
        error_ = errno;
        if (touched) keep_temporary();
        return OutputStep::Failed;
    };
    for (uint64_t at = 0; at < written_;) {
        const uint64_t left = written_ - at;
        const size_t want = left < kCopyChunk ? static_cast<size_t>(left) : kCopyChunk;
        ssize_t got;
        do {
            got = ::pread(from, chunk.get(), want, static_cast<off_t>(at));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            if (got == 0) errno = EIO;  // the temporary shrank
            return fail();
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::pwrite(to, chunk.get() + done, static_cast<size_t>(got - done), static_cast<off_t>(at) + done);
            if (put < 0) {
                if (errno == EINTR) continue;
                return fail();
            }
            touched = true;
            done += put;
        }
        at += static_cast<uint64_t>(got);
    }
    touched = true;
    int cut;
    do {
        cut = ::ftruncate(to, static_cast<off_t>(written_));
    } while (cut != 0 && errno == EINTR);
    if (cut != 0) return fail();
    if (!flush_fd(to, true)) return fail();
    existing_ = -1;
    if (!close_fd(to)) return fail();
    return OutputStep::Ok;
}

void OutputTarget::remove_temporary() {
    if (temporary_.empty()) return;
    const int saved = errno;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = saved;
}

}  // namespace velmora
