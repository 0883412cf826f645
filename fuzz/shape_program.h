// The description language of the structure-aware fuzz targets.
//
// Their input is not a document but a short program that describes one:
// a stream of operation bytes, each followed by its operands (counts,
// lengths, alphabet choices).  A count is decoded on a log scale with the
// library's capacities and their neighbours as favourites, so that a few
// mutated bytes reach an element with 16,384 children or a 4 MiB name,
// which a byte-level mutation of the document itself almost never does.
//
// Count encoding, by the first byte b:
//   0x00-0x7F  the value b itself (0..127)
//   0x80-0xBF  kAnchors[b & 31] plus a small offset picked by the next
//              byte: 0, -1, +1, 0, -1, +1, -2, +2 for its low three bits
//   0xC0-0xDF  2^e plus the next byte's share of 2^e, e = b & 31 (capped)
//   0xE0-0xFF  exact: (b & 31) << 24 | next three bytes, big-endian
// and then clamped to the limit the caller gives.  A program that runs
// out reads zero bytes, so every prefix of a program is a program.
//
// The repetition operation is the same in both targets: a count N and a
// body length K (1..8 operations); the K operations that follow run N
// times, re-read from the same place each time.  Repetitions nest; a
// repetition in a body counts as one of its operations.  The frames live
// in a vector, not on the call stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace shape {

constexpr uint64_t kAnchors[32] = {
    8,       16,      24,      32,      64,      100,     128,     170,     256,     341,     512,
    1000,    1024,    2048,    4080,    4096,    8192,    10000,   16384,   32768,   65514,   65536,
    100000,  131072,  262128,  262144,  524288,  1000000, 1048576, 2097152, 4194304, 255,
};

// Size ceilings: no count or length decodes above these.
constexpr uint64_t kMaxCount = uint64_t{1} << 21;              // 2,097,152
constexpr uint64_t kMaxLength = (uint64_t{4} << 20) + 2;        // 4 MiB + 2

// The documents' byte budget is chosen by the program's first byte, on a
// log scale from 4 KiB to kMaxBudget, so that most runs stay quick and one
// in fifteen may grow to the full size.
constexpr uint64_t kMaxBudget = uint64_t{64} << 20;
inline uint64_t budget_from(uint8_t b, uint64_t ceiling) {
    const uint64_t budget = uint64_t{4096} << (b % 15);
    return budget < ceiling ? budget : ceiling;
}

// What a shape target reads from its environment once: FUZZ_SHAPE_MAX_MB,
// a lower ceiling of the budget in MiB, and FUZZ_SHAPE_DUMP, a file that
// gets each described document, to look at a finding.
struct Settings {
    uint64_t budget_ceiling = kMaxBudget;
    const char* dump_path = nullptr;
};

inline Settings settings_from_environment() {
    Settings settings;
    if (const char* mb = std::getenv("FUZZ_SHAPE_MAX_MB")) {
        const unsigned long v = std::strtoul(mb, nullptr, 10);
        if (v > 0) settings.budget_ceiling = uint64_t{v} << 20;
    }
    settings.dump_path = std::getenv("FUZZ_SHAPE_DUMP");
    return settings;
}

