// The member planner across its thresholds: the switch from comparing
// with the members made so far to a hash index after sixteen children, the
// eight children it reads ahead, each doubling of the index, the index
// reused by later elements, a child key starting with "@" met early or
// late, and the record vectors shared by nested elements.  Every expected
// text comes from the model in capacity_xml_model.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capacity_xml_model.h"

namespace {

using namespace capacity_xml;

// The values children take, by turns: null, a text, an object of an
// attribute, and an object of a child.
Child child_numbered(const std::string& key, size_t i) {
    switch (i % 4) {
        case 0: return element(key);
        case 1: return element(key, {text("t" + std::to_string(i))});
        case 2: return element(Element{key, "", {{"n", std::to_string(i)}}, {}});
        default: return element(key, {element("in")});
    }
}

// How the keys of an element's children are drawn.
struct KeyPattern {
    const char* what;
    size_t (*key)(size_t i, size_t n, Random& random);
};

const KeyPattern kPatterns[] = {
    {"all distinct", [](size_t i, size_t, Random&) { return i; }},
    {"one name", [](size_t, size_t, Random&) { return size_t{0}; }},
    {"two names by turns", [](size_t i, size_t, Random&) { return i % 2; }},
    // Sixteen distinct keys fill the compared part; all later children
    // repeat them, so every repeat is found through the index.
    {"the first sixteen again", [](size_t i, size_t, Random&) { return i < 16 ? i : (i * 7) % 16; }},
    {"the last key again", [](size_t i, size_t, Random&) { return i < 16 ? i : size_t{15}; }},
    {"scattered over five", [](size_t, size_t, Random& r) { return r.below(5); }},
    {"scattered over n/2", [](size_t, size_t n, Random& r) { return r.below(n / 2 + 1); }},
    {"new keys and repeats", [](size_t i, size_t, Random& r) { return r.below(2) ? i : r.below(i + 1); }},
};

Element with_children(const KeyPattern& p, size_t n, size_t attributes, uint64_t seed) {
    Element e{"r", "", {}, {}};
    for (size_t a = 0; a < attributes; ++a) e.attributes.push_back({"a" + std::to_string(a), std::to_string(a)});
    Random random(seed);
    for (size_t i = 0; i < n; ++i) {
        const size_t k = p.key(i, n, random);
        // Key 3 stands for the text children: consecutive ones would read
        // back as one text, so those become CDATA.
        if (k == 3) {
            if (!e.children.empty() && e.children.back().kind == Kind::Text) {
                e.children.push_back(cdata("c" + std::to_string(i)));
            } else {
                e.children.push_back(i % 2 ? text("t" + std::to_string(i)) : cdata("c" + std::to_string(i)));
            }
            continue;
        }
        e.children.push_back(child_numbered("k" + std::to_string(k), i));
    }
    return e;
}

// Every child count from none to well past the compared sixteen and the
// eight read ahead behind them (so 15/16/17 children, and 7/8/9 and 3/4/5
// beyond the sixteenth), for every key pattern, with and without
// attribute members in front.
TEST(CapacityXmlMembers, ChildCountsAcrossTheScanAndTheLookahead) {
    for (const KeyPattern& p : kPatterns) {
        for (size_t attributes : {0, 1, 3}) {
            for (size_t n = 0; n <= 48; ++n) {
                const Element e = with_children(p, n, attributes, n * 31 + attributes);
                expect_converts(document(element(e)), std::string(p.what) + ", " + std::to_string(n) +
                                                          " children, " + std::to_string(attributes) + " attributes");
            }
        }
    }
}

// The index starts with 64 slots and doubles when more than half are in
// use, so its k-th doubling happens at the (2^(k+5) + 1)-th distinct key.
// Each element here has d distinct keys around a doubling, and then
// repeats every key in a scattered order: keys recorded before the table
// moved must be found after it, and each swap of two members must update
// the slots the move gave them.
TEST(CapacityXmlMembers, DistinctKeysAroundEachIndexDoubling) {
    for (size_t slots = 64; slots <= 4096; slots *= 2) {
        for (size_t d = slots / 2 - 1; d <= slots / 2 + 1; ++d) {
            Element e{"r", "", {}, {}};
            for (size_t i = 0; i < d; ++i) e.children.push_back(element("k" + std::to_string(i)));
            for (size_t i = 0; i < d; ++i) {
                const size_t k = (i * 7919) % d;
                e.children.push_back(element("k" + std::to_string(k), {text(std::to_string(i))}));
            }
            expect_converts(document(element(e)), std::to_string(d) + " distinct keys");
        }
    }
}

// The index outlives each element: a later element takes it in its grown
// size and marks its slots with a new generation, so the earlier element's
// keys, met again with the same hashes, must count as absent.  The
// elements here are siblings and nested ones, with the same key sets, a
// half-overlapping set, and sizes on both sides of the scan limit.
TEST(CapacityXmlMembers, LaterElementsReuseTheIndex) {
    auto keys = [](size_t from, size_t count, size_t repeats) {
        std::vector<Child> children;
        for (size_t r = 0; r < repeats; ++r)
            for (size_t i = 0; i < count; ++i) children.push_back(element("k" + std::to_string(from + (i * 5) % count)));
        return children;
    };
    const struct {
        const char* what;
        std::vector<std::vector<Child>> siblings;
    } cases[] = {
        {"same keys, once each", {keys(0, 100, 1), keys(0, 100, 1), keys(0, 100, 1)}},
        {"large then small", {keys(0, 300, 2), keys(0, 17, 1), keys(0, 16, 1), keys(0, 15, 1), keys(0, 20, 2)}},
        {"half overlapping", {keys(0, 40, 1), keys(20, 40, 1), keys(10, 40, 2)}},
        {"small then large", {keys(0, 17, 1), keys(0, 200, 3), keys(0, 17, 1)}},
    };
    for (const auto& c : cases) {
        Element outer{"r", "", {}, {}};
        for (const std::vector<Child>& children : c.siblings) outer.children.push_back(element("s", children));
        expect_converts(document(element(outer)), c.what);
        // The same again one level down, each inside the one before.
        Child nested = element("s", c.siblings.back());
        for (size_t i = c.siblings.size() - 1; i-- > 0;) {
            std::vector<Child> children = c.siblings[i];
            children.push_back(nested);
            nested = element("s", children);
        }
        expect_converts(document(nested), std::string(c.what) + ", nested");
    }
}

// A child key starting with "@" may meet an attribute member of the same
// name; the planner then gives up its fast plan wherever it stands and
// plans the element again by the rules.  The "@" child stands at every
// position of elements of 15, 16, 17, 24, 25 and 40 children (inside the
// compared part, at its end, within the eight read ahead, and beyond), in
// elements with and without a matching attribute, once or twice.
TEST(CapacityXmlMembers, AtKeysAtEveryPosition) {
    struct Variant {
        const char* what;
        std::vector<Attribute> attributes;
        const char* at_key;
        bool twice;
    };
    const Variant variants[] = {
        {"matching attribute", {{"x", "1"}}, "@x", false},
        {"matching attribute, twice", {{"x", "1"}}, "@x", true},
        {"matching second attribute, twice", {{"w", "0"}, {"x", "1"}}, "@x", true},
        {"other attribute", {{"y", "1"}}, "@x", true},
        {"no attribute", {}, "@x", true},
        {"repeated attribute name", {{"x", "1"}, {"x", "2"}}, "@x", true},
    };
    for (const Variant& v : variants) {
        for (size_t n : {15, 16, 17, 24, 25, 40}) {
            for (size_t at = 0; at < n; ++at) {
                Element e{"r", "", v.attributes, {}};
                for (size_t i = 0; i < n; ++i) {
                    if (i == at || (v.twice && i == n - 1 - at / 2 && i != at)) {
                        e.children.push_back(element(v.at_key, {text(std::to_string(i))}));
                    } else {
                        e.children.push_back(element("k" + std::to_string(i % 6)));
                    }
                }
                expect_converts(document(element(e)),
                                std::string(v.what) + ", " + std::to_string(n) + " children, @ at " + std::to_string(at));
            }
        }
    }
}

// Planned by the rules, an element past sixteen children finds its repeats
// through the index built over the keys seen so far; that index doubles
// like the other.
TEST(CapacityXmlMembers, AtKeysWithDistinctKeysAroundEachIndexDoubling) {
    for (size_t slots = 64; slots <= 1024; slots *= 2) {
        for (size_t d = slots / 2 - 1; d <= slots / 2 + 1; ++d) {
            Element e{"r", "", {{"x", "1"}, {"k1", "2"}}, {}};
            // The "@x" child comes last, so the fast plan is nearly done
            // when it gives up.
            for (size_t i = 0; i < d; ++i) e.children.push_back(element("k" + std::to_string(i)));
            for (size_t i = 0; i < d; ++i) e.children.push_back(element("k" + std::to_string((i * 13) % d)));
            e.children.push_back(element("@k1"));
            e.children.push_back(element("@x"));
            e.children.push_back(element("@x", {text("last")}));
            expect_converts(document(element(e)), std::to_string(d) + " distinct keys and @ children");
        }
    }
}

// The planner's records of all open elements share two vectors: an inner
// element's plan is appended behind its parent's, so it may move the
// parent's records while their positions are in use.  An outer element of
// m members whose children each hold an element of n children, for every
// small m and n, crosses each growth of those vectors at each depth.
TEST(CapacityXmlMembers, NestedPlansShareTheRecordVectors) {
    for (size_t m = 0; m <= 20; ++m) {
        for (size_t n = 0; n <= 20; ++n) {
            std::vector<Child> inner;
            for (size_t i = 0; i < n; ++i) inner.push_back(child_numbered("i" + std::to_string(i % 7), i));
            Element outer{"r", "", {{"o", "1"}}, {}};
            for (size_t i = 0; i < m; ++i) {
                Element middle{"m" + std::to_string(i % 3), "", {}, inner};
                middle.children.push_back(element("i0", inner));
                outer.children.push_back(element(middle));
            }
            expect_converts(document(element(outer)), std::to_string(m) + " x " + std::to_string(n));
        }
    }
}

}  // namespace
