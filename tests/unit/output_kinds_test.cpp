// Every kind of output path a file function may be given, through every
// file function: afterwards the input is intact, the output holds its old
// bytes or the whole new ones, a link is still a link, no temporary is
// left, and the status, errno and output_existed are right.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "support/file_cases.h"
#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

// A file function with its report, where it has one.
struct Caller {
    const char* name;
    bool json;
    bool reports;  // tells output_existed
    velmora_status (*call)(const char* in, const char* out, velmora_report* report);
};

const Caller kCallers[] = {
    {"velmora_json2xml_file_ex", true, true,
     [](const char* in, const char* out, velmora_report* r) { return velmora_json2xml_file_ex(in, out, nullptr, r); }},
    {"velmora_xml2json_file_ex", false, true,
     [](const char* in, const char* out, velmora_report* r) { return velmora_xml2json_file_ex(in, out, nullptr, r); }},
    {"velmora_json2xml_file", true, false,
     [](const char* in, const char* out, velmora_report*) { return velmora_json2xml_file(in, out); }},
    {"velmora_xml2json_file", false, false,
     [](const char* in, const char* out, velmora_report*) { return velmora_xml2json_file(in, out, nullptr); }},
    {"ConvertJson2XML", true, false,
     [](const char* in, const char* out, velmora_report*) { return json2xml_export(in, out); }},
    {"ConvertXML2Json", false, false,
     [](const char* in, const char* out, velmora_report*) { return xml2json_export(in, out); }},
};

constexpr int kValues = 300;
std::string input_of(const Caller& c) { return c.json ? json_of(kValues) : xml_of(kValues); }
std::string result_of(const Caller& c) { return c.json ? jsonx_of(kValues) : compact_of(kValues); }

const std::string kOld = "old bytes of the output\n";

// What one case laid out in its folder, "in" holding the input.
struct Layout {
    std::string output;       // the path the call is given
    std::string reached;      // the file the result must reach, "" for none
    std::string link;         // a link that must stay a link, "" for none
    bool input_is_output = false;
};

enum class Inode { Any, New, Same };

struct Kind {
    const char* name;
    Layout (*make)(const ScratchDir& dir);
    velmora_status status;
    int error;      // errno for a failure
    bool existed;   // output_existed
    Inode inode;    // the reached file after the call, against before
};

void link_to(const std::string& target, const std::string& link) { ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0); }

const Kind kKinds[] = {
    {"absent", [](const ScratchDir& d) { return Layout{d.file("out"), d.file("out"), "", false}; }, VELMORA_OK, 0,
     false, Inode::Any},
    {"regular file",
     [](const ScratchDir& d) {
         write_file(d.file("out"), kOld);
         return Layout{d.file("out"), d.file("out"), "", false};
     },
     VELMORA_OK, 0, true, Inode::New},
    {"the input itself", [](const ScratchDir& d) { return Layout{d.file("in"), d.file("in"), "", true}; }, VELMORA_OK,
     0, true, Inode::New},
    {"symbolic link to a file",
     [](const ScratchDir& d) {
         write_file(d.file("target"), kOld);
         link_to("target", d.file("link"));
         return Layout{d.file("link"), d.file("target"), d.file("link"), false};
     },
     VELMORA_OK, 0, true, Inode::New},
    {"symbolic link to the input",
     [](const ScratchDir& d) {
         link_to("in", d.file("link"));
         return Layout{d.file("link"), d.file("in"), d.file("link"), true};
     },
     VELMORA_OK, 0, true, Inode::New},
    {"dangling link",
     [](const ScratchDir& d) {
         link_to("made", d.file("link"));
         return Layout{d.file("link"), d.file("made"), d.file("link"), false};
     },
     VELMORA_OK, 0, false, Inode::Any},
    {"dangling links in a chain, relative to their folders",
     [](const ScratchDir& d) {
         EXPECT_EQ(::mkdir(d.file("sub").c_str(), 0755), 0);
         link_to("sub/first", d.file("link"));
         link_to("../made", d.file("sub/first"));
         return Layout{d.file("link"), d.file("made"), d.file("link"), false};
     },
     VELMORA_OK, 0, false, Inode::Any},
    {"link into a missing folder",
     [](const ScratchDir& d) {
         link_to("missing/out", d.file("link"));
         return Layout{d.file("link"), "", d.file("link"), false};
     },
     VELMORA_ERROR_OUTPUT, ENOENT, false, Inode::Any},
    {"link loop",
     [](const ScratchDir& d) {
         link_to("second", d.file("first"));
         link_to("first", d.file("second"));
         return Layout{d.file("first"), "", d.file("first"), false};
     },
     VELMORA_ERROR_OUTPUT, ELOOP, false, Inode::Any},
    {"hard link",
     [](const ScratchDir& d) {
         write_file(d.file("out"), kOld);
         EXPECT_EQ(::link(d.file("out").c_str(), d.file("other").c_str()), 0);
         return Layout{d.file("out"), d.file("other"), "", false};
     },
     VELMORA_OK, 0, true, Inode::Same},
    {"hard link to the input",
     [](const ScratchDir& d) {
         EXPECT_EQ(::link(d.file("in").c_str(), d.file("second").c_str()), 0);
         return Layout{d.file("second"), d.file("in"), "", true};
     },
     VELMORA_OK, 0, true, Inode::Same},
    {"output below a file",
     [](const ScratchDir& d) { return Layout{d.file("in") + "/out", "", "", false}; }, VELMORA_ERROR_OUTPUT, ENOTDIR,
     false, Inode::Any},
    {"a folder", [](const ScratchDir& d) { return Layout{d.file(""), "", "", false}; }, VELMORA_ERROR_OUTPUT, EISDIR,
     false, Inode::Any},
    {"/dev/null", [](const ScratchDir&) { return Layout{"/dev/null", "", "", false}; }, VELMORA_OK, 0, false,
     Inode::Any},
};

