// Heap-allocation window and heap ledger.
//
// Test programs link a copy of the library whose malloc and calloc calls are
// renamed to swplat_counted_malloc / swplat_counted_calloc, and link with
// --wrap=malloc,--wrap=calloc,--wrap=free.  So the library's allocations, and
// only those, are counted here; every free of the program passes here too.
//
// Inside a window, the library's allocations on this thread are counted, one
// of them can be made to fail, and the ones still live at the end are
// reported.  The ledger follows the library's blocks on every thread: which
// are still live, and which were released twice (such a release does not
// reach the C library).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "acl_tcam/swplat.h"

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
std::atomic<bool> hook_seen{false};  // set from every thread that allocates

// One library block the ledger knows of.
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

// Another allocator of the program handed out p: a released library block
// that was there is gone for good.
void ledger_note_reuse(void *p) {
    Ledger &l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.blocks.find(p);
    if (it != l.blocks.end() && !it->second.live) l.blocks.erase(it);
}

// False when p was already released: the release must not reach the C
// library a second time.
bool ledger_note_free(void *p) {
    Ledger &l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.blocks.find(p);
    if (it == l.blocks.end()) return true;  // not the library's
    if (!it->second.live) {
        ++l.double_frees;
        return false;
    }
    it->second.live = false;
    return true;
}

// Marks the hook's own work on this thread: the allocations and releases of
// its bookkeeping pass straight through (in a static program they reach the
// hook too).
class HookScope {
public:
    HookScope() : outer_(in_hook) { in_hook = true; }
    ~HookScope() { in_hook = outer_; }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;

private:
    bool outer_;
};

// One allocation of the library; allocate() makes it unless the window makes
// it fail.
template <class Allocate>
void *counted(size_t size, Allocate &&allocate) {
    hook_seen.store(true, std::memory_order_relaxed);
    if (in_hook) return allocate();
    HookScope hook;
    void *p = nullptr;
    if (!window.open) {
        p = allocate();
    } else if (++window.stats.count == window.fail_at) {
        ++window.stats.failed;
        window.stats.sends_at_failure = swplat::sends_total();
    } else {
        p = allocate();
        if (p != nullptr) {
            window.live->push_back(p);
            window.stats.bytes += size;
        }
    }
    if (p != nullptr) ledger_note_alloc(p);
    return p;
}

template <class Allocate>
void *passed_on(Allocate &&allocate) {
    hook_seen.store(true, std::memory_order_relaxed);
    void *p = allocate();
    if (p != nullptr && !in_hook) {
        HookScope hook;
        ledger_note_reuse(p);
    }
    return p;
}

}  // namespace

extern "C" void *swplat_counted_malloc(size_t size) {
    return counted(size, [&] { return __real_malloc(size); });
}

// The compiler may fold malloc followed by zeroing into calloc.
extern "C" void *swplat_counted_calloc(size_t n, size_t size) {
    return counted(n * size, [&] { return __real_calloc(n, size); });
}

extern "C" void *__wrap_malloc(size_t size) {  // NOLINT
    return passed_on([&] { return __real_malloc(size); });
}

extern "C" void *__wrap_calloc(size_t n, size_t size) {  // NOLINT
    return passed_on([&] { return __real_calloc(n, size); });
}

extern "C" void __wrap_free(void *ptr) {  // NOLINT
    if (ptr == nullptr || in_hook) {
        __real_free(ptr);
        return;
    }
    bool release = true;
    {
        HookScope hook;
        if (window.open) {
            auto &live = *window.live;
            for (size_t i = live.size(); i > 0; --i) {
                if (live[i - 1] == ptr) {
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(i - 1));
                    break;
                }
            }
        }
        release = ledger_note_free(ptr);
    }
    if (release) __real_free(ptr);
}

namespace swplat {

void alloc_window_begin(size_t fail_at) {
    HookScope hook;
    if (window.live == nullptr) window.live = new std::vector<void *>();
    window.live->clear();
    window.stats = {};
    window.fail_at = fail_at;
    window.open = true;
}

AllocStats alloc_window_end() {
    HookScope hook;
    window.open = false;
    AllocStats s = window.stats;
    s.live = window.live ? window.live->size() : 0;
    return s;
}

void heap_ledger_begin() {
    HookScope hook;
    Ledger &l = ledger();
    std::lock_guard<std::mutex> lock(l.mutex);
    for (auto it = l.blocks.begin(); it != l.blocks.end();) {
        it = it->second.live ? std::next(it) : l.blocks.erase(it);
    }
    ++l.epoch;
    l.double_frees = 0;
}

HeapLedger heap_ledger() {
    HookScope hook;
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
    // A malloc made here passes the hook when the program has the wrapper.
    void *volatile p = std::malloc(1);  // volatile: keeps the pair from being elided
    std::free(p);
    return hook_seen.load(std::memory_order_relaxed);
}

}  // namespace swplat
