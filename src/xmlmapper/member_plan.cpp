#include "xmlmapper/member_plan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace velmora {

namespace {

// Up to this many children, comparing with the entries made so far costs
// less than hashing.
constexpr size_t kScanLimit = 16;

// The index's first size, in slots, kept from one element to the next.
constexpr size_t kFirstIndexSlots = 64;

bool same(const char* a, size_t an, const char* b, size_t bn) {
    return an == bn && std::memcmp(a, b, an) == 0;
}

uint64_t hash_of(const char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

// Does a member called `entry` (attribute members with their "@") have the
// name `key`?
bool named(const PlanEntry& entry, const ChildKey& key) {
    if (!entry.attribute_name) return same(entry.name, entry.length, key.data, key.length);
    return key.length == entry.length + 1 && key.data[0] == '@' &&
           std::memcmp(key.data + 1, entry.name, entry.length) == 0;
}

uint32_t checked(size_t n) {
    if (n >= kNoSource) throw std::length_error("too many members");
    return static_cast<uint32_t>(n);
}

uint32_t checked_length(const char* text, size_t length) {
    const void* nul = std::memchr(text, '\0', length);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length;
    if (n > UINT32_MAX) throw std::length_error("text too long for JSON");
    return static_cast<uint32_t>(n);
}

// A child's value as a source: resolved here when it is a string or null,
// else the element itself, for the walk.
PlanSource source_of(const XmlNode& child) {
    switch (child.kind()) {
        case NodeKind::Data:
        case NodeKind::Cdata:
            return {nullptr, child.value(), text_length(child), kNoSource};
        case NodeKind::Element:
            if (!child.first_attribute()) {
                const XmlNode* only = child.first_child();
                if (!only) return {nullptr, nullptr, 0, kNoSource};
                if (!only->next_sibling() && only->kind() == NodeKind::Data)
                    return {nullptr, only->value(), text_length(*only), kNoSource};
            }
            break;
        default:
            break;
    }
    return {&child, nullptr, 0, kNoSource};
}

uint32_t add_source(std::vector<PlanSource>& sources, const PlanSource& source) {
    const uint32_t index = checked(sources.size());
    sources.push_back(source);
    return index;
}

void append_to_array(PlanEntry& entry, std::vector<PlanSource>& sources, uint32_t source) {
    sources[source].member = entry.id;
    ++entry.count;
    entry.is_array = true;
}

// A new member, named `key` and holding `source` (which has no member yet).
PlanEntry new_member(const ChildKey& key, bool attribute_name, std::vector<PlanSource>& sources, uint32_t source,
                     size_t members, uint32_t hash) {
    const uint32_t id = checked(members);
    sources[source].member = id;
    return {key.data, key.length, attribute_name, false, source, 1, id, hash, 0};
}

}  // namespace

uint32_t text_length(const XmlNode& node) { return checked_length(node.value(), node.value_length()); }

uint32_t text_length(const XmlAttribute& attribute) {
    return checked_length(attribute.value(), attribute.value_length());
}

ChildKey child_key(const XmlNode& child) {
    switch (child.kind()) {
        case NodeKind::Element:
            return {child.name(), child.name_length()};
        case NodeKind::Data:
        case NodeKind::Cdata:
            return {kTextKey, 5};
        default:
            return {nullptr, 0};
    }
}

void MemberPlanner::plan(const XmlNode& element, std::vector<PlanEntry>& entries,
                         std::vector<PlanSource>& sources) {
    const size_t base = entries.size();
    const size_t sources_base = sources.size();
    for (const XmlAttribute* a = element.first_attribute(); a; a = a->next_attribute()) {
        const uint32_t s = add_source(sources, {nullptr, a->value(), text_length(*a), kNoSource});
        entries.push_back(new_member({a->name(), a->name_length()}, true, sources, s, entries.size() - base, 0));
    }
    const size_t attribute_members = entries.size() - base;
    repeated_ = false;
    if (plan_children(element, entries, sources, base, attribute_members > 0)) {
        if (repeated_) gather_sources(entries, sources, base, sources_base);
        return;
    }
    // A child whose key starts with "@" may meet an attribute member of the
    // same name; only then do the rules need their first-match lookup
    // across attribute members.  Such an element starts over by the rules.
    // The rules alone would serve every element, but their first-match
    // scan costs each repeated key a pass over the members, quadratic in
    // an element's children (docs/performance.md, "Figures behind the
    // code").
    entries.resize(base + attribute_members);
    sources.resize(sources_base + attribute_members);
    size_t children = 0;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) ++children;
    repeated_ = false;
    plan_by_rules(element, entries, sources, base, children);
    if (repeated_) gather_sources(entries, sources, base, sources_base);
}

