// One file as both input and output: the result replaces the file only once
// it is complete, so that a write that fails part-way leaves the input as it
// was; files of several links and folders that take no new file are
// written over once the result is whole.  And
// the system's reason a file call leaves in errno.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/file_cases.h"
#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

using Direction = FileDirection;
std::vector<Direction> directions(int n) { return file_directions(n); }
struct stat stat_of(const std::string& path) { return lstat_of(path); }

TEST(SameFile, FailedWriteLeavesTheInput) {
    // A few kilobytes of result against a limit of 1 KiB on file sizes:
    // written in place, the file would be cut to 1 KiB.
    constexpr rlim_t kLimit = 1024;
    for (const Direction& d : directions(2000)) {
        ASSERT_GT(d.expected.size(), 4 * kLimit) << d.name;
        ScratchDir dir;
        const std::string path = dir.file("both");
        write_file(path, d.input);
        const auto limited = [] {
            const struct rlimit limit = {kLimit, kLimit};
            return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        };
        const Outcome o = in_child(limited, [&] { return d.convert(path.c_str(), path.c_str()); });
        ASSERT_NE(o.status, -1) << d.name << ": the child could not run";
        EXPECT_EQ(o.status, VELMORA_ERROR_OUTPUT) << d.name;
        EXPECT_EQ(o.error, EFBIG) << d.name;
        EXPECT_TRUE(read_file(path) == d.input) << d.name << ": the input is intact";
        EXPECT_EQ(names_in(dir.file("")), std::vector<std::string>{"both"}) << d.name << ": no temporary file is left";
    }
}

TEST(SameFile, ResultReplacesTheFileAndKeepsItsModeAndOwner) {
    const bool root = ::geteuid() == 0;
    for (const Direction& d : directions(300)) {
        ScratchDir dir;
        const std::string path = dir.file("both");
        write_file(path, d.input);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        // Root's new file is root's: the replaced file's owner must be given to it.
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        const struct stat before = stat_of(path);
        ASSERT_EQ(d.convert(path.c_str(), path.c_str()), VELMORA_OK) << d.name;
        EXPECT_TRUE(read_file(path) == d.expected) << d.name;
        const struct stat after = stat_of(path);
        EXPECT_NE(after.st_ino, before.st_ino) << d.name << ": replaced, not rewritten in place";
        EXPECT_EQ(after.st_mode & 07777, 0640u) << d.name;
        EXPECT_EQ(after.st_uid, before.st_uid) << d.name;
        EXPECT_EQ(after.st_gid, before.st_gid) << d.name;
        EXPECT_EQ(names_in(dir.file("")), std::vector<std::string>{"both"}) << d.name;
    }
}

// The temporary file is named after the file while the folder takes so
// long a name, ".NAME.velmora-PID-SALT.tmp" (SALT: 16 hex digits), and
// ".velmora-PID-SALT.tmp" past that: a name one byte too long could not be
// made, and the file would be written in place.  Crossed at the last name
// length the long form fits, and up to the folder's limit.
TEST(SameFile, TemporaryNameAtTheNameLimit) {
    const Direction d = directions(3)[1];
    ScratchDir dir;
    const long limit = ::pathconf(dir.file("").c_str(), _PC_NAME_MAX);
    if (limit <= 64 || limit > 4096) GTEST_SKIP() << "the folder tells no usable name limit";
    const long suffix = static_cast<long>(std::string(".velmora-").size() + std::to_string(::getpid()).size() +
                                          std::string("-0123456789abcdef.tmp").size());
    const long longest = limit - 1 - suffix;  // "." + name + suffix == limit
    for (const long length : {longest - 1, longest, longest + 1, limit - 1, limit}) {
        const std::string path = dir.file(std::string(static_cast<size_t>(length), 'n'));
        write_file(path, d.input);
        const ino_t before = stat_of(path).st_ino;
        ASSERT_EQ(d.convert(path.c_str(), path.c_str()), VELMORA_OK) << length;
        EXPECT_EQ(read_file(path), d.expected) << length;
        EXPECT_NE(stat_of(path).st_ino, before) << length << ": replaced";
        EXPECT_EQ(names_in(dir.file("")).size(), 1u) << length;
        ::unlink(path.c_str());
    }
}

// A file of two links is written over once the result is whole (both
// names then see it, on the same inode); the file a symbolic link
// reaches is replaced, and the link stays a link.
TEST(SameFile, LinksKeepTheirShape) {
    for (const Direction& d : directions(3)) {
        ScratchDir dir;
        const std::string first = dir.file("first"), second = dir.file("second");
        const std::string target = dir.file("target"), link = dir.file("link");
        write_file(first, d.input);
        ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
        const ino_t linked = stat_of(first).st_ino;
        ASSERT_EQ(d.convert(first.c_str(), first.c_str()), VELMORA_OK) << d.name;
        EXPECT_EQ(stat_of(first).st_ino, linked) << d.name;
        EXPECT_EQ(stat_of(second).st_nlink, 2u) << d.name;
        EXPECT_EQ(read_file(second), d.expected) << d.name;

        write_file(target, d.input);
        ASSERT_EQ(::symlink("target", link.c_str()), 0);
        const ino_t pointed = stat_of(target).st_ino;
        ASSERT_EQ(d.convert(link.c_str(), link.c_str()), VELMORA_OK) << d.name;
        EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode)) << d.name;
        EXPECT_NE(stat_of(target).st_ino, pointed) << d.name << ": replaced, not written in place";
        EXPECT_EQ(read_file(target), d.expected) << d.name;
        EXPECT_EQ(names_in(dir.file("")).size(), 4u) << d.name;
    }
}

