// A helper thread that makes the pages of a large block resident ahead of
// the thread filling it, so that the filling thread rarely waits for the
// system to provide a fresh page.  The owner tells it, now and then, how
// far the pages should be warm; it never warms past that.  Each platform
// answers in src/system/ (page_warmer_posix.cpp; page_warmer_none.cpp for
// Windows and WebAssembly); where there are no threads, or making pages
// resident is not possible, start() refuses and the owner fills its block
// as it would without one.
//
// One owner thread calls every member.  The helper lives from start() to
// stop() (the destructor stops it): an owner starts and stops it within
// one conversion.
#pragma once

#include <cstddef>

namespace velmora {

class PageWarmer {
public:
    // The helper makes pages resident this many bytes per call to the
    // system, and looks whether it is to stop between two calls.
    static constexpr size_t kChunk = size_t{2} << 20;

    PageWarmer() = default;
    ~PageWarmer() { stop(); }
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    // Starts the helper, waiting for work; true when it runs (also when it
    // already did).  False where none can run: then warm() does nothing.
    bool start();
    bool running() const { return state_ != nullptr; }

    // Asks for the whole pages of [begin, to) to be made resident.  The
    // same `begin` as the last request extends it (a smaller `to` changes
    // nothing); another one replaces it, and the helper goes on from the
    // new `begin`.  The memory must stay allocated until stop() returns.
    void warm(char* begin, char* to);

    // Waits until every page asked for is resident, then stops the helper.
    void finish();

    // Stops the helper, leaving what it has not reached yet; returns once
    // the helper has ended (at most one chunk later).
    void stop();

    struct State;

private:
    State* state_ = nullptr;
};

}  // namespace velmora
