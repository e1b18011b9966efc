// Heap-allocation window.  Test binaries link with --wrap=malloc,--wrap=free,
// so every malloc/free made by the objects of the test binary (the library
// included) comes here first.  Inside a window, allocations made outside the
// platform's own code are counted, one of them can be made to fail, and the
// ones still live at the end are reported.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "internal.h"
#include "swplat/swplat.h"

extern "C" void *__real_malloc(size_t size);  // NOLINT
extern "C" void *__real_calloc(size_t n, size_t size);  // NOLINT
extern "C" void __real_free(void *ptr);       // NOLINT

namespace {

struct Window {
    bool open = false;
    size_t fail_at = 0;
    swplat::AllocStats stats;
    std::vector<void *> *live = nullptr;  // pointers allocated inside the window
};

thread_local Window window;
thread_local bool in_hook = false;
bool hook_seen = false;

}  // namespace

// Counts one allocation of the window; allocate() makes it unless it is the
// one made to fail.
template <class Allocate>
void *counted(size_t size, Allocate &&allocate) {
    hook_seen = true;
    if (!window.open || swplat::detail::platform_depth() > 0 || in_hook) return allocate();
    in_hook = true;
    ++window.stats.count;
    void *p = nullptr;
    if (window.stats.count == window.fail_at) {
        ++window.stats.failed;
    } else {
        p = allocate();
        if (p != nullptr) {
            window.live->push_back(p);
            window.stats.bytes += size;
        }
    }
    in_hook = false;
    return p;
}

extern "C" void *__wrap_malloc(size_t size) {  // NOLINT
    return counted(size, [&] { return __real_malloc(size); });
}

// The compiler may fold malloc followed by zeroing into calloc.
extern "C" void *__wrap_calloc(size_t n, size_t size) {  // NOLINT
    return counted(n * size, [&] { return __real_calloc(n, size); });
}

extern "C" void __wrap_free(void *ptr) {  // NOLINT
    if (ptr != nullptr && window.open && !in_hook) {
        in_hook = true;
        auto &live = *window.live;
        for (size_t i = live.size(); i > 0; --i) {
            if (live[i - 1] == ptr) {
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i - 1));
                break;
            }
        }
        in_hook = false;
    }
    __real_free(ptr);
}

namespace swplat {

// The C library sets up some of its state lazily with malloc (the stdio
// buffers, the message catalogue behind perror).  That happens once, here,
// with the console captured, so that it is not taken for the
// library's allocations.
static void warm_up_libc() {
    static bool done = false;
    if (done) return;
    done = true;
    swplat::ConsoleCapture quiet;
    std::printf("%s%d\n", "", 0);
    // An unused stderr makes perror open a stream of its own on every call;
    // once stderr has been written to, perror writes to it directly.
    std::fwide(stderr, -1);
    const int saved_errno = errno;
    errno = 110;
    std::perror("");
    errno = 0x1234;
    std::perror("");
    errno = saved_errno;
}

void alloc_window_begin(size_t fail_at) {
    detail::PlatformScope scope;
    warm_up_libc();
    if (window.live == nullptr) window.live = new std::vector<void *>();
    window.live->clear();
    window.stats = {};
    window.fail_at = fail_at;
    window.open = true;
}

AllocStats alloc_window_end() {
    detail::PlatformScope scope;
    window.open = false;
    AllocStats s = window.stats;
    s.live = window.live ? window.live->size() : 0;
    return s;
}

bool alloc_hook_linked() {
    detail::PlatformScope scope;
    // A malloc made here goes through the wrapper when the binary has it.
    void *volatile p = std::malloc(1);  // volatile: keeps the pair from being elided
    std::free(p);
    return hook_seen;
}

}  // namespace swplat
