// The JSON texts of the JSON shape targets, written from a program in the
// language of shape_program.h: valid JSON, or JSON with a single
// deliberate fault, whose counts reach a million values or members and
// whose strings, keys and numbers reach 4 MiB, with the permissive forms
// (single quotes, comments, trailing commas, loose numbers) among them.
//
// Operations (opcode = byte % 16; operands follow in this order):
//   0, 11  object    key: an object is opened
//   1, 12  array     key: an array is opened
//   2, 13  close     style: the innermost container but the root is closed
//                    (style & 1: with a trailing comma)
//   3      numbers   key, count N, form, count L, seed: N numbers, L digits
//   4, 14  strings   key, count N, string: N strings
//   5      literals  key, count N, kind: N of true, false, null
//   6      members   key, key stem, count M, count N, kind, stride: an
//                    object of N members over M keys (min(M, N) distinct)
//   7      deep      key, count D, kind, leaf: D nested containers
//   8      repeat    count N, body length K-1: the next K operations N times
//   9      corrupt   form: one fault, and the text ends there
//   10     end       style: the program ends (style & 1: junk after the root)
//   15     blanks    kind, count L, seed: blanks or a // comment here
// key, string:  alphabet (& 3) and quote (& 4: single), count L, seed.  A
// member's key is the key text plus "~" and the member's number in base
// 36, so that members never collide by accident.
// The program's first byte picks the byte budget (the estimated XML may
// take eight times as much), the second the root (bit 0: array), the
// dialect (bits 1-2) and skipped bytes before the root (bit 3).
// Bits 4-7 of the second byte are left to the target (root_byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "shape_program.h"
#include "velmora.h"

namespace json_shape {

using shape::Lcg;
using shape::Program;

constexpr uint64_t kMaxSteps = uint64_t{1} << 22;
constexpr uint64_t kOutputFactor = 8;

// What a piece of string text does to the checks.  A "name" attribute
// holds its key with the JSON escapes of '"', '\\', '/' and the control
// characters applied, which can change the order of two names.
enum : uint8_t {
    kRenamed = 1,  // a key holding it reads back differently from a "name" attribute
    kNotXml = 2,   // it gives a character XML cannot hold
};

struct Unit {
    const char* source;
    uint8_t flags;
};

constexpr Unit kPlain[] = {{"a", 0}, {"b", 0}, {"z", 0}, {"0", 0}, {"9", 0}, {" ", 0}, {"Hello", 0}, {"Q", 0}};
constexpr Unit kMarkup[] = {{"<", 0}, {">", 0}, {"&", 0}, {"'", 0}, {"\\\"", kRenamed}, {"]]>", 0}, {"&amp;", 0},
                            {"--", 0}, {"?>", 0}, {"=", 0}};
constexpr Unit kEscapes[] = {{"\\n", kRenamed},   {"\\t", kRenamed},       {"\\\\", kRenamed}, {"\\/", kRenamed},
                             {"\\u00e9", 0},      {"\\u4e2d", 0},          {"\\ud83d\\ude00", 0},
                             {"\xC3\xA9", 0},     {"\xE4\xB8\xAD", 0},     {"\xF0\x9F\x98\x80", 0},
                             {"\\ud800", 0},      {"\\q", kRenamed},       {"\\u0041", 0}, {"\\r", kRenamed}};
constexpr Unit kNonXml[] = {{"\\u0001", kNotXml | kRenamed}, {"\\b", kNotXml | kRenamed},
                            {"\\f", kNotXml | kRenamed},     {"\x01", kNotXml | kRenamed},
                            {"\\uffff", kNotXml},            {"\xFF", kNotXml},
                            {"\\u001f", kNotXml | kRenamed}, {"x", 0}};

struct Alphabet {
    const Unit* units;
    size_t count;
};
template <size_t N>
constexpr Alphabet alphabet(const Unit (&units)[N]) {
    return {units, N};
}
constexpr Alphabet kAlphabets[] = {alphabet(kPlain), alphabet(kMarkup), alphabet(kEscapes), alphabet(kNonXml)};

// A string body as written between its quotes, and what it does.
struct Text {
    std::string source;
    char quote = '"';
    uint8_t flags = 0;
};

inline std::string base36(uint64_t v) {
    char buf[16];
    size_t n = 0;
    do {
        buf[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36];
        v /= 36;
    } while (v);
    return std::string(std::string_view(buf, n));
}

struct Frame {
    bool object;
    uint64_t items = 0;    // values written into it, for the commas
    uint64_t members = 0;  // the number for the next key
};

class JsonShapes {
public:
    JsonShapes(Program& program, uint64_t budget)
        : p_(program), budget_(budget), output_budget_(budget * kOutputFactor) {}

