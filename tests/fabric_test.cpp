// Fabric helpers.  The forwarding driver is a stand-in reached through
// link-time wrappers of open, ioctl and close (this binary only): opening
// "/dev/fcfwd" hands out a descriptor of /dev/null that the stand-in
// recognises, and every other call passes through.
//
// The library holds the driver's descriptor for the life of the process, so
// the first-use tests come first in this file and run before anything opens
// it (gtest runs tests in the order they are defined); every later test works
// whether or not the descriptor is already held.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "acl_tcam.h"
#include "platform_fixture.h"

extern "C" int __real_open(const char *path, int flags, ...);     // NOLINT
extern "C" int __real_close(int fd);                               // NOLINT
extern "C" int __real_ioctl(int fd, unsigned long request, ...);  // NOLINT

namespace {

using Query36 = std::array<unsigned char, 36>;

struct SentQuery {
    int fd;
    unsigned long request;
    Query36 bytes;  // as the library passed them in
};

// The stand-in driver.  All fields are guarded by mu.
struct Driver {
    std::mutex mu;
    std::condition_variable cv;
    int open_errno = 0;   // non-zero: opening the device fails with it
    int ioctl_errno = 0;  // non-zero: the query fails with it
    uint32_t reported_vsan = 0;
    // Opens block until this many are inside open at once (or a time-out),
    // so that concurrent first calls really overlap.
    int open_gate = 0;
    int inside_open = 0;
    size_t opens = 0;      // attempts to open the device
    size_t opened = 0;     // of which succeeded
    size_t closes = 0;     // closes of a device descriptor
    std::set<int> live;    // device descriptors handed out and not closed
    std::vector<SentQuery> queries;
};

Driver &driver() {
    static Driver *d = new Driver();
    return *d;
}

}  // namespace

extern "C" int __wrap_open(const char *path, int flags, ...) {  // NOLINT
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (std::strcmp(path, "/dev/fcfwd") != 0) return __real_open(path, flags, mode);

    auto &d = driver();
    std::unique_lock lock(d.mu);
    ++d.opens;
    if (d.open_errno != 0) {
        errno = d.open_errno;
        return -1;
    }
    ++d.inside_open;
    d.cv.notify_all();
    d.cv.wait_for(lock, std::chrono::seconds(2), [&] { return d.inside_open >= d.open_gate; });
    const int fd = __real_open("/dev/null", O_RDONLY);
    if (fd >= 0) {
        ++d.opened;
        d.live.insert(fd);
    }
    return fd;
}

extern "C" int __wrap_close(int fd) {  // NOLINT
    {
        auto &d = driver();
        std::lock_guard lock(d.mu);
        if (d.live.erase(fd) != 0) ++d.closes;
    }
    return __real_close(fd);
}

extern "C" int __wrap_ioctl(int fd, unsigned long request, ...) {  // NOLINT
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    auto &d = driver();
    std::unique_lock lock(d.mu);
    if (d.live.count(fd) == 0) {
        lock.unlock();
        return __real_ioctl(fd, request, arg);
    }
    SentQuery q{fd, request, {}};
    std::memcpy(q.bytes.data(), arg, q.bytes.size());
    d.queries.push_back(q);
    if (d.ioctl_errno != 0) {
        errno = d.ioctl_errno;
        return -1;
    }
    std::memcpy(static_cast<unsigned char *>(arg) + 20, &d.reported_vsan, 4);
    return 0;
}

