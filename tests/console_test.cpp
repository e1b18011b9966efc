// The console: its formatter writes what printf writes, its three settings
// send the library's lines where they are asked to go, and the setting can
// change while other threads print.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "acl_tcam.h"
#include "acl_tcam/swplat.h"
#include "transport/console.h"

namespace {

// Lines a callback received, one element per call.
struct Received {
    std::vector<std::string> lines;
    std::string text() const {
        std::string all;
        for (const auto &l : lines) all += l;
        return all;
    }
};

void collect(const char *text, size_t len, void *ctx) {
    // The text is followed by a NUL.
    EXPECT_EQ(text[len], '\0');
    static_cast<Received *>(ctx)->lines.emplace_back(text, len);
}

class ConsoleTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr), ACL_TCAM_OK);
    }

    // What one console line delivers to a callback.
    template <class F>
    Received through_callback(F &&print) {
        Received r;
        EXPECT_EQ(acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, collect, &r), ACL_TCAM_OK);
        print();
        EXPECT_EQ(acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr), ACL_TCAM_OK);
        return r;
    }
};

// Each case prints through the console and through snprintf with the same
// format and arguments; the format is checked against the arguments by the
// compiler for both.
#define SAME_AS_PRINTF(...)                                                        \
    do {                                                                           \
        char expected[1024];                                                       \
        std::snprintf(expected, sizeof expected, __VA_ARGS__);                     \
        const Received r = through_callback([&] { acl::console::line(__VA_ARGS__); }); \
        EXPECT_EQ(r.text(), expected) << "format " << #__VA_ARGS__;                \
        EXPECT_LE(r.lines.size(), 1u);                                             \
    } while (0)

TEST_F(ConsoleTest, FormatsAsPrintfDoes) {
    const uint32_t all_ones = 0xffffffffu;
    const int8_t minus_one8 = -1;
    const uint8_t byte = 255;
    const uint16_t half = 65535;
    const int16_t minus_half = -32768;
    const long l = -123456789L;
    const unsigned long ul = ULONG_MAX;
    const long long ll = LLONG_MIN;
    const unsigned long long ull = ULLONG_MAX;
    const char *name = "acl_tcam_send_program_entries";
    const char text[] = {'a', 'b', 'c', 'd'};  // no NUL: bounded by the precision

    SAME_AS_PRINTF("Seq#   : %d\n", 7);
    SAME_AS_PRINTF("%d %d %d %d\n", INT_MIN, INT_MAX, 0, -1);
    SAME_AS_PRINTF("%d|%u|%x|%X\n", all_ones, all_ones, all_ones, all_ones);
    SAME_AS_PRINTF("%x %x %u\n", -1, INT_MIN, -2);
    SAME_AS_PRINTF("%d %x %d %x %d\n", minus_one8, minus_one8, byte, half, minus_half);
    SAME_AS_PRINTF("%ld %lx %lu\n", l, l, ul);
    SAME_AS_PRINTF("%lld %llx %llu %llX\n", ll, ull, ull, 0xabcdef0123ull);
    SAME_AS_PRINTF("Bit Field: %llx, Offset: %d, ", 0x209ull, 13);
    SAME_AS_PRINTF("[%5d][%-5d][%05d][%05d][%08x][%2d][%-1d]\n", 42, 42, 42, -42, 0xbeefu, 12345,
                   7);
    SAME_AS_PRINTF("[%c][%3c][%-3c]\n", 'x', 'y', 'z');
    SAME_AS_PRINTF("ACL TCAM Event! %s\n", name);
    SAME_AS_PRINTF("[%12s][%-12s][%.3s][%8.2s][%s]\n", "abc", "abc", "abcdef", "abcdef", "");
    SAME_AS_PRINTF("[%.*s][%.*s][%.*s]\n", 2, text, 4, text, 0, text);
    SAME_AS_PRINTF("[%.*s]\n", -1, "a negative precision is none");
    SAME_AS_PRINTF("100%% of %d%%\n", 3);
    SAME_AS_PRINTF("no conversion at all\n");
    // Six plain conversions, and seven (past the compact form).
    SAME_AS_PRINTF("%d|%x|%u|%llx|%d|%X\n", -5, 0xabcu, 7u, 0x123456789ull, 1, 0xdeadu);
    SAME_AS_PRINTF("%d %d %d %d %d %d %d\n", 1, 22, 333, 4444, 55555, 666666, 7777777);
    SAME_AS_PRINTF("%%%d%%%d%%\n", 1, 2);
    // Text that fits the buffer, but not with the longest numbers.
    SAME_AS_PRINTF("%d: "
                   "....................................................................."
                   "....................................................................."
                   "....................................................................."
                   "..........%d\n",
                   -1, 2);
    SAME_AS_PRINTF("\n%s: status: 0x%x\n", "acl_tcam_send_flip_vsan_mask", 0x404e0011u);
}