    std::string doc;
    uint64_t values = 0;  // start tags the result must hold
    uint8_t flags = 0;    // kRenamed, kNotXml of everything written
    bool corrupt = false;
    velmora_xml_format format = VELMORA_FORMAT_JSONX;
    uint8_t root_byte = 0;  // the program's second byte

    void root() {
        const uint8_t b = p_.byte();
        root_byte = b;
        format = static_cast<velmora_xml_format>(1 + ((b >> 1) & 3));
        if (b & 8) doc += "\x01\x1F \t\r\n ";
        const bool array = b & 1;
        doc += array ? '[' : '{';
        frames_.push_back({!array});
        values = 1;
        output_ += 256;
    }

    // Operands are made before an operation knows how much of it fits, so
    // their bytes count too: a repetition of operations that write
    // nothing must not run for minutes.
    bool stopped() const { return stopped_ || made_ > 4 * budget_; }

    void step(uint8_t op) {
        switch (op) {
            case 0: case 11: open(true); break;
            case 1: case 12: open(false); break;
            case 2: case 13: close(p_.byte()); break;
            case 3: numbers(); break;
            case 4: case 14: strings(); break;
            case 5: literals(); break;
            case 6: members(); break;
            case 7: deep(); break;
            case 9: make_corrupt(); break;
            case 10: end(); break;
            case 15: blanks(); break;
            default: break;
        }
    }

    void finish() {
        if (corrupt) return;
        while (!frames_.empty()) {
            doc += frames_.back().object ? '}' : ']';
            frames_.pop_back();
        }
        if (junk_) doc += " trailing ]} {\"x\":1} [1,2] tru 1e999";
    }

private:
    uint64_t depth() const { return frames_.size(); }
    uint64_t room() const {
        const uint64_t in = budget_ > doc.size() ? budget_ - doc.size() : 0;
        const uint64_t out = output_budget_ > output_ ? (output_budget_ - output_) / kOutputFactor : 0;
        return in < out ? in : out;
    }
    // The XML one value costs at most, beyond the bytes of its text: tags
    // and line ends, its indentation twice, and its key up to three times
    // (the named dialect) with every byte escaped.
    uint64_t value_cost(uint64_t key_bytes, uint64_t extra_depth = 0) const {
        return 96 + 2 * (depth() + extra_depth) + 24 * key_bytes;
    }
    uint64_t fit(uint64_t n, uint64_t text_each, uint64_t out_each) {
        const uint64_t in = budget_ > doc.size() ? budget_ - doc.size() : 0;
        const uint64_t out = output_budget_ > output_ ? output_budget_ - output_ : 0;
        uint64_t most = in / (text_each ? text_each : 1);
        const uint64_t by_out = out / (out_each ? out_each : 1);
        if (by_out < most) most = by_out;
        if (n > most) {
            n = most;
            stopped_ = true;
        }
        return n;
    }
    void spent() {
        if (doc.size() >= budget_ || output_ >= output_budget_) stopped_ = true;
    }

    Text text() {
        const uint8_t a = p_.byte();
        uint64_t ceiling = room() / 2;
        if (ceiling > shape::kMaxLength) ceiling = shape::kMaxLength;
        const uint64_t l = p_.count(ceiling);
        Lcg rng(p_.byte());
        Text t;
        t.quote = a & 4 ? '\'' : '"';
        const Alphabet& units = kAlphabets[a & 3];
        t.source.reserve(l + 16);
        while (t.source.size() < l) {
            const Unit& u = units.units[rng.next() % units.count];
            if (t.quote == '\'' && u.source[0] == '\'') continue;
            t.source += u.source;
            t.flags |= u.flags;
        }
        made_ += t.source.size();
        return t;
    }

    void put_string(const Text& t) {
        doc += t.quote;
        doc += t.source;
        doc += t.quote;
        flags |= t.flags;
    }

    // Starts a value in the innermost container: the comma, and in an
    // object a key of its own.
    void begin_value(const Text& key) {
        Frame& f = frames_.back();
        if (f.items++) doc += ',';
        ++values;
        if (!f.object) return;
        doc += key.quote;
        doc += key.source;
        doc += '~';
        doc += base36(f.members++);
        doc += key.quote;
        doc += ':';
        flags |= key.flags;
    }
    uint64_t key_bytes(const Text& key) const { return frames_.back().object ? key.source.size() + 16 : 0; }

