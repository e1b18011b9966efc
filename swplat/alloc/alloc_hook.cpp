// Heap-allocation window and heap ledger.  Test binaries link with
// --wrap=malloc,--wrap=calloc,--wrap=free, so every malloc/free made by the
// objects of the test binary (the library included) comes here first.
//
// Inside a window, allocations made on this thread outside the platform's own
// code are counted, one of them can be made to fail, and the ones still live
// at the end are reported.
//
// The ledger follows every such block on every thread: which are still live,
// and which were released twice.  C++ allocations of the test programs
// (operator new) go straight to the C library, so what the ledger sees is
// plain malloc/calloc/free: the library's own buffers and the records handed
// to callers.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <new>
#include <unordered_map>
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

// One heap block the ledger knows of.
struct Block {
    unsigned long epoch;  // ledger epoch it was allocated in
    bool live;            // false once released
};

struct Ledger {
    std::mutex mutex;
    std::unordered_map<void *, Block> blocks;
    unsigned long epoch = 0;
    size_t double_frees = 0;
};

Ledger &ledger() {
    static Ledger *l = new Ledger();
    return *l;
}

void ledger_note_alloc(void *p) {
    Ledger &l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.blocks[p] = Block{l.epoch, true};
}

// False when p was already released: the release must not reach the C
// library a second time.
bool ledger_note_free(void *p) {
    Ledger &l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.blocks.find(p);
    if (it == l.blocks.end()) return true;  // allocated before the hook saw it
    if (!it->second.live) {
        ++l.double_frees;
        return false;
    }
    it->second.live = false;
    return true;
}

}  // namespace

// Counts one allocation of the window; allocate() makes it unless it is the
// one made to fail.
template <class Allocate>
void *counted(size_t size, Allocate &&allocate) {
    hook_seen = true;
    if (swplat::detail::platform_depth() > 0 || in_hook) return allocate();
    in_hook = true;
    void *p = nullptr;
    if (!window.open) {
        p = allocate();
    } else if (++window.stats.count == window.fail_at) {
        ++window.stats.failed;
    } else {
        p = allocate();
        if (p != nullptr) {
            window.live->push_back(p);
            window.stats.bytes += size;
        }
    }
    if (p != nullptr) ledger_note_alloc(p);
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
    if (ptr == nullptr || in_hook) {
        __real_free(ptr);
        return;
    }
    in_hook = true;
    if (window.open) {
        auto &live = *window.live;
        for (size_t i = live.size(); i > 0; --i) {
            if (live[i - 1] == ptr) {
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i - 1));
                break;
            }
        }
    }
    const bool release = ledger_note_free(ptr);
    in_hook = false;
    if (release) __real_free(ptr);
}

// The test programs' own C++ objects bypass the hook: in a static link the C++
// runtime's operator new would otherwise reach the wrapper too.
void *operator new(size_t size) {
    void *p = __real_malloc(size == 0 ? 1 : size);
    if (p == nullptr) std::abort();
    return p;
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return __real_malloc(size == 0 ? 1 : size);
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
    return __real_malloc(size == 0 ? 1 : size);
}
void operator delete(void *p) noexcept { __real_free(p); }
void operator delete[](void *p) noexcept { __real_free(p); }
void operator delete(void *p, size_t) noexcept { __real_free(p); }
void operator delete[](void *p, size_t) noexcept { __real_free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { __real_free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { __real_free(p); }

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

void heap_ledger_begin() {
    detail::PlatformScope scope;
    warm_up_libc();
    Ledger &l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    for (auto it = l.blocks.begin(); it != l.blocks.end();) {
        it = it->second.live ? std::next(it) : l.blocks.erase(it);
    }
    ++l.epoch;
    l.double_frees = 0;
}

HeapLedger heap_ledger() {
    detail::PlatformScope scope;
    Ledger &l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    HeapLedger out;
    for (const auto &[p, b] : l.blocks) {
        if (b.live && b.epoch == l.epoch) ++out.outstanding;
    }
    out.double_frees = l.double_frees;
    return out;
}

bool alloc_hook_linked() {
    detail::PlatformScope scope;
    // A malloc made here goes through the wrapper when the binary has it.
    void *volatile p = std::malloc(1);  // volatile: keeps the pair from being elided
    std::free(p);
    return hook_seen;
}

}  // namespace swplat