TEST_F(ConsoleTest, NullStringPrintsAsTheCLibraryPrintsIt) {
    const char *volatile none = nullptr;
    const Received r = through_callback([&] { acl::console::line("[%s][%.*s]\n", none, 3, none); });
    EXPECT_EQ(r.text(), "[(null)][]\n");
}

// A line longer than the buffer arrives in pieces that add up to it.
TEST_F(ConsoleTest, LongLineArrivesInPieces) {
    const std::string big(600, 'q');
    const Received r =
        through_callback([&] { acl::console::line("<%s|%d>\n", big.c_str(), 12345); });
    EXPECT_EQ(r.text(), "<" + big + "|12345>\n");
    ASSERT_EQ(r.lines.size(), 3u);
    for (const auto &piece : r.lines) EXPECT_LE(piece.size(), 255u);
}

// The library's own lines: one callback call per line, nothing on standard
// output; the default puts them on standard output in order with the
// caller's output; off prints nothing and the codec still works.
TEST_F(ConsoleTest, SettingsRouteTheLibrarysLines) {
    const auto codec = [] {
        acl_tcam_entry *e = nullptr;
        EXPECT_EQ(acl_tcam_entry_alloc(0, &e, 0x209), ACL_TCAM_OK);
        const uint8_t three = 3;
        const uint32_t fcid = 0x00fffcff;
        const uint16_t v204 = 204;
        uint8_t out8 = 0;
        uint32_t out = 0;
        acl_tcam_set_field(0, e, 1u << 0, &three);
        acl_tcam_set_field(0, e, 1u << 3, &fcid);
        acl_tcam_set_field(0, e, 1u << 9, &v204);
        EXPECT_EQ(acl_tcam_get_field(0, e, 1u << 0, &out8), ACL_TCAM_OK);
        EXPECT_EQ(acl_tcam_get_field(0, e, 1u << 3, &out), ACL_TCAM_OK);
        EXPECT_EQ(out8, 3u);
        EXPECT_EQ(out, 0x00fffcffu);
        const uint8_t expected[] = {0, 0, 0, 19, 0x09, 0x02, 0, 0, 0, 0, 0, 0,
                                    3, 0xff, 0xfc, 0xff, 0, 0, 0xcc};
        EXPECT_EQ(std::memcmp(e, expected, sizeof expected), 0);
        std::free(e);
    };
    const std::vector<std::string> lines = {
        "Uint8 Value: 3\n",
        "FCID : 255.252.255\n",
        "Value :204\n",
        "Bit Field: 209, Offset: 12, Uint8 Value(1) : 3\n",
        "Bit Field: 209, Offset: 13, FCID : 255.252.255\n",
    };
    std::string all;
    for (const auto &l : lines) all += l;

    // Failures inside a capture would be captured too: compare afterwards.
    const auto stdout_of = [](auto &&f) {
        swplat::ConsoleCapture capture;
        f();
        return capture.out();
    };
    Received r;
    EXPECT_EQ(stdout_of([&] { r = through_callback(codec); }), "");
    EXPECT_EQ(r.lines, lines);

    EXPECT_EQ(stdout_of([&] {
                  std::printf("before\n");
                  codec();
                  std::printf("after\n");
              }),
              "before\n" + all + "after\n");

    bool enabled_when_off = true;
    EXPECT_EQ(stdout_of([&] {
                  acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
                  enabled_when_off = acl::console::enabled();
                  codec();
                  acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr);
              }),
              "");
    EXPECT_FALSE(enabled_when_off);
    EXPECT_TRUE(acl::console::enabled());
}

// The reader's line for a field that only takes room has no end; it still
// reaches the callback as one piece.
TEST_F(ConsoleTest, ReaderLineWithoutEndIsOneCall) {
    acl_tcam_entry *e = nullptr;
    ASSERT_EQ(acl_tcam_entry_alloc(1, &e, uint64_t{1} << 14), ACL_TCAM_OK);
    uint64_t out = 0;
    const Received r = through_callback([&] { acl_tcam_get_field(1, e, uint64_t{1} << 14, &out); });
    EXPECT_EQ(r.lines, std::vector<std::string>{"Bit Field: 4000, Offset: 12, "});
    std::free(e);
}