// Names the call may have left behind: its temporaries.
std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder))
        if (name.find(".velmora-") != std::string::npos) found.push_back(folder + "/" + name);
    return found;
}

std::string bytes_or_none(const std::string& path) { return file_exists(path) ? read_file(path) : "(none)"; }

TEST(OutputKinds, EveryKindThroughEveryFunction) {
    for (const Kind& k : kKinds) {
        for (const Caller& c : kCallers) {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            ScratchDir dir;
            const std::string in = dir.file("in"), input = input_of(c), result = result_of(c);
            write_file(in, input);
            const Layout l = k.make(dir);
            const bool had = !l.reached.empty() && file_exists(l.reached);
            const std::string old = had ? read_file(l.reached) : "";
            const ino_t inode = had ? lstat_of(l.reached).st_ino : 0;
            velmora_report report{};
            report.size = sizeof report;
            errno = EBADMSG;
            const velmora_status status = c.call(in.c_str(), l.output.c_str(), &report);
            const int error = errno;

            EXPECT_EQ(status, k.status);
            if (k.status != VELMORA_OK) {
                EXPECT_EQ(error, k.error) << std::strerror(error);
            }
            if (c.reports) {
                EXPECT_EQ(report.output_existed, k.existed ? 1 : 0);
                if (k.status == VELMORA_ERROR_OUTPUT) {
                    EXPECT_EQ(report.system_error, static_cast<unsigned long>(k.error));
                }
                EXPECT_EQ(report.kept_size, 0u);
                EXPECT_STREQ(report.kept, "");
            }
            if (!l.input_is_output) {
                EXPECT_TRUE(read_file(in) == input) << "the input is intact";
            }
            if (!l.reached.empty()) {
                if (status == VELMORA_OK) {
                    EXPECT_TRUE(bytes_or_none(l.reached) == result) << "the whole result";
                } else {
                    EXPECT_TRUE(bytes_or_none(l.reached) == (had ? old : "(none)")) << "the old bytes";
                }
                if (status == VELMORA_OK && k.inode == Inode::New) {
                    EXPECT_NE(lstat_of(l.reached).st_ino, inode);
                }
                if (k.inode == Inode::Same) {
                    EXPECT_EQ(lstat_of(l.reached).st_ino, inode);
                }
            }
            if (!l.link.empty()) {
                EXPECT_TRUE(S_ISLNK(lstat_of(l.link).st_mode)) << "the link stays a link";
            }
            EXPECT_EQ(temporaries_in(dir.file("")), std::vector<std::string>{});
            if (file_exists(dir.file("sub"))) {
                EXPECT_EQ(temporaries_in(dir.file("sub")), std::vector<std::string>{});
            }
        }
    }
}