namespace {

// Sets the stand-in's behaviour; what it counted stays.
void script(int open_errno, int ioctl_errno, uint32_t reported_vsan, int open_gate = 0) {
    auto &d = driver();
    std::lock_guard lock(d.mu);
    d.open_errno = open_errno;
    d.ioctl_errno = ioctl_errno;
    d.reported_vsan = reported_vsan;
    d.open_gate = open_gate;
    d.inside_open = 0;
}

struct Counts {
    size_t opens, opened, closes, live, queries;
    int held;  // the lowest live device descriptor, -1 when none
};
Counts counts() {
    auto &d = driver();
    std::lock_guard lock(d.mu);
    return {d.opens, d.opened, d.closes, d.live.size(), d.queries.size(),
            d.live.empty() ? -1 : *d.live.begin()};
}

std::vector<SentQuery> queries() {
    auto &d = driver();
    std::lock_guard lock(d.mu);
    return d.queries;
}

// The query bytes as a big-endian host (the target) holds them, rearranged
// into this host's order word by word.
Query36 host_order(const std::string &big_endian_hex) {
    const swplat::Bytes be = hex(big_endian_hex);
    Query36 out{};
    EXPECT_EQ(be.size(), out.size());
    for (size_t w = 0; w < out.size() / 4; ++w) {
        for (size_t b = 0; b < 4; ++b) {
            const size_t from = std::endian::native == std::endian::big ? b : 3 - b;
            out[4 * w + b] = be.at(4 * w + from);
        }
    }
    return out;
}

// ---------------------------------------------------------------- first use

TEST(FabricFirstUse, FailedOpenIsReportedAndRetriedByTheNextCall) {
    ASSERT_EQ(counts().opened, 0u) << "must run before the device is first opened";
    script(ENOENT, 0, 10);
    uint32_t is_virtual = 7;
    EXPECT_EQ(acl_ivr_is_virtual_domain(10, 1, &is_virtual), 0x804e0002u);
    script(EACCES, 0, 10);
    EXPECT_EQ(acl_ivr_is_virtual_domain(10, 1, &is_virtual), 0x804e000du);
    // The open comes first, so an out-of-range domain reports the open.
    EXPECT_EQ(acl_ivr_is_virtual_domain(10, 240, &is_virtual), 0x804e000du);
    EXPECT_EQ(is_virtual, 7u);
    const Counts c = counts();
    EXPECT_EQ(c.opens, 3u);
    EXPECT_EQ(c.live, 0u);
    EXPECT_EQ(c.queries, 0u);
}

TEST(FabricFirstUse, ConcurrentFirstCallsKeepOneDescriptor) {
    ASSERT_EQ(counts().opened, 0u) << "must run before the device is first opened";
    constexpr int kThreads = 16;
    script(0, 0, 10, kThreads);
    const Counts before = counts();
    std::latch start(kThreads);
    std::array<acl_tcam_status, kThreads> status{};
    std::array<uint32_t, kThreads> is_virtual{};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            is_virtual[t] = 7;
            start.arrive_and_wait();
            status[t] = acl_ivr_is_virtual_domain(10, static_cast<uint32_t>(t), &is_virtual[t]);
        });
    }
    for (auto &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(status[t], 0u) << "thread " << t;
        EXPECT_EQ(is_virtual[t], 0u) << "thread " << t;
    }
    const Counts c = counts();
    const size_t opened = c.opened - before.opened;
    EXPECT_GE(opened, 2u) << "the first calls did not overlap";
    EXPECT_EQ(c.live, 1u);
    EXPECT_EQ(c.closes, opened - 1);
    const auto sent = queries();
    ASSERT_EQ(sent.size(), static_cast<size_t>(kThreads));
    for (const auto &q : sent) EXPECT_EQ(q.fd, c.held);

    // From now on the held descriptor serves every call.
    script(0, 0, 10);
    uint32_t v = 7;
    EXPECT_EQ(acl_ivr_is_virtual_domain(10, 3, &v), 0u);
    EXPECT_EQ(counts().opens, c.opens);
}

// -------------------------------------------------- with the device reachable

class Fabric : public LedgerTest {
protected:
    void SetUp() override {
        LedgerTest::SetUp();
        script(0, 0, 0);
    }
};