// A folder that takes no new file: the whole result, made in the temporary
// folder, is written over the file, which keeps its inode.  A file
// its user may not write is refused, with the reason, and left as it was.
TEST(SameFile, UnwritableFolderAndFile) {
    if (::geteuid() != 0 && ::geteuid() != kNobody)
        GTEST_SKIP() << "needs root, to give the files to nobody and run as nobody";
    for (const Direction& d : directions(3)) {
        ScratchDir dir;
        const std::string folder = dir.file(""), shut = dir.file("shut"), open = dir.file("open");
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(shut.c_str(), 0755), 0);  // root's: nobody may not add to it
        ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
        ASSERT_EQ(::chown(open.c_str(), kNobody, kNobody), 0);
        const std::string in_shut = shut + "/both", read_only = open + "/both";
        write_file(in_shut, d.input);
        write_file(read_only, d.input);
        ASSERT_EQ(::chown(in_shut.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(read_only.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
        const ino_t before = stat_of(in_shut).st_ino;

        const Outcome written = in_child(become_nobody, [&] { return d.convert(in_shut.c_str(), in_shut.c_str()); });
        ASSERT_NE(written.status, -1) << d.name << ": cannot run as nobody";
        EXPECT_EQ(written.status, VELMORA_OK) << d.name;
        EXPECT_EQ(read_file(in_shut), d.expected) << d.name;
        EXPECT_EQ(stat_of(in_shut).st_ino, before) << d.name << ": written over";
        EXPECT_EQ(names_in(shut), std::vector<std::string>{"both"}) << d.name;

        const Outcome refused = in_child(become_nobody, [&] { return d.convert(read_only.c_str(), read_only.c_str()); });
        EXPECT_EQ(refused.status, VELMORA_ERROR_OUTPUT) << d.name;
        EXPECT_EQ(refused.error, EACCES) << d.name;
        EXPECT_EQ(read_file(read_only), d.input) << d.name;
        EXPECT_EQ(stat_of(read_only).st_mode & 07777, 0444u) << d.name;
        EXPECT_EQ(names_in(open), std::vector<std::string>{"both"}) << d.name;
    }
}

// errno after a failed file call is the system's reason for it, whatever
// it held before.
TEST(FileErrors, ErrnoTellsTheReason) {
    ScratchDir dir;
    const std::string json = dir.file("in.json"), xml = dir.file("in.xml"), file = dir.file("plain");
    write_file(json, "[1]");
    write_file(xml, "<a>1</a>");
    write_file(file, "x");
    const std::string missing = dir.file("missing"), folder = dir.file("");
    struct Case {
        const char* what;
        std::string input, output;
        velmora_status status;
        int error;
    } cases[] = {
        {"missing input", missing, dir.file("out"), VELMORA_ERROR_INPUT, ENOENT},
        {"input below a file", file + "/in", dir.file("out"), VELMORA_ERROR_INPUT, ENOTDIR},
        {"input is a folder", folder, dir.file("out"), VELMORA_ERROR_INPUT, EISDIR},
        {"output in a missing folder", "", dir.file("no/such/out"), VELMORA_ERROR_OUTPUT, ENOENT},
        {"output below a file", "", file + "/out", VELMORA_ERROR_OUTPUT, ENOTDIR},
        {"output is a folder", "", folder, VELMORA_ERROR_OUTPUT, EISDIR},
        {"a full device", "", "/dev/full", VELMORA_ERROR_OUTPUT, ENOSPC},
    };
    const bool full_device = file_exists("/dev/full");
    for (const Case& c : cases) {
        if (c.output == "/dev/full" && !full_device) continue;
        for (const bool from_json : {true, false}) {
            const std::string input = c.input.empty() ? (from_json ? json : xml) : c.input;
            errno = EBADMSG;
            const velmora_status status = from_json ? velmora_json2xml_file(input.c_str(), c.output.c_str())
                                                    : velmora_xml2json_file(input.c_str(), c.output.c_str(), nullptr);
            const int error = errno;
            EXPECT_EQ(status, c.status) << c.what << (from_json ? " (JSON)" : " (XML)");
            EXPECT_EQ(error, c.error) << c.what << (from_json ? " (JSON)" : " (XML)") << ": " << std::strerror(error);
        }
    }
    EXPECT_FALSE(file_exists(dir.file("out")));
}

}  // namespace