// Files and folders this process may not write, as the user "nobody".
TEST(OutputKinds, PermissionsAsAnotherUser) {
    if (!can_become_nobody()) GTEST_SKIP() << "needs root, to give the files to nobody and run as nobody";
    for (const Caller& c : kCallers) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string folder = dir.file(""), shut = dir.file("shut"), open = dir.file("open");
        const std::string tmp = dir.file("tmp");
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(shut.c_str(), 0755), 0);  // root's: nobody may not add to it
        ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
        ASSERT_EQ(::chown(open.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(tmp.c_str(), kNobody, kNobody), 0);
        const std::string in = open + "/in", read_only = open + "/read-only", absent = shut + "/absent";
        const std::string writable = shut + "/writable", foreign = open + "/foreign";
        write_file(in, input_of(c));
        write_file(read_only, kOld);
        write_file(writable, kOld);
        write_file(foreign, kOld);
        ASSERT_EQ(::chown(read_only.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(read_only.c_str(), 0444), 0);
        ASSERT_EQ(::chown(writable.c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chmod(foreign.c_str(), 0666), 0);  // root's, writable by all
        const auto as_nobody = [&] { return become_nobody() && ::setenv("TMPDIR", tmp.c_str(), 1) == 0; };
        const auto run = [&](const std::string& out) {
            return in_child(as_nobody, [&] { return c.call(in.c_str(), out.c_str(), nullptr); });
        };

        const Outcome refused = run(read_only);
        ASSERT_NE(refused.status, -1) << "cannot run as nobody";
        EXPECT_EQ(refused.status, VELMORA_ERROR_OUTPUT);
        EXPECT_EQ(refused.error, EACCES);
        EXPECT_EQ(read_file(read_only), kOld);

        const Outcome no_folder = run(absent);
        EXPECT_EQ(no_folder.status, VELMORA_ERROR_OUTPUT);
        EXPECT_EQ(no_folder.error, EACCES);
        EXPECT_FALSE(file_exists(absent));

        // A folder that takes no new file: the whole result, made in
        // TMPDIR, is written over the file, which keeps its inode.
        const ino_t before = lstat_of(writable).st_ino;
        EXPECT_EQ(run(writable).status, VELMORA_OK);
        EXPECT_TRUE(read_file(writable) == result_of(c));
        EXPECT_EQ(lstat_of(writable).st_ino, before);

        // Another user's file: its owner cannot be given to a new file, so
        // it too is written over, and stays root's.
        const ino_t theirs = lstat_of(foreign).st_ino;
        EXPECT_EQ(run(foreign).status, VELMORA_OK);
        EXPECT_TRUE(read_file(foreign) == result_of(c));
        EXPECT_EQ(lstat_of(foreign).st_ino, theirs);
        EXPECT_EQ(lstat_of(foreign).st_uid, 0u);

        for (const std::string& f : {open, shut, tmp}) EXPECT_EQ(temporaries_in(f), std::vector<std::string>{}) << f;
    }
}

// A link in a sticky, world-writable folder that neither the caller nor
// the folder's owner owns is not followed: by the kernel where it
// protects such links, and by the library for a link that does not
// resolve, whose path it follows by hand.
TEST(OutputKinds, ProtectedLinksInStickyFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a link to another user";
    ScratchDir dir;
    const std::string shared = dir.file("shared"), in = dir.file("in");
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    write_file(in, "[1]");
    const std::string dangling = shared + "/dangling";
    link_to(dir.file("made"), dangling);
    ASSERT_EQ(::lchown(dangling.c_str(), kNobody, kNobody), 0);
    errno = 0;
    EXPECT_EQ(velmora_json2xml_file(in.c_str(), dangling.c_str()), VELMORA_ERROR_OUTPUT);
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(file_exists(dir.file("made")));
    EXPECT_TRUE(S_ISLNK(lstat_of(dangling).st_mode));

    // The same link owned by the folder's owner is followed.
    ASSERT_EQ(::lchown(dangling.c_str(), 0, 0), 0);
    EXPECT_EQ(velmora_json2xml_file(in.c_str(), dangling.c_str()), VELMORA_OK);
    EXPECT_TRUE(file_exists(dir.file("made")));
    EXPECT_EQ(temporaries_in(dir.file("")), std::vector<std::string>{});
}

// A FIFO is written directly, whether its reader came before the call
// (and must not see the end of the data before the result) or after it.
TEST(OutputKinds, FifoIsWrittenDirectly) {
    for (const bool reader_first : {true, false}) {
        for (const Caller& c : kCallers) {
            SCOPED_TRACE(std::string(c.name) + (reader_first ? ", reader first" : ", reader later"));
            ScratchDir dir;
            const std::string in = dir.file("in"), fifo = dir.file("fifo");
            write_file(in, input_of(c));
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
            std::string got;
            std::thread reader;
            const auto start_reader = [&] { reader = std::thread([&] { got = read_file(fifo); }); };
            if (reader_first) {
                start_reader();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // its open waits for a writer
            }
            velmora_status status = VELMORA_ERROR_INTERNAL;
            std::thread call([&] { status = c.call(in.c_str(), fifo.c_str(), nullptr); });
            if (!reader_first) start_reader();
            reader.join();
            // Should the call still wait for a reader, this one lets it end.
            const int rescue = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            call.join();
            if (rescue >= 0) ::close(rescue);
            EXPECT_EQ(status, VELMORA_OK);
            EXPECT_TRUE(got == result_of(c));
            EXPECT_EQ(names_in(dir.file("")), (std::vector<std::string>{"fifo", "in"}));
        }
    }
}

// A descriptor link is written directly, on whatever the descriptor is
// open: here a regular file, which keeps its inode.
TEST(OutputKinds, DescriptorLinksAreWrittenDirectly) {
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "-"}) {
        for (const Caller& c : kCallers) {
            if (std::strcmp(name, "-") == 0 && !c.reports) continue;  // the exports take "-" as a name
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            ScratchDir dir;
            const std::string in = dir.file("in"), out = dir.file("stdout");
            write_file(in, input_of(c));
            write_file(out, kOld);
            const ino_t before = lstat_of(out).st_ino;
            const auto redirected = [&] {
                const int fd = ::open(out.c_str(), O_WRONLY);
                return fd >= 0 && ::dup2(fd, 1) == 1;
            };
            const Outcome o = in_child(redirected, [&] { return c.call(in.c_str(), name, nullptr); });
            EXPECT_EQ(o.status, VELMORA_OK);
            EXPECT_TRUE(read_file(out) == result_of(c));
            EXPECT_EQ(lstat_of(out).st_ino, before);
            EXPECT_EQ(names_in(dir.file("")), (std::vector<std::string>{"in", "stdout"}));
        }
    }
}