TEST_F(Fabric, QueryCarriesVsanAndDomainInHostOrder) {
    script(0, 0, 10);
    uint32_t is_virtual = 7;
    ASSERT_EQ(acl_ivr_is_virtual_domain(10, 0x21, &is_virtual), 0u);
    EXPECT_EQ(is_virtual, 0u);
    const auto sent = queries();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().request, 0x4624u);
    EXPECT_EQ(sent.back().bytes, host_order("0000000a 00210000 00ff0000 00000000 00ffffff"
                                            "00000000 00000000 00000000 00000000"));
    ASSERT_EQ(acl_ivr_is_virtual_domain(0xfedcba98, 239, &is_virtual), 0u);
    EXPECT_EQ(queries().back().bytes, host_order("fedcba98 00ef0000 00ff0000 00000000 00ffffff"
                                                 "00000000 00000000 00000000 00000000"));
}

TEST_F(Fabric, VirtualWhenTheDriverReportsAnotherVsan) {
    struct Case {
        uint32_t vsan, domain, reported, expected;
    };
    const Case cases[] = {
        {10, 0x21, 10, 0}, {10, 0x21, 20, 1}, {1, 0, 1, 0}, {4094, 239, 1, 1}, {0, 5, 0x10000, 1},
    };
    for (const auto &c : cases) {
        script(0, 0, c.reported);
        uint32_t is_virtual = 7;
        EXPECT_EQ(acl_ivr_is_virtual_domain(c.vsan, c.domain, &is_virtual), 0u);
        EXPECT_EQ(is_virtual, c.expected) << c.vsan << " reported " << c.reported;
    }
}

TEST_F(Fabric, DomainAbove239IsRefusedWithoutAQuery) {
    uint32_t is_virtual = 7;
    ASSERT_EQ(acl_ivr_is_virtual_domain(1, 0, &is_virtual), 0u);  // the device is held
    const size_t before = counts().queries;
    for (uint32_t domain : {240u, 255u, 0x10000u, 0xffffffffu}) {
        is_virtual = 7;
        EXPECT_EQ(acl_ivr_is_virtual_domain(1, domain, &is_virtual), 0x404e000du) << domain;
        EXPECT_EQ(is_virtual, 7u);
    }
    EXPECT_EQ(counts().queries, before);
}

TEST_F(Fabric, FailedQueryKeepsTheDescriptorAndTheCallersValue) {
    uint32_t is_virtual = 7;
    ASSERT_EQ(acl_ivr_is_virtual_domain(1, 1, &is_virtual), 0u);
    const Counts before = counts();
    script(0, ETIMEDOUT, 0);
    is_virtual = 7;
    EXPECT_EQ(acl_ivr_is_virtual_domain(1, 1, &is_virtual), 0x804e006eu);
    EXPECT_EQ(is_virtual, 7u);
    script(0, 0x1016, 0);  // only the low 12 bits of the error number
    EXPECT_EQ(acl_ivr_is_virtual_domain(1, 1, &is_virtual), 0x804e0016u);
    script(0, 0, 1);
    EXPECT_EQ(acl_ivr_is_virtual_domain(1, 1, &is_virtual), 0u);
    EXPECT_EQ(is_virtual, 0u);
    const Counts after = counts();
    EXPECT_EQ(after.opens, before.opens);
    EXPECT_EQ(after.live, 1u);
    EXPECT_EQ(after.queries, before.queries + 3);
    const auto sent = queries();
    EXPECT_EQ(sent.back().fd, sent.front().fd);
}

TEST(ZsIgnorable, OnlyTheFourSystemStatuses) {
    struct Case {
        acl_tcam_status status;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x804e0016, 1}, {0x804e006b, 1}, {0x804e006e, 1}, {0x804e0071, 1},
        {0x804e006f, 0}, {0x804e0072, 0}, {0x404e0016, 0}, {0, 0},
        {0x804e0000, 0}, {0x004e006e, 0}, {0x814e006e, 0}, {0x80270016, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(acl_tcam_is_zs_ignorable_error(c.status), c.expected) << std::hex << c.status;
    }
}

}  // namespace