// Sources are made in document order, one member's spread among the
// others'.  Reading them back member by member would jump through memory
// once per array element; one pass that reads them in order and writes
// each where its member's run begins puts them in member order instead.
void MemberPlanner::gather_sources(std::vector<PlanEntry>& entries, std::vector<PlanSource>& sources, size_t base,
                                   size_t sources_base) {
    // Scratch for this element only, freed at once rather than kept for
    // the whole mapping: kept, it sat in the heap above the tree and made
    // the C library hand the tree's memory back to the system, which the
    // next conversion then paid for again, page by page.
    std::vector<uint32_t> starts(entries.size() - base);
    uint32_t run = checked(sources_base);
    for (size_t i = base; i < entries.size(); ++i) {
        PlanEntry& e = entries[i];
        starts[e.id] = run;
        e.first = run;
        run += e.count;
    }
    std::vector<PlanSource> gathered(sources.size() - sources_base);
    for (size_t k = sources_base; k < sources.size(); ++k) {
        const PlanSource& s = sources[k];
        gathered[starts[s.member]++ - sources_base] = s;
    }
    std::copy(gathered.begin(), gathered.end(), sources.begin() + static_cast<std::ptrdiff_t>(sources_base));
}

void MemberPlanner::start_index(size_t children) {
    hashing_ = children > kScanLimit;
    if (!hashing_) return;
    start_generation();
}

void MemberPlanner::start_generation() {
    used_ = 0;
    if (table_.size() < kFirstIndexSlots) {
        table_.assign(kFirstIndexSlots, Slot{});
        generation_ = 0;
    }
    // A fresh generation empties the whole table without touching it.  The
    // table keeps the size of the widest element so far, and clearing it
    // for each later element past kScanLimit children would cost in
    // proportion to that size, not to the element's own children.
    if (++generation_ == 0) {
        table_.assign(table_.size(), Slot{});
        generation_ = 1;
    }
}

// Doubles the table, keeping the current generation's keys.  The table
// grows with the distinct keys of the largest element, not its children.
void MemberPlanner::grow_index(std::vector<PlanEntry>* entries, size_t base) {
    std::vector<Slot> bigger(table_.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const Slot& slot : table_) {
        if (slot.generation != generation_) continue;
        size_t s = slot.hash & mask;
        while (bigger[s].generation == generation_) s = (s + 1) & mask;
        bigger[s] = slot;
        if (entries) (*entries)[base + slot.position].slot = static_cast<uint32_t>(s);
    }
    table_.swap(bigger);
}

namespace {

ChildKey key_of(const PlanEntry& e) { return {e.name, e.length}; }
ChildKey key_of(const ChildKey& k) { return k; }

uint32_t hash32(const ChildKey& key) { return static_cast<uint32_t>(hash_of(key.data, key.length)); }

// How many children the indexed planning reads ahead of the one it places.
constexpr size_t kLookahead = 8;

}  // namespace

template <class Keys>
uint32_t MemberPlanner::find(const ChildKey& key, uint32_t hash, const Keys& keys, size_t base,
                             uint32_t& slot) const {
    const size_t mask = table_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        const Slot& candidate = table_[s];
        slot = static_cast<uint32_t>(s);
        if (candidate.generation != generation_) return kNoSource;
        if (candidate.hash != hash) continue;
        const ChildKey there = key_of(keys[base + candidate.position]);
        if (same(there.data, there.length, key.data, key.length)) return candidate.position;
    }
}

void MemberPlanner::record(uint32_t slot, uint32_t hash, uint32_t position, std::vector<PlanEntry>* entries,
                           size_t base) {
    table_[slot] = Slot{hash, position, generation_};
    if (entries) (*entries)[base + position].slot = slot;
    if (++used_ * 2 > table_.size()) grow_index(entries, base);
}

namespace {

bool may_meet_attributes(const ChildKey& key, bool has_attributes) {
    return has_attributes && key.length > 0 && key.data[0] == '@';
}

}  // namespace