    void open(bool object) {
        const Text key = text();
        const uint64_t cost = value_cost(key_bytes(key));
        if (fit(1, key_bytes(key) + 2, cost) == 0) return;
        begin_value(key);
        doc += object ? '{' : '[';
        frames_.push_back({object});
        output_ += cost;
        spent();
    }

    void close(uint8_t style) {
        if (depth() <= 1) return;
        if ((style & 1) && frames_.back().items) doc += ',';
        doc += frames_.back().object ? '}' : ']';
        frames_.pop_back();
    }

    void numbers() {
        const Text key = text();
        uint64_t n = p_.count(shape::kMaxCount);
        const uint8_t form = p_.byte();
        uint64_t l = p_.count(shape::kMaxLength);
        Lcg rng(p_.byte());
        if ((form & 7) <= 1 && l > 300) l = 300;  // an integer beyond 1e308 is no number
        if (l == 0) l = 1;
        const uint64_t each_text = l + 8 + key_bytes(key);
        n = fit(n, each_text, value_cost(key_bytes(key)) + l);
        for (uint64_t i = 0; i < n; ++i) {
            begin_value(key);
            switch (form & 7) {
                case 0:
                case 1:
                    if (form & 1) doc += '-';
                    doc += static_cast<char>('1' + rng.next() % 9);
                    for (uint64_t k = 1; k < l; ++k) doc += static_cast<char>('0' + rng.next() % 10);
                    break;
                case 2:
                    doc += static_cast<char>('0' + rng.next() % 10);
                    doc += '.';
                    for (uint64_t k = 0; k < l; ++k) doc += static_cast<char>('0' + rng.next() % 10);
                    break;
                case 3: {
                    doc += static_cast<char>('1' + rng.next() % 9);
                    doc += '.';
                    for (uint64_t k = 0; k < l && k < 40; ++k) doc += static_cast<char>('0' + rng.next() % 10);
                    doc += rng.next() & 1 ? "e-" : "E+";
                    doc += std::to_string(rng.next() % 301);
                    break;
                }
                case 4: {
                    static const char* const kZeros[] = {"0", "-0", "0.0", "-0.0e5", "0e-999"};
                    doc += kZeros[rng.next() % 5];
                    break;
                }
                case 5: {
                    static const char* const kLoose[] = {"+1", "007", ".5", "5.", "-.25", "+0.5e1"};
                    doc += kLoose[rng.next() % 6];
                    break;
                }
                case 6:
                    doc += "0.";
                    doc.append(l, '0');
                    doc += '1';
                    break;
                default:
                    doc += "1e-";
                    doc += std::to_string(300 + rng.next() % 100);
                    break;
            }
        }
        output_ += n * (value_cost(key_bytes(key)) + l);
        spent();
    }

    void strings() {
        const Text key = text();
        uint64_t n = p_.count(shape::kMaxCount);
        const Text s = text();
        const uint64_t each = s.source.size() + 3 + key_bytes(key);
        n = fit(n, each, value_cost(key_bytes(key)) + 8 * s.source.size());
        for (uint64_t i = 0; i < n; ++i) {
            begin_value(key);
            put_string(s);
        }
        output_ += n * (value_cost(key_bytes(key)) + 8 * s.source.size());
        spent();
    }

    void literals() {
        const Text key = text();
        uint64_t n = p_.count(shape::kMaxCount);
        const uint8_t kind = p_.byte();
        Lcg rng(kind);
        n = fit(n, 7 + key_bytes(key), value_cost(key_bytes(key)));
        static const char* const kLiterals[] = {"true", "false", "null"};
        for (uint64_t i = 0; i < n; ++i) {
            begin_value(key);
            doc += kLiterals[(kind & 3) == 3 ? rng.next() % 3 : kind & 3];
        }
        output_ += n * value_cost(key_bytes(key));
        spent();
    }

