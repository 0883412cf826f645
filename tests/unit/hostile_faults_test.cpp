// Outputs and inputs that cannot be used: a read-only output file, an
// output path below a file, folders on either side, and one file as both
// input and output, in both directions.  (The JSON direction's folder,
// missing-input and /dev/full cases are in json_file_test.cpp.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

using Export = int32_t (*)(const char*, const char*);

struct Direction {
    const char* name;
    Export convert;
    const char* input;
    const char* output;  // what a good run leaves in the file
};

const Direction kDirections[] = {
    {"ConvertJson2XML", ConvertJson2XML, "[1]", nullptr},
    {"ConvertXML2Json", ConvertXML2Json, "<a>1</a>", "{\"a\":\"1\"}\r\n"},
};

constexpr int kCannotDropPrivileges = 77;

// The export's result when run by a user the file's permissions apply to.
// Root ignores them, so as root the call runs in a child process that has
// become the unprivileged user "nobody" first.
int run_as_unprivileged(const Direction& d, const std::string& in, const std::string& out) {
    if (::geteuid() != 0) return d.convert(in.c_str(), out.c_str());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kCannotDropPrivileges);
        ::_exit(d.convert(in.c_str(), out.c_str()));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(HostileFaults, ReadOnlyOutputKeepsItsContent) {
    for (const Direction& d : kDirections) {
        ScratchDir dir;
        const std::string folder = dir.file("");
        const std::string in = dir.file("in"), out = dir.file("out");
        write_file(in, d.input);
        write_file(out, "old content");
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(in.c_str(), 0644), 0);
        ASSERT_EQ(::chmod(out.c_str(), 0444), 0);
        const int result = run_as_unprivileged(d, in, out);
        if (result == kCannotDropPrivileges) GTEST_SKIP() << "running as root and cannot become nobody: not checkable";
        EXPECT_EQ(result, 0) << d.name;
        EXPECT_EQ(read_file(out), "old content") << d.name;
    }
}

TEST(HostileFaults, UnusablePaths) {
    for (const Direction& d : kDirections) {
        ScratchDir dir;
        const std::string in = dir.file("in"), file = dir.file("plain"), folder = dir.file("folder");
        write_file(in, d.input);
        write_file(file, "a file");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        struct Case {
            const char* what;
            std::string input, output;
        } cases[] = {
            {"output below a file", in, file + "/out"},
            {"output is a folder", in, folder},
            {"input is a folder", folder, dir.file("out")},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(d.convert(c.input.c_str(), c.output.c_str()), 0) << d.name << ": " << c.what;
            EXPECT_FALSE(file_exists(dir.file("out"))) << d.name << ": " << c.what;
        }
        EXPECT_EQ(read_file(file), "a file") << d.name;
        struct stat st;
        EXPECT_TRUE(::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << d.name;
    }
}

// The input is read whole before the output truncates it, so one path as
// both gives the converted text, as a second path would.
TEST(HostileFaults, SameFileBothWays) {
    for (const Direction& d : kDirections) {
        ScratchDir dir;
        const std::string both = dir.file("both"), in = dir.file("in"), out = dir.file("out");
        write_file(both, d.input);
        write_file(in, d.input);
        ASSERT_EQ(d.convert(in.c_str(), out.c_str()), 1) << d.name;
        if (d.output) {
            EXPECT_EQ(read_file(out), d.output) << d.name;
        }
        EXPECT_EQ(d.convert(both.c_str(), both.c_str()), 1) << d.name;
        EXPECT_EQ(read_file(both), read_file(out)) << d.name;
    }
}

}  // namespace