// Child keys never equal an attribute member's name here, so each key has
// exactly one member.  The first children are compared with the members
// made so far; past a few, the members go into an index and the rest are
// found through it.
//
// A large element's members and index do not fit in cache, and its keys
// repeat in any order, so each child would wait on memory three times:
// for its slot, for the member the slot names, and for that member's key.
// Children are therefore read a few steps ahead of the one being placed,
// and what each will need is fetched in stages while the ones before it
// are placed.  The stages only hint: a member moved in between is simply
// fetched in vain, and a small element never gets that far.
bool MemberPlanner::plan_children(const XmlNode& element, std::vector<PlanEntry>& entries,
                                  std::vector<PlanSource>& sources, size_t base, bool has_attributes) {
    const XmlNode* next = element.first_child();
    for (size_t seen = 0; next && seen < kScanLimit; next = next->next_sibling(), ++seen) {
        const ChildKey key = child_key(*next);
        if (!key.data) continue;
        if (may_meet_attributes(key, has_attributes)) return false;
        const uint32_t s = add_source(sources, source_of(*next));
        size_t at = base;
        while (at < entries.size() &&
               (entries[at].attribute_name || !same(entries[at].name, entries[at].length, key.data, key.length)))
            ++at;
        if (at == entries.size()) {
            entries.push_back(new_member(key, false, sources, s, entries.size() - base, 0));
            continue;
        }
        // Removing the member moves the last one into its place; the
        // array is then appended at the end.
        repeated_ = true;
        append_to_array(entries[at], sources, s);
        if (at != entries.size() - 1) std::swap(entries[at], entries.back());
    }
    if (!next) return true;

    start_generation();
    for (size_t i = base; i < entries.size(); ++i) {
        PlanEntry& e = entries[i];
        if (e.attribute_name) continue;
        e.hash = hash32(key_of(e));
        uint32_t slot = 0;
        find(key_of(e), e.hash, entries, base, slot);
        record(slot, e.hash, checked(i - base), &entries, base);
    }
    struct Ahead {
        const XmlNode* node;
        ChildKey key;
        uint32_t hash;
    };
    Ahead ahead[kLookahead];
    size_t read = 0;
    auto read_one = [&] {
        Ahead& a = ahead[read++ % kLookahead];
        a.node = next;
        a.key = child_key(*next);
        a.hash = a.key.data ? hash32(a.key) : 0;
        next = next->next_sibling();
        if (a.key.data) __builtin_prefetch(&table_[a.hash & (table_.size() - 1)]);
    };
    // The member a child's slot names, if the slot is the key's.
    auto member_hint = [&](const Ahead& a) -> const PlanEntry* {
        if (!a.key.data) return nullptr;
        const Slot& slot = table_[a.hash & (table_.size() - 1)];
        if (slot.generation != generation_ || slot.hash != a.hash) return nullptr;
        return &entries[base + slot.position];
    };
    while (next && read < kLookahead) read_one();
    for (size_t placed = 0; placed < read; ++placed) {
        if (placed + kLookahead / 2 < read) {
            if (const PlanEntry* e = member_hint(ahead[(placed + kLookahead / 2) % kLookahead]))
                __builtin_prefetch(e);
        }
        if (placed + 1 < read) {
            if (const PlanEntry* e = member_hint(ahead[(placed + 1) % kLookahead])) __builtin_prefetch(e->name);
        }
        const Ahead child = ahead[placed % kLookahead];
        if (next) read_one();
        if (!child.key.data) continue;
        if (may_meet_attributes(child.key, has_attributes)) return false;
        const uint32_t s = add_source(sources, source_of(*child.node));
        uint32_t slot = 0;
        const uint32_t found = find(child.key, child.hash, entries, base, slot);
        if (found == kNoSource) {
            entries.push_back(new_member(child.key, false, sources, s, entries.size() - base, child.hash));
            record(slot, child.hash, checked(entries.size() - 1 - base), &entries, base);
            continue;
        }
        const size_t at = base + found;
        const size_t last = entries.size() - 1;
        repeated_ = true;
        append_to_array(entries[at], sources, s);
        // Each member keeps its slot, which learns the new position.
        if (at != last) {
            table_[entries[at].slot].position = checked(last - base);
            table_[entries[last].slot].position = found;
            std::swap(entries[at], entries[last]);
        }
    }
    return true;
}

// The rules taken literally: count keys per child, find the first member
// of that name, attribute members included, swap-remove it and append the
// array.  Only for elements whose "@" child keys may meet an attribute.
void MemberPlanner::plan_by_rules(const XmlNode& element, std::vector<PlanEntry>& entries,
                                  std::vector<PlanSource>& sources, size_t base, size_t children) {
    start_index(children);
    seen_.clear();
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) {
        const ChildKey key = child_key(*c);
        if (!key.data) continue;
        bool repeated = false;
        if (hashing_) {
            // The index serves as the set of keys seen so far.
            const uint32_t hash = hash32(key);
            uint32_t slot = 0;
            repeated = find(key, hash, seen_, 0, slot) != kNoSource;
            if (!repeated) {
                seen_.push_back(key);
                record(slot, hash, checked(seen_.size() - 1), nullptr, 0);
            }
        } else {
            for (const XmlNode* e = element.first_child(); e != c && !repeated; e = e->next_sibling()) {
                const ChildKey earlier = child_key(*e);
                repeated = earlier.data && same(earlier.data, earlier.length, key.data, key.length);
            }
        }
        const uint32_t s = add_source(sources, source_of(*c));
        if (!repeated) {
            entries.push_back(new_member(key, false, sources, s, entries.size() - base, 0));
            continue;
        }
        repeated_ = true;
        size_t at = base;
        while (!named(entries[at], key)) ++at;  // an earlier sibling added one
        PlanEntry gathered = entries[at];
        append_to_array(gathered, sources, s);
        gathered.name = key.data;
        gathered.length = key.length;
        gathered.attribute_name = false;
        entries[at] = entries.back();
        entries.back() = gathered;
    }
}

}  // namespace velmora
