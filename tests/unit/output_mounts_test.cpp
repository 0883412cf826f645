// Outputs on mounts, made in a private mount namespace of a child process
// (skipped where the process may not make one): a bind-mounted file, which
// no rename can replace, and a file system too small for the result, where
// a copy over the output fails part-way and keeps its temporary.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "support/file_cases.h"
#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

// What a child found wrong, sent back to the test as text.
class Findings {
public:
    template <class T, class U>
    void equal(const T& got, const U& want, const std::string& what) {
        if (!(got == want)) {
            std::ostringstream s;
            s << what << ": got " << got << ", want " << want << "\n";
            text_ += s.str();
        }
    }
    void check(bool ok, const std::string& what) {
        if (!ok) text_ += what + "\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Runs `body` in a child process with a mount namespace of its own; its
// findings come back, or "SKIP: " and why it could not run.
std::string in_mount_namespace(const std::function<std::string()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return "cannot make a pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            result = std::string("SKIP: no mount namespace: ") + std::strerror(errno);
        else
            result = body();
        if (::write(channel[1], result.data(), result.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(channel[0], chunk, sizeof chunk)) > 0) result.append(chunk, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child did not finish";
    return result;
}

void expect_clean(const std::string& findings) {
    if (findings.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << findings.substr(6);
    EXPECT_EQ(findings, "");
}

std::string temporaries(const std::string& folder) {
    std::string found;
    for (const std::string& name : names_in(folder))
        if (name.find(".velmora-") != std::string::npos) found += folder + "/" + name + " ";
    return found;
}

// A bind-mounted file cannot be renamed over (EBUSY): it is written over,
// once the whole result is in its temporary, and both names show it.
TEST(OutputMounts, BindMountedFileIsWrittenOver) {
    for (const FileDirection& d : file_directions(300)) {
        SCOPED_TRACE(d.name);
        ScratchDir dir;
        const std::string in = dir.file("in"), real = dir.file("real"), mounted = dir.file("mounted");
        write_file(in, d.input);
        write_file(real, "old bytes\n");
        write_file(mounted, "");
        expect_clean(in_mount_namespace([&] {
            Findings f;
            if (::mount(real.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return std::string("SKIP: cannot bind-mount a file: ") + std::strerror(errno);
            errno = 0;
            f.equal(static_cast<int>(d.convert(in.c_str(), mounted.c_str())), static_cast<int>(VELMORA_OK), "status");
            f.check(read_file(mounted) == d.expected, "the mounted name shows the result");
            f.check(read_file(real) == d.expected, "the file mounted holds it");
            f.equal(temporaries(dir.file("")), std::string(), "temporaries left");
            ::umount(mounted.c_str());
            return f.text();
        }));
    }
}

// A copy over the output that fails part-way (a full file system) cannot
// give the old bytes back: the call fails with the reason and keeps its
// temporary, which holds the whole result, naming it in the report.  The
// output's folder takes no new file, so the temporary is in TMPDIR.
TEST(OutputMounts, FailedCopyKeepsTheTemporary) {
    if (!can_become_nobody()) GTEST_SKIP() << "needs root, to run as nobody";
    constexpr int kValues = 40000;  // about a megabyte of result
    using Ex = velmora_status (*)(const char*, const char*, const velmora_options*, velmora_report*);
    const struct {
        const char* name;
        Ex call;
        std::string input, expected;
    } directions[] = {{"velmora_json2xml_file_ex", velmora_json2xml_file_ex, json_of(kValues), jsonx_of(kValues)},
                      {"velmora_xml2json_file_ex", velmora_xml2json_file_ex, xml_of(kValues), compact_of(kValues)}};
    for (const auto& d : directions) {
        SCOPED_TRACE(d.name);
        ScratchDir dir;
        const std::string in = dir.file("in"), small = dir.file("small"), tmp = dir.file("tmp");
        const std::string out = small + "/out";
        write_file(in, d.input);
        ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
        ASSERT_EQ(::chown(tmp.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(dir.file("").c_str(), 0755), 0);
        expect_clean(in_mount_namespace([&] {
            Findings f;
            if (::mount("none", small.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
                return std::string("SKIP: cannot mount a tmpfs: ") + std::strerror(errno);
            write_file(out, "old bytes\n");
            if (::chown(out.c_str(), kNobody, kNobody) != 0 || ::setenv("TMPDIR", tmp.c_str(), 1) != 0 ||
                !become_nobody())
                return std::string("cannot prepare the output or become nobody");
            velmora_report report{};
            report.size = sizeof report;
            errno = 0;
            const velmora_status status = d.call(in.c_str(), out.c_str(), nullptr, &report);
            const int error = errno;
            f.equal(static_cast<int>(status), static_cast<int>(VELMORA_ERROR_OUTPUT), "status");
            f.equal(error, ENOSPC, "errno");
            f.equal(report.system_error, static_cast<unsigned long>(ENOSPC), "system_error");
            f.equal(report.output_existed, 1, "output_existed");
            const std::string kept = report.kept;
            f.check(kept.rfind(tmp + "/.out.velmora-", 0) == 0, "the kept temporary is named: " + kept);
            f.equal(report.kept_size, d.expected.size(), "kept_size");
            f.check(file_exists(kept) && read_file(kept) == d.expected, "it holds the whole result");
            f.equal(names_in(tmp).size(), size_t{1}, "files in TMPDIR");
            f.equal(temporaries(small), std::string(), "temporaries beside the output");
            return f.text();
        }));
    }
}

}  // namespace
