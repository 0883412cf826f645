// What the file-function tests share: small inputs of each direction with
// the bytes a good run leaves, a folder's names, and a call run in a child
// process (as another user, under a limit) whose status and errno come back.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "velmora.h"
#include "xmlwriter/document_header.h"

namespace velmora_test {

struct FileDirection {
    const char* name;
    velmora_status (*convert)(const char* input, const char* output);
    std::string input;
    std::string expected;  // the file's bytes after a good run
};

inline velmora_status json2xml_plain(const char* in, const char* out) { return velmora_json2xml_file(in, out); }
inline velmora_status xml2json_plain(const char* in, const char* out) {
    return velmora_xml2json_file(in, out, nullptr);
}
inline velmora_status json2xml_export(const char* in, const char* out) {
    return ConvertJson2XML(in, out) == 1 ? VELMORA_OK : VELMORA_ERROR_OUTPUT;
}
inline velmora_status xml2json_export(const char* in, const char* out) {
    return ConvertXML2Json(in, out) == 1 ? VELMORA_OK : VELMORA_ERROR_OUTPUT;
}
inline velmora_status json2xml_ex(const char* in, const char* out) {
    return velmora_json2xml_file_ex(in, out, nullptr, nullptr);
}
inline velmora_status xml2json_ex(const char* in, const char* out) {
    return velmora_xml2json_file_ex(in, out, nullptr, nullptr);
}
inline velmora_status jsonx2json(const char* in, const char* out) {
    return velmora_jsonx2json_file(in, out, nullptr, nullptr);
}

// The JSON input of `n` numbers and its JSONx file, and the XML input of
// `n` elements and its JSON file, both with CR LF.
inline std::string json_of(int n) {
    std::string json = "[";
    for (int i = 0; i < n; ++i) json += (i ? "," : "") + std::to_string(i);
    return json + "]";
}
inline std::string jsonx_of(int n) {
    std::string jsonx = crlf(std::string(velmora::kXmlHeader) + "<json:array" +
                             std::string(velmora::kJsonxRootAttributes) + ">\n");
    for (int i = 0; i < n; ++i) jsonx += "\t<json:number>" + std::to_string(i) + "</json:number>\r\n";
    return jsonx + "</json:array>\r\n\r\n";
}
inline std::string xml_of(int n) {
    std::string xml = "<a>";
    for (int i = 0; i < n; ++i) xml += "<b>" + std::to_string(i) + "</b>";
    return xml + "</a>";
}
inline std::string compact_of(int n) {
    std::string compact = "{\"a\":{\"b\":[";
    for (int i = 0; i < n; ++i) compact += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    return compact + "]}}\r\n";
}

// Every file function of the three directions: the exports, the plain
// ones and the _ex ones without options.  JSONx to JSON reads the JSONx
// of json_of(n) back into that JSON.
inline std::vector<FileDirection> file_directions(int n) {
    const std::string json = json_of(n), jsonx = jsonx_of(n), xml = xml_of(n), compact = compact_of(n);
    return {{"velmora_json2xml_file", json2xml_plain, json, jsonx},
            {"velmora_xml2json_file", xml2json_plain, xml, compact},
            {"ConvertJson2XML", json2xml_export, json, jsonx},
            {"ConvertXML2Json", xml2json_export, xml, compact},
            {"velmora_json2xml_file_ex", json2xml_ex, json, jsonx},
            {"velmora_xml2json_file_ex", xml2json_ex, xml, compact},
            {"velmora_jsonx2json_file", jsonx2json, jsonx, json + "\r\n"}};
}

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline struct stat lstat_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The status and errno a call ended with in a child process.
struct Outcome {
    int status = -1;  // -1: the child could not prepare or report
    int error = 0;
};

// Runs `call` (returning a status) in a child process after `prepare`
// (which returns false when it cannot be done); the child sends back
// what the call gave.
template <class Prepare, class Call>
Outcome in_child(Prepare prepare, Call call) {
    int channel[2];
    Outcome outcome;
    if (::pipe(channel) != 0) return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (prepare()) {
            errno = 0;
            const int status = static_cast<int>(call());
            const int report[2] = {status, errno};
            if (::write(channel[1], report, sizeof report) != sizeof report) ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    int report[2];
    if (child > 0 && ::read(channel[0], report, sizeof report) == sizeof report) {
        outcome.status = report[0];
        outcome.error = report[1];
    }
    ::close(channel[0]);
    int wait_status = 0;
    if (child > 0) ::waitpid(child, &wait_status, 0);
    return outcome;
}

// A report for an _ex call, filled with bytes the call must overwrite.
inline velmora_report fresh_report() {
    velmora_report r;
    std::memset(&r, 0x5a, sizeof r);
    r.size = sizeof r;
    return r;
}

// A `prepare` for in_child: the child's standard output goes to the file
// at `path`, which must exist.
inline auto stdout_into(const std::string& path) {
    return [path] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        return fd >= 0 && ::dup2(fd, 1) == 1;
    };
}

// Root may write anywhere, so permission cases run as the user "nobody"
// in a child.
constexpr uid_t kNobody = 65534;
inline bool become_nobody() { return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }
inline bool can_become_nobody() { return ::geteuid() == 0 || ::geteuid() == kNobody; }

}  // namespace velmora_test