// The raw bytes of a POSIX access ACL: the owner rw-, the user nobody
// r--, the group r--, the mask r--, others r--.
std::string access_acl() {
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const uint32_t version = 2, none = 0xffffffffu;
    const Entry entries[] = {{0x01, 6, none}, {0x02, 4, kNobody}, {0x04, 4, none}, {0x10, 4, none}, {0x20, 4, none}};
    std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

std::string attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<size_t>(n));
}

// The user's extended attributes and the access ACL go over to the file
// that replaces the output, and stay on the file written over.
TEST(OutputKinds, ExtendedAttributesAndAclAreKept) {
    const std::string acl = access_acl();
    for (const bool two_links : {false, true}) {
        for (const Caller& c : kCallers) {
            SCOPED_TRACE(std::string(c.name) + (two_links ? ", two links" : ""));
            ScratchDir dir;
            const std::string in = dir.file("in"), out = dir.file("out");
            write_file(in, input_of(c));
            write_file(out, kOld);
            if (::setxattr(out.c_str(), "user.velmora", "kept", 4, 0) != 0)
                GTEST_SKIP() << "the file system takes no user attributes: " << std::strerror(errno);
            const bool with_acl = ::setxattr(out.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
            if (two_links) {
                ASSERT_EQ(::link(out.c_str(), dir.file("other").c_str()), 0);
            }
            const std::string mode_acl = attribute(out, "system.posix_acl_access");
            ASSERT_EQ(c.call(in.c_str(), out.c_str(), nullptr), VELMORA_OK);
            EXPECT_TRUE(read_file(out) == result_of(c));
            EXPECT_EQ(attribute(out, "user.velmora"), "kept");
            if (with_acl) {
                EXPECT_TRUE(attribute(out, "system.posix_acl_access") == mode_acl);
            }
            EXPECT_EQ(temporaries_in(dir.file("")), std::vector<std::string>{});
        }
    }
}

}  // namespace
