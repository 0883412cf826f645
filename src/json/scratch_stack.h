// The parser's stack of finished children waiting for their container to
// close.
//
// A vector would double by allocating anew and copying: for an array of
// ten million numbers that is hundreds of megabytes written twice and
// faulted in twice.  This stack is a chain of chunks instead, each as
// large as all before it together, so it grows without moving anything
// and holds at most twice what it ever held.  Chunks are kept once made:
// the siblings of a large container reuse them.  A chunk is given to the
// system's huge pages before it is first touched.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "memory/poisoning.h"

namespace velmora {
namespace scratch_detail {

// `bytes` of fresh memory for a chunk; throws std::bad_alloc.
void* allocate_chunk(size_t bytes);
void free_chunk(void* chunk) noexcept;

// Chunk k holds kFirst records for k = 0 and kFirst << (k - 1) after it,
// starting at record `chunk_start(k)`.
constexpr size_t chunk_start(int k, size_t first) { return k == 0 ? 0 : first << (k - 1); }
constexpr size_t chunk_capacity(int k, size_t first) { return k == 0 ? first : first << (k - 1); }

// The chunk holding record i.
inline int chunk_of(size_t i, int first_shift) {
    const size_t j = i >> first_shift;
    return j == 0 ? 0 : 64 - __builtin_clzll(static_cast<unsigned long long>(j));
}

}  // namespace scratch_detail

template <class T>
class ScratchStack {
    static_assert(std::is_trivially_copyable<T>::value, "records move as bytes");
    // The first chunk fills one small page, or as much of it as a power of
    // two of records can: where pointers take 4 bytes a member record takes
    // 24, 170 of them fill a page and the first chunk holds 128.
    static constexpr size_t kFirst = size_t{1} << (63 - __builtin_clzll(4096 / sizeof(T)));
    static_assert((kFirst & (kFirst - 1)) == 0, "chunk sizes are powers of two");
    static constexpr int kFirstShift = __builtin_ctzll(kFirst);
    // The last of these would take up to 2^62 bytes (all of them together
    // up to 2^63): never reached, but no size computed here can overflow.
    static constexpr int kMaxChunks = 52;

public:
    ScratchStack() = default;
    ScratchStack(const ScratchStack&) = delete;
    ScratchStack& operator=(const ScratchStack&) = delete;
    ~ScratchStack() {
        for (T* chunk : chunks_) scratch_detail::free_chunk(chunk);
    }

    size_t size() const { return base_ + static_cast<size_t>(cursor_ - begin_); }
    // The bytes of the chunks made so far: they are kept until the end.
    size_t reserved_bytes() const { return chunk_bytes_; }

    void push_back(const T& record) { *push_room() = record; }

    // Room for one more record on top, for the caller to fill.  Writing
    // the fields one by one, where they were just computed, spares the
    // processor a record assembled on the stack in halves and read back
    // whole, which it cannot forward from its store buffer.
    T* push_room() {
        if (cursor_ == end_) next_chunk();
        unpoison_room(cursor_, sizeof(T));
        return cursor_++;
    }

    // Drops the records from `size` (at most size()) on.
    void shrink_to(size_t size) {
        if (size == this->size()) return;
        // Below the top, so the record at `size` exists, and so does its
        // chunk, even where `size` is that chunk's start.
        const int k = scratch_detail::chunk_of(size, kFirstShift);
        if (kPoisoning) {
            // Records above the top are gone: reading one is a fault.
            for (int j = current_; j > k; --j) poison_chunk(j);
        }
        enter(k);
        cursor_ = begin_ + (size - base_);
        poison_room(cursor_, static_cast<size_t>(end_ - cursor_) * sizeof(T));
    }

    // Calls run(records, n) for the records from `first` to the top, in
    // order, one contiguous run per chunk.
    template <class Run>
    void for_each_run(size_t first, Run&& run) const {
        const size_t last = size();
        int k = scratch_detail::chunk_of(first, kFirstShift);
        while (first < last) {
            const size_t start = scratch_detail::chunk_start(k, kFirst);
            const size_t stop = start + scratch_detail::chunk_capacity(k, kFirst);
            const size_t until = stop < last ? stop : last;
            run(chunks_[k] + (first - start), until - first);
            first = until;
            ++k;
        }
    }

    const T& operator[](size_t i) const {
        const int k = scratch_detail::chunk_of(i, kFirstShift);
        return chunks_[k][i - scratch_detail::chunk_start(k, kFirst)];
    }

    // The records from `first` on, indexed from 0 where they lie.
    struct View {
        const ScratchStack& stack;
        size_t first;
        const T& operator[](size_t i) const { return stack[first + i]; }
    };
    View view(size_t first) const { return {*this, first}; }

    // Copies the records from `first` to the top to `out`.
    void copy_out(size_t first, T* out) const {
        for_each_run(first, [&out](const T* records, size_t n) {
            std::memcpy(static_cast<void*>(out), records, n * sizeof(T));
            out += n;
        });
    }

private:
    void enter(int k) {
        begin_ = chunks_[k];
        base_ = scratch_detail::chunk_start(k, kFirst);
        end_ = begin_ + scratch_detail::chunk_capacity(k, kFirst);
        current_ = k;
    }

    void next_chunk() {
        const int k = current_ + 1;
        if (k >= kMaxChunks) throw std::bad_alloc();
        if (!chunks_[k]) {
            const size_t bytes = scratch_detail::chunk_capacity(k, kFirst) * sizeof(T);
            chunks_[k] = static_cast<T*>(scratch_detail::allocate_chunk(bytes));
            chunk_bytes_ += bytes;
            poison_chunk(k);
        }
        enter(k);
        cursor_ = begin_;
    }

    void poison_chunk(int k) {
        poison_room(chunks_[k], scratch_detail::chunk_capacity(k, kFirst) * sizeof(T));
    }

    T* chunks_[kMaxChunks] = {};
    int current_ = -1;  // the chunk holding the top, -1 before the first
    size_t base_ = 0;   // index of the first record of that chunk
    T* begin_ = nullptr;
    T* cursor_ = nullptr;
    T* end_ = nullptr;
    size_t chunk_bytes_ = 0;
};

}  // namespace velmora
