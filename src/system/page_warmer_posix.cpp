// The page warmer on Linux: a POSIX thread that makes the pages asked for
// resident (populate_pages) a chunk at a time, and sleeps on a condition
// variable while there is nothing to do.  Elsewhere (no way to make pages
// resident without writing them, or a build without threads) start()
// refuses.
#include "memory/page_warmer.h"

#if defined(__linux__) && !defined(VELMORA_NO_THREADS)
#define VELMORA_PAGE_WARMER 1
#include <pthread.h>
#include <signal.h>

#include <new>

#include "memory/page_advice.h"
#endif

namespace velmora {

#if defined(VELMORA_PAGE_WARMER)

struct PageWarmer::State {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;  // a request, or the end
    pthread_cond_t caught_up = PTHREAD_COND_INITIALIZER;
    pthread_t thread{};
    // Under the lock: the request, how far the helper has come in it, and
    // how the owner wants it to end.
    char* begin = nullptr;
    char* to = nullptr;
    char* done = nullptr;
    bool stopping = false;
    bool finishing = false;

    bool has_work() const { return done < to; }

    void run() {
        pthread_mutex_lock(&lock);
        for (;;) {
            while (!stopping && !has_work() && !finishing) pthread_cond_wait(&changed, &lock);
            if (stopping || !has_work()) break;  // stopped, or finished with all done
            char* from = done;
            char* const request = begin;
            const size_t left = static_cast<size_t>(to - from);
            const size_t size = left < kChunk ? left : kChunk;
            pthread_mutex_unlock(&lock);
            populate_pages(from, size);
            pthread_mutex_lock(&lock);
            // A new request meanwhile starts from its own begin.
            if (begin == request && done == from) done = from + size;
            if (!has_work()) pthread_cond_broadcast(&caught_up);
        }
        pthread_cond_broadcast(&caught_up);
        pthread_mutex_unlock(&lock);
    }

    ~State() {
        pthread_cond_destroy(&caught_up);
        pthread_cond_destroy(&changed);
        pthread_mutex_destroy(&lock);
    }
};

namespace {

void* warm_pages(void* state) {
    static_cast<PageWarmer::State*>(state)->run();
    return nullptr;
}

// The helper's stack: it makes system calls only.
constexpr size_t kStackSize = size_t{64} << 10;

}  // namespace

bool PageWarmer::start() {
    if (state_) return true;
    State* state = new (std::nothrow) State;
    if (!state) return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete state;
        return false;
    }
    pthread_attr_setstacksize(&attributes, kStackSize);
    // The helper takes none of the process's signals: they keep going to
    // the threads the program made, as without it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const bool made = pthread_create(&state->thread, &attributes, warm_pages, state) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (!made) {
        delete state;
        return false;
    }
    state_ = state;
    return true;
}

void PageWarmer::warm(char* begin, char* to) {
    State* s = state_;
    if (!s) return;
    pthread_mutex_lock(&s->lock);
    if (begin != s->begin) {
        s->begin = begin;
        s->done = begin;
        s->to = begin;
    }
    const bool more = to > s->to;
    if (more) s->to = to;
    pthread_mutex_unlock(&s->lock);
    if (more) pthread_cond_signal(&s->changed);
}

void PageWarmer::finish() {
    State* s = state_;
    if (!s) return;
    pthread_mutex_lock(&s->lock);
    s->finishing = true;
    pthread_cond_signal(&s->changed);
    while (s->has_work()) pthread_cond_wait(&s->caught_up, &s->lock);
    pthread_mutex_unlock(&s->lock);
    stop();
}

void PageWarmer::stop() {
    State* s = state_;
    if (!s) return;
    pthread_mutex_lock(&s->lock);
    s->stopping = true;
    pthread_mutex_unlock(&s->lock);
    pthread_cond_signal(&s->changed);
    pthread_join(s->thread, nullptr);
    delete s;
    state_ = nullptr;
}

#else

struct PageWarmer::State {};

bool PageWarmer::start() { return false; }
void PageWarmer::warm(char*, char*) {}
void PageWarmer::finish() {}
void PageWarmer::stop() {}

#endif

}  // namespace velmora
