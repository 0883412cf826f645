// Small helpers the tests share: files in a scratch folder, and running a
// function on a thread whose stack is too small for deep recursion.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace velmora_test {

constexpr size_t kSmallStack = 64 * 1024;

// Runs fn on a thread with a 64 KiB stack: recursion that follows the
// input's nesting would overflow it.
template <class Fn>
void run_on_small_stack(Fn fn) {
    struct Call {
        static void* start(void* p) {
            (*static_cast<Fn*>(p))();
            return nullptr;
        }
    };
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, &Call::start, &fn), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
}

// Line and column of `offset` counted by hand: lines end with LF, columns
// count bytes from 1.
inline void line_and_column(const std::string& text, size_t offset, size_t& line, size_t& column) {
    line = 1;
    column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
}

// `piece` again and again, until the text holds `bytes` bytes or more.
inline std::string repeated_to(const std::string& piece, size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

inline bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A fresh folder, removed with its files when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/velmora-test-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        // Without a folder of its own the test fails: it must never fall
        // back to a shared folder, which the clean-up would then remove.
        if (!made) throw std::runtime_error(std::string("cannot make a scratch folder: ") + std::strerror(errno));
        path_ = made;
    }
    ~ScratchDir() {
        const std::string command = "rm -rf '" + path_ + "'";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace velmora_test