    void members() {
        const Text key = text();
        const Text stem = text();
        uint64_t m = p_.count(shape::kMaxCount);
        uint64_t n = p_.count(shape::kMaxCount);
        const uint8_t kind = p_.byte();
        const uint8_t stride_choice = p_.byte();
        if (m == 0) m = 1;
        static constexpr uint64_t kStrides[4] = {1, 7919, 104729, 65537};
        uint64_t stride = kStrides[stride_choice & 3];
        if (std::gcd(stride, m) != 1) stride = 1;
        const uint64_t outer = value_cost(key_bytes(key));
        if (fit(1, key_bytes(key) + 2, outer) == 0) return;
        const uint64_t each_key = stem.source.size() + 8;
        n = fit(n, each_key + 12, value_cost(each_key, 1));
        begin_value(key);
        doc += '{';
        for (uint64_t i = 0; i < n; ++i) {
            if (i) doc += ',';
            doc += stem.quote;
            doc += stem.source;
            doc += '~';
            doc += base36(i * stride % m);
            doc += stem.quote;
            doc += ':';
            switch (kind & 3) {
                case 0: doc += std::to_string(i); break;
                case 1: doc += "\"s\""; break;
                case 2: doc += "null"; break;
                default: doc += "[]"; break;
            }
        }
        doc += '}';
        flags |= stem.flags;
        values += n < m ? n : m;
        output_ += outer + n * value_cost(each_key, 1);
        spent();
    }

    void deep() {
        const Text key = text();
        uint64_t d = p_.count(shape::kMaxCount);
        const uint8_t kind = p_.byte();
        const uint8_t leaf = p_.byte();
        if (d == 0) d = 1;
        // Every level may be an object that writes the key.  Level i costs
        // its tags and twice its indentation: the whole is quadratic in
        // the depth, so it is cut by bisection.
        const uint64_t key_each = key.source.size() + 16;
        const auto cost = [&](uint64_t levels) {
            return levels * (value_cost(key_each) + 2 * depth()) + levels * (levels + 1);
        };
        const uint64_t out = output_budget_ > output_ ? output_budget_ - output_ : 0;
        const uint64_t in = budget_ > doc.size() ? budget_ - doc.size() : 0;
        const auto fits = [&](uint64_t levels) { return cost(levels) <= out && levels * (key_each + 4) <= in; };
        if (!fits(d)) {
            uint64_t lo = 0, hi = d;
            while (lo + 1 < hi) {
                const uint64_t mid = lo + (hi - lo) / 2;
                (fits(mid) ? lo : hi) = mid;
            }
            d = lo;
            stopped_ = true;
            if (d == 0) return;
        }
        const size_t base = frames_.size();
        for (uint64_t i = 0; i < d; ++i) {
            const bool object = (kind & 3) == 0 ? false : (kind & 3) == 1 ? true : (i & 1) != 0;
            begin_value(key);
            doc += object ? '{' : '[';
            frames_.push_back({object});
        }
        switch (leaf & 3) {
            case 0: break;
            case 1: begin_value(key); doc += "12345"; break;
            case 2: begin_value(key); doc += "\"leaf\""; break;
            default: begin_value(key); doc += "[]"; break;
        }
        while (frames_.size() > base) {
            doc += frames_.back().object ? '}' : ']';
            frames_.pop_back();
        }
        output_ += cost(d) + value_cost(key_each, d);
        spent();
    }

    void blanks() {
        const uint8_t kind = p_.byte();
        const uint64_t l = p_.count(room() < shape::kMaxLength ? room() : shape::kMaxLength);
        Lcg rng(p_.byte());
        const size_t end = doc.size() + l;
        if (kind & 1) {
            doc += "//";
            while (doc.size() < end) doc += "c /*]}"[rng.next() % 6];
            doc += '\n';
        } else {
            while (doc.size() < end) doc += " \t\r\n"[rng.next() % 4];
        }
        spent();
    }

    void make_corrupt() {
        const uint8_t form = p_.byte();
        corrupt = true;
        stopped_ = true;
        static const Text kKey{"bad", '"', 0};
        switch (form & 3) {
            case 0: begin_value(kKey); doc += "1 2"; break;
            case 1: begin_value(kKey); doc += "tru"; break;
            case 2: begin_value(kKey); doc += "1e999"; break;
            default: break;  // the containers stay open
        }
    }

    void end() {
        junk_ = p_.byte() & 1;
        stopped_ = true;
    }

    Program& p_;
    uint64_t budget_;
    uint64_t output_budget_;
    uint64_t output_ = 0;
    uint64_t made_ = 0;  // operand bytes made, used or not
    bool stopped_ = false;
    bool junk_ = false;
    std::vector<Frame> frames_;
};

}  // namespace json_shape