TEST_F(ConsoleTest, RefusedSettingsLeaveTheSettingAlone) {
    Received r;
    ASSERT_EQ(acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, collect, &r), ACL_TCAM_OK);
    EXPECT_EQ(acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, nullptr, &r),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(acl_tcam_set_console(3, collect, &r), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(acl_tcam_set_console(0xffffffffu, nullptr, nullptr), ACL_TCAM_ERR_INVALID_ARG);
    acl::console::line("still %s\n", "here");
    EXPECT_EQ(r.lines, std::vector<std::string>{"still here\n"});
}

// The refused send's line stays on standard error whatever the setting.
TEST_F(ConsoleTest, RefusedSendStillWritesStandardError) {
    for (uint32_t mode : {ACL_TCAM_CONSOLE_OFF, ACL_TCAM_CONSOLE_CALLBACK}) {
        swplat::reset();
        mts_handle h = swplat::open_handle();
        Received r;
        ASSERT_EQ(acl_tcam_set_console(mode, collect, &r), ACL_TCAM_OK);
        swplat::fail_send(1, 110);
        swplat::ConsoleCapture capture;
        const mts_addr dst{0x102, 906};
        EXPECT_EQ(acl_tcam_mts_send(h, &dst, 700, nullptr, 0, nullptr, nullptr), 0x804e006eu);
        EXPECT_EQ(capture.err(),
                  std::string("Unable to send MTS message: ") + std::strerror(110) + "\n");
        EXPECT_EQ(capture.out(), "");
        EXPECT_TRUE(r.lines.empty());
        swplat::close_handle(h);
    }
}

// Threads print while another switches between two callbacks, off and
// standard output: every line arrives whole, and each callback only ever
// sees its own context.
struct Tagged {
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> wrong{0};
};
Tagged g_a, g_b;

void tagged_a(const char *text, size_t len, void *ctx) {
    g_a.calls.fetch_add(1, std::memory_order_relaxed);
    if (ctx != &g_a || len != 16 || std::strncmp(text, "Uint8 Value: ", 13) != 0 ||
        text[len - 1] != '\n') {
        g_a.wrong.fetch_add(1, std::memory_order_relaxed);
    }
}
void tagged_b(const char *text, size_t len, void *ctx) {
    g_b.calls.fetch_add(1, std::memory_order_relaxed);
    if (ctx != &g_b || len != 16 || std::strncmp(text, "Uint8 Value: ", 13) != 0 ||
        text[len - 1] != '\n') {
        g_b.wrong.fetch_add(1, std::memory_order_relaxed);
    }
}

TEST_F(ConsoleTest, SettingChangesWhileOtherThreadsPrint) {
    std::string out;
    {
        swplat::ConsoleCapture capture;  // the standard-output phases land here
        std::atomic<bool> stop{false};
        // Records allocated here: the test's allocation counter is not for
        // several threads.
        acl_tcam_entry *records[4] = {};
        for (auto &e : records) ASSERT_EQ(acl_tcam_entry_alloc(0, &e, 1), ACL_TCAM_OK);
        std::vector<std::thread> printers;
        for (acl_tcam_entry *e : records) {
            printers.emplace_back([&stop, e] {
                const uint8_t v = 42;
                while (!stop.load(std::memory_order_relaxed)) acl_tcam_set_field(0, e, 1, &v);
            });
        }
        const uint32_t modes[] = {ACL_TCAM_CONSOLE_CALLBACK, ACL_TCAM_CONSOLE_OFF,
                                  ACL_TCAM_CONSOLE_CALLBACK, ACL_TCAM_CONSOLE_STDOUT};
        // Until both callbacks have been busy for a while (bounded).
        for (int i = 0; i < 400000; ++i) {
            if (i >= 4000 && g_a.calls.load() > 1000 && g_b.calls.load() > 1000) break;
            const uint32_t mode = modes[i % 4];
            const bool a = (i / 4) % 2 == 0;
            if (acl_tcam_set_console(mode, a ? tagged_a : tagged_b, a ? &g_a : &g_b) !=
                ACL_TCAM_OK) {
                g_a.wrong.fetch_add(1);
            }
            std::this_thread::yield();
        }
        stop = true;
        for (auto &t : printers) t.join();
        for (acl_tcam_entry *e : records) std::free(e);
        acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr);
        out = capture.out();
    }
    EXPECT_EQ(g_a.wrong.load(), 0u);
    EXPECT_EQ(g_b.wrong.load(), 0u);
    EXPECT_GT(g_a.calls.load(), 0u);
    EXPECT_GT(g_b.calls.load(), 0u);
    // Whatever reached standard output are whole lines.
    size_t at = 0;
    while (at < out.size()) {
        ASSERT_EQ(out.compare(at, 16, "Uint8 Value: 42\n"), 0) << "at " << at;
        at += 16;
    }
}

}  // namespace