inline void dump(const Settings& settings, const std::string& text) {
    if (!settings.dump_path) return;
    if (FILE* f = std::fopen(settings.dump_path, "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

class Program {
public:
    Program(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool at_end() const { return pos_ >= size_; }
    size_t position() const { return pos_; }
    void seek(size_t pos) { pos_ = pos; }

    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    uint64_t count(uint64_t limit) {
        const uint8_t b = byte();
        uint64_t v;
        if (b < 0x80) {
            v = b;
        } else if (b < 0xC0) {
            static constexpr int kOffsets[8] = {0, -1, 1, 0, -1, 1, -2, 2};
            const int offset = kOffsets[byte() & 7];
            v = kAnchors[b & 31];
            v = offset < 0 && v < uint64_t(-offset) ? 0 : v + offset;
        } else if (b < 0xE0) {
            unsigned e = b & 31;
            if (e > 23) e = 23;
            v = (uint64_t{1} << e) + ((uint64_t{byte()} << e) >> 8);
        } else {
            v = uint64_t(b & 31) << 24;
            v |= uint64_t{byte()} << 16;
            v |= uint64_t{byte()} << 8;
            v |= byte();
        }
        return v < limit ? v : limit;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The repetition opcode is the same value in both languages.
constexpr uint8_t kOpRepeat = 8;

struct Repeat {
    size_t body;     // where the body's first operation starts
    uint32_t ops;    // operations in the body
    uint32_t done;   // operations finished in the current pass
    uint64_t left;   // passes still to run, the current one included
};

// Runs a program: `step(op)` executes one plain operation (reading its
// operands from `program`); `stopped()` ends the run early (budget spent,
// an end operation, a corruption made).  At most `max_steps` plain
// operations run, and at most four times as many turns of the loop, so
// that repetitions of operations (or of empty bodies) that write nothing
// stay bounded too.
template <typename Step, typename Stopped>
void run(Program& program, uint64_t max_steps, Step&& step, Stopped&& stopped) {
    std::vector<Repeat> frames;
    uint64_t steps = 0, turns = 0;
    // One construct finished: advance the innermost body, and when a
    // repetition is through, count it as one construct of the body around.
    const auto finished = [&] {
        while (!frames.empty()) {
            Repeat& f = frames.back();
            if (++f.done < f.ops) return;
            f.done = 0;
            if (--f.left > 0) {
                program.seek(f.body);
                return;
            }
            frames.pop_back();
        }
    };
    while (!stopped() && steps < max_steps && turns++ < 4 * max_steps) {
        if (program.at_end()) {
            if (frames.empty()) break;
            Repeat& f = frames.back();
            // A body cut short by the end of the program ends there.
            if (program.position() == f.body) {
                frames.pop_back();
                continue;
            }
            f.done = f.ops - 1;
            finished();
            continue;
        }
        const uint8_t op = program.byte();
        if (op % 16 == kOpRepeat) {
            const uint64_t n = program.count(kMaxCount);
            const uint32_t k = 1 + program.byte() % 8;
            frames.push_back({program.position(), k, 0, n ? n : 1});
            continue;
        }
        step(op % 16);
        ++steps;
        finished();
    }
}

// FNV-1a, to compare long texts against what the description implies
// without keeping a second copy.
struct Hash {
    uint64_t value = 1469598103934665603ull;
    uint64_t length = 0;
    void add(const char* p, size_t n) {
        for (size_t i = 0; i < n; ++i) value = (value ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
        length += n;
    }
    void add(char c) { add(&c, 1); }
    bool operator==(const Hash& o) const { return value == o.value && length == o.length; }
};

// A cheap deterministic byte stream for filling names and texts.
struct Lcg {
    uint64_t state;
    explicit Lcg(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// ---- Writing programs (the seed generator uses these) ----------------------

inline void put_byte(std::string& out, unsigned v) { out += static_cast<char>(v & 0xFF); }

// The exact form of a count: always decodes to v (for v < 2^29).
inline void put_count(std::string& out, uint64_t v) {
    if (v < 0x80) {
        put_byte(out, static_cast<unsigned>(v));
        return;
    }
    put_byte(out, 0xE0 | static_cast<unsigned>((v >> 24) & 31));
    put_byte(out, static_cast<unsigned>(v >> 16));
    put_byte(out, static_cast<unsigned>(v >> 8));
    put_byte(out, static_cast<unsigned>(v));
}

inline void put_repeat(std::string& out, uint64_t n, unsigned body_ops) {
    put_byte(out, kOpRepeat);
    put_count(out, n);
    put_byte(out, body_ops - 1);
}

// The first byte of a program whose budget is at least `bytes`.
inline uint8_t budget_byte(uint64_t bytes) {
    uint8_t b = 0;
    while (b < 14 && (uint64_t{4096} << b) < bytes) ++b;
    return b;
}

}  // namespace shape
