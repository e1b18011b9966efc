// TCAM entry records: allocation, field writer and reader, gen-6 records,
// the byte-order functions.  Records are compared as whole byte strings;
// console lines as whole strings.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "acl_tcam.h"
#include "platform_fixture.h"
#include "acl_tcam/swplat.h"

namespace {

using swplat::Bytes;

// The operand is widened to 64 bits before the shift, because a plain int could not hold masks
// such as bit(38) or bit(63). n must stay below 64; shifting by 64 is undefined.
constexpr uint64_t bit(unsigned n) { return uint64_t{1} << n; }

// The catalogues as the record format defines them, written out here
// independently of the library: slot sizes per bit, and value kinds per bit
// (b Uint8, w Uint16, i Integer, v VSAN, f FCID, l Lun, - none).
constexpr uint32_t kSizes0[64] = {1, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 1, 1, 8, 8, 2,
                                  2, 1, 1, 1, 1, 1, 1, 4, 4, 1, 1, 1, 2, 1, 1, 1,
                                  1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 2, 4, 1, 4, 4,
                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 2};
// Kind 1 differs from kind 0 at bits 19, 28, 34, 35, 36, 38, 43, 44, 46 and 47, so the same mask
// can give another record length and other offsets. With every bit set the slots add up to 132
// bytes here and to 129 in kind 0, the two totals that the allocation test uses.
constexpr uint32_t kSizes1[64] = {1, 4, 4, 4, 4, 4, 4, 2, 2, 2, 2, 1, 1, 8, 8, 2,
                                  2, 1, 1, 2, 1, 1, 1, 4, 4, 1, 1, 1, 1, 1, 1, 1,
                                  1, 1, 1, 8, 8, 1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1,
                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 2};
// Bits 2 and 3 take 8 bytes and bit 5 takes 2; the others take one. Fields 0 to 5 together
// therefore fill 1 + 1 + 8 + 8 + 1 + 2 = 21 bytes, the figure behind the gen-6 record lengths
// below.
constexpr uint32_t kSizesAdditional[64] = {1, 1, 8, 8, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                           1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// The adjacent literals join into one string of 64 characters, indexed by bit number, so a group
// of eight covers one mask byte. A character too many or too few would shift the fields after it,
// and the width test would fail. In kind 0 only bit 50 has no value.
const std::string kKinds0 =
    "bvvffffw" "wwwbbllw" "wbbbbbbi" "ibbbwbbb" "bbwbwbbb" "bbwwfbfv" "bb-bbbbb" "bbbbbiiw";
// A '-' does not mean that the field takes no room: bit 35 has no value here, yet its slot is 8
// bytes and still moves the fields behind it. Offsets must therefore come from the size listing
// and never from these kinds.
const std::string kKinds1 =
    "bvvffffw" "wwwbbl-w" "wbbw-bbi" "i----bbb" "b----bb-" "-bwbbbbb" "bbbbbbbb" "bbb-----";

// Zero selects the first catalogue and any other number the second, the same rule the tests expect
// of the library for kinds such as 7 and -1.
const uint32_t *sizes_of(int32_t kind) { return kind == 0 ? kSizes0 : kSizes1; }
const std::string &kinds_of(int32_t kind) { return kind == 0 ? kKinds0 : kKinds1; }

// This is the width of the caller's variable, not of the slot. The kinds v, f and i share the
// default of 4 bytes, so a mistyped letter would also count as 4.
size_t width_of(char kind) {
    switch (kind) {
    case 'b': return 1;
    case 'w': return 2;
    case 'l': return 8;
    case '-': return 0;
    default: return 4;
    }
}

// Sum of the sizes of the fields present in mask below bit n.
size_t sizes_below(const uint32_t *sizes, uint64_t mask, unsigned n) {
    // With mask 0x209 (bits 0, 3 and 9) and n = 9 in kind 0 the sum is 1 + 4 = 5, so field 9 of an
    // ordinary record starts at 12 + 5 = 17. Bit n itself is not counted and need not be present.
    // Passing n = 64 gives the length of all slots.
    size_t s = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (mask & bit(i)) s += sizes[i];
    }
    return s;
}

// A record owned by the test, released with free as callers do.
struct Entry {
    // Null until an allocation call stores a record through &p. The pointer must come from malloc
    // or a relative, since the destructor hands it to free.
    acl_tcam_entry *p = nullptr;

    Entry() = default;
    // The source is emptied so that just one of the two objects frees the record. The alloc
    // helpers return an Entry by value and need this constructor, because copying is deleted.
    Entry(Entry &&other) noexcept : p(other.p) { other.p = nullptr; }
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    ~Entry() { std::free(p); }

    uint8_t *raw() const { return reinterpret_cast<uint8_t *>(p); }
    // Assembles the big-endian size word with shifts, so the result does not depend on the host's
    // byte order: 00 00 00 13 gives 19. The record must exist, as p is read without a null check,
    // and bytes() relies on this number for how far it copies.
    size_t size() const {
        const uint8_t *b = raw();
        return (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    }
    // The whole record, as entry_size gives it.
    Bytes bytes() const { return Bytes(raw(), raw() + size()); }
    // Puts raw bytes into the record without going through the codec, so reader tests do not
    // depend on the writer. Nothing checks the range: offset plus b.size() must stay within
    // size(). The method can be const because it changes the record and not the pointer.
    void poke(size_t offset, const Bytes &b) const {
        std::memcpy(raw() + offset, b.data(), b.size());
    }
};

// EXPECT is used because a fatal ASSERT returns without a value and would not compile in a
// function that returns an Entry. A failed allocation is reported here and the caller still
// continues.
Entry alloc(int32_t kind, uint64_t mask) {
    Entry e;
    EXPECT_EQ(acl_tcam_entry_alloc(kind, &e.p, mask), ACL_TCAM_OK);
    return e;
}

// A gen-6 record has a 20-byte header: the size word, the 8-byte field mask and the 8-byte
// additional mask. Tests that poke such a record start at offset 20 instead of 12.
Entry alloc_gen_6(int32_t kind, uint64_t mask, uint64_t additional_mask) {
    Entry e;
    EXPECT_EQ(acl_tcam_entry_alloc_gen_6(kind, &e.p, mask, additional_mask), ACL_TCAM_OK);
    return e;
}

// A caller's value in host form, kept at an odd address on purpose.
struct HostValue {
    // The alignment of 8 makes buf + 1 certain to be odd, so a 2-, 4- or 8-byte value there is
    // misaligned, and the codec has to copy it bytewise. Sixteen bytes leave room for the widest
    // value after the skipped first byte.
    alignas(8) unsigned char buf[16];
    explicit HostValue(uint64_t v, size_t width) {
        // Whatever surrounds the value holds 0xa5. A writer that takes more bytes than the value's
        // width picks up the pattern and spoils the expected record.
        std::memset(buf, 0xa5, sizeof buf);
        // The value is narrowed to its own type before it is copied. Copying the first bytes of
        // the 64-bit v would give the low bytes only on a little-endian host. Widths other than 1,
        // 2 and 4 copy all 8 bytes.
        const uint8_t v8 = static_cast<uint8_t>(v);
        const uint16_t v16 = static_cast<uint16_t>(v);
        const uint32_t v32 = static_cast<uint32_t>(v);
        const void *src = width == 1 ? static_cast<const void *>(&v8)
                          : width == 2 ? static_cast<const void *>(&v16)
                          : width == 4 ? static_cast<const void *>(&v32)
                                       : static_cast<const void *>(&v);
        std::memcpy(buf + 1, src, width);
    }
    const void *ptr() const { return buf + 1; }
};

// An 8-byte read buffer preset with a pattern, to see what the reader wrote.
struct ReadBuffer {
    unsigned char buf[8];
    ReadBuffer() { std::memset(buf, 0xa5, sizeof buf); }
    void *ptr() { return buf; }
    uint64_t value(size_t width) const {
        uint8_t v8;
        uint16_t v16;
        uint32_t v32;
        uint64_t v64;
        // Reads the value back in host order through a variable of the exact width, so the pattern
        // left behind it does not enter the result. Widths other than 1, 2 and 4 read the whole
        // buffer.
        switch (width) {
        case 1: std::memcpy(&v8, buf, 1); return v8;
        case 2: std::memcpy(&v16, buf, 2); return v16;
        case 4: std::memcpy(&v32, buf, 4); return v32;
        default: std::memcpy(&v64, buf, 8); return v64;
        }
    }
    // True when the bytes from `from` on still hold the pattern.
    bool untouched_from(size_t from) const {
        // With from = 0 this shows that the reader wrote nothing at all, or nothing but the
        // pattern itself. With from = 8, after an 8-byte value, there is nothing left to look at
        // and the answer is true.
        for (size_t i = from; i < sizeof buf; ++i) {
            if (buf[i] != 0xa5) return false;
        }
        return true;
    }
};

// What one codec call returned and printed on standard output.  Failures
// are reported after the capture ends: the test framework prints to
// standard output too.
struct Call {
    acl_tcam_status status;
    std::string out;
};

// The callable must return an acl_tcam_status and make the codec call only. The capture lasts
// until this function returns, so expectations belong after run(), on the returned Call. The
// status is taken first, since the text is complete only once the call has been made.
template <class F>
Call run(F &&call) {
    swplat::ConsoleCapture console;
    const acl_tcam_status st = call();
    return {st, console.out()};
}

// Draws from the generator once per byte, so the length asked for also decides which random
// numbers later steps get. With a fixed seed the whole sequence repeats from run to run.
Bytes random_bytes(std::mt19937_64 &rng, size_t n) {
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The record form of a value: FCIDs little-endian, everything else
// big-endian.
Bytes record_form(char kind, uint64_t v) {
    // Byte i takes the bits that start at the computed shift. Kind f counts up from shift 0, so
    // 0x00fffcff becomes ff fc ff 00; the other kinds count down, so the Uint16 204 becomes 00 cc.
    // Kind '-' has width 0 and gives an empty string.
    const size_t w = width_of(kind);
    Bytes b(w);
    for (size_t i = 0; i < w; ++i) {
        const size_t shift = 8 * (kind == 'f' ? i : w - 1 - i);
        b[i] = static_cast<uint8_t>(v >> shift);
    }
    return b;
}

// ------------------------------------------------------------------ tables

TEST(EntrySizes, TableMatchesTheRecordFormat) {
    // The library keeps one array of 192 entries: kind 0 at 0, kind 1 at 64 and the additional
    // fields at 128. The three comparisons pin both the numbers and this block order, on which
    // index sums such as 64 + 38 below rely.
    EXPECT_EQ(std::vector<uint32_t>(acl_tcam_field_sizes, acl_tcam_field_sizes + 64),
              std::vector<uint32_t>(kSizes0, kSizes0 + 64));
    EXPECT_EQ(std::vector<uint32_t>(acl_tcam_field_sizes + 64, acl_tcam_field_sizes + 128),
              std::vector<uint32_t>(kSizes1, kSizes1 + 64));
    EXPECT_EQ(std::vector<uint32_t>(acl_tcam_field_sizes + 128, acl_tcam_field_sizes + 192),
              std::vector<uint32_t>(kSizesAdditional, kSizesAdditional + 64));
    // Checks the additional block once more without the listing above: 61 slots of one byte plus 8
    // + 8 + 2 make 79.
    uint32_t additional = 0;
    for (size_t i = 128; i < 192; ++i) additional += acl_tcam_field_sizes[i];
    EXPECT_EQ(additional, 79u);
}

// The width of the value a caller passes and gets, per field: the width of
// its value kind (0 for none), which is less than the slot for kind-1 field
// 38 and additional fields 2, 3 and 5.
TEST(EntrySizes, ValueWidthsAreTheValueKindsWidths) {
    // Built in the same block order as the library's table: 64 widths for kind 0, 64 for kind 1,
    // then the additional fields, of which only 0 to 5 carry a value, one byte wide.
    std::vector<uint32_t> expected;
    for (const std::string *kinds : {&kKinds0, &kKinds1}) {
        for (char k : *kinds) expected.push_back(static_cast<uint32_t>(width_of(k)));
    }
    for (unsigned n = 0; n < 64; ++n) expected.push_back(n < 6 ? 1 : 0);
    EXPECT_EQ(std::vector<uint32_t>(acl_tcam_field_value_widths, acl_tcam_field_value_widths + 192),
              expected);
    // Fields of width 0 are left out, since they have no value rather than a narrow one. The exact
    // list matters to callers: for these four entries a variable sized from the slot table would
    // be too wide.
    std::vector<unsigned> narrower;  // fields with a value narrower than its slot
    for (unsigned i = 0; i < 192; ++i) {
        EXPECT_LE(acl_tcam_field_value_widths[i], acl_tcam_field_sizes[i]) << "entry " << i;
        if (acl_tcam_field_value_widths[i] != 0 &&
            acl_tcam_field_value_widths[i] != acl_tcam_field_sizes[i]) {
            narrower.push_back(i);
        }
    }
    EXPECT_EQ(narrower, (std::vector<unsigned>{64 + 38, 128 + 2, 128 + 3, 128 + 5}));
}

// Passes value to write() in a variable of `width` bytes, reads it back with
// read() into another one of the same type, and returns what came back.
template <class Write, class Read>
uint64_t through_variables(uint32_t width, uint64_t value, Write write, Read read) {
    // The argument serves only to choose T; its value is not used. Both variables have exactly the
    // type that a caller would pick from the width table.
    auto go = [&](auto zero) -> uint64_t {
        using T = decltype(zero);
        const T in = static_cast<T>(value);
        write(static_cast<const void *>(&in));
        // The preset differs from the values passed in, so a reader that leaves the variable alone
        // cannot look like a successful round trip.
        T out = static_cast<T>(0x5a5a5a5a5a5a5a5aull);
        read(static_cast<void *>(&out));
        return out;
    };
    // Width 0 would end up in the 64-bit case, so callers have to skip fields without a value
    // before they get here.
    switch (width) {
    case 1: return go(uint8_t{});
    case 2: return go(uint16_t{});
    case 4: return go(uint32_t{});
    default: return go(uint64_t{});
    }
}

// A caller that types its variables by acl_tcam_field_value_widths gets the
// value's record form at the start of the slot (the rest of the slot stays
// zero) and the same value back, for every field of both kinds and every
// additional field.  On a big-endian host a variable as wide as the slot
// would put the wrong byte there.
TEST(EntryWidths, VariablesSizedFromTheWidthTableRoundTrip) {
    for (unsigned block = 0; block < 3; ++block) {
        for (unsigned n = 0; n < 64; ++n) {
            const uint32_t width = acl_tcam_field_value_widths[block * 64 + n];
            if (width == 0) continue;
            SCOPED_TRACE(testing::Message() << "block " << block << " field " << n);
            const bool additional = block == 2;
            // Additional fields have slots in kind-0 records only, so the third block is tested
            // with kind 0.
            const int32_t kind = additional ? 0 : static_cast<int32_t>(block);
            const char value_kind = additional ? 'b' : kinds_of(kind)[n];
            // The bytes of the constant all differ, so a swapped or misplaced byte shows. Width 2
            // keeps 0x2211. Width 8 needs its own branch, because shifting a 64-bit one by 64 is
            // undefined.
            const uint64_t value = 0x8877665544332211ull & (width < 8
                                                                ? (uint64_t{1} << (8 * width)) - 1
                                                                : ~uint64_t{0});
            // With all mask bits set the field sits behind all lower slots, which puts the whole
            // size table to use. The additional case leaves the field mask at zero so that its
            // slots begin right after the header: additional field 3 lies at 20 + 1 + 1 + 8 = 30.
            Entry e = additional ? alloc_gen_6(0, 0, ~uint64_t{0}) : alloc(kind, ~uint64_t{0});
            const size_t offset =
                additional ? 20 + sizes_below(kSizesAdditional, ~uint64_t{0}, n)
                           : 12 + sizes_below(sizes_of(kind), ~uint64_t{0}, n);
            const size_t slot = additional ? kSizesAdditional[n] : sizes_of(kind)[n];

            // The codec's console lines are checked elsewhere.
            Call w{}, r{};
            const uint64_t back = through_variables(
                width, value,
                [&](const void *v) {
                    w = run([&] {
                        return additional ? acl_tcam_set_additional_field_gen_6(0, e.p, bit(n), v)
                                          : acl_tcam_set_field(kind, e.p, bit(n), v);
                    });
                },
                [&](void *v) {
                    r = run([&] {
                        return additional ? acl_tcam_get_additional_field_gen_6(0, e.p, bit(n), v)
                                          : acl_tcam_get_field(kind, e.p, bit(n), v);
                    });
                });
            EXPECT_EQ(w.status, ACL_TCAM_OK);
            EXPECT_EQ(r.status, ACL_TCAM_OK);
            // The value goes to the front of the slot and zeros fill the rest. For kind-1 field 38
            // the value is 0x11 and the expected 2-byte slot is 11 00. The zeros come from the
            // allocator, as nothing is poked into this record.
            Bytes expected_slot = record_form(value_kind, value);
            expected_slot.resize(slot, 0);
            EXPECT_EQ(Bytes(e.raw() + offset, e.raw() + offset + slot), expected_slot);
            EXPECT_EQ(back, value);
        }
    }
}

// The trap the width table avoids: the reader fills only the value's width,
// so a Uint8 read into a zeroed 64-bit variable lands in its first byte.
TEST(EntryWidths, WiderVariableGetsTheValueInItsFirstBytes) {
    // Field 38 of kind 1 is a one-byte value in a 2-byte slot. The reader stores its byte at the
    // lowest address of the variable, which is the low byte on a little-endian host and the top
    // byte on a big-endian one, hence the two expected numbers.
    Entry e = alloc(1, bit(38));
    const uint8_t three = 3;
    uint64_t wide = 0;
    ASSERT_EQ(run([&] { return acl_tcam_set_field(1, e.p, bit(38), &three); }).status,
              ACL_TCAM_OK);
    ASSERT_EQ(run([&] { return acl_tcam_get_field(1, e.p, bit(38), &wide); }).status,
              ACL_TCAM_OK);
    const bool big_endian_host = std::endian::native == std::endian::big;
    EXPECT_EQ(wide, big_endian_host ? 0x0300000000000000ull : 3u);
}

// ------------------------------------------------------------- allocation

// Leaves a freed block of n bytes full of 0xff for the next malloc of that
// size to reuse, so that a byte the allocator does not zero shows.
void dirty_heap(size_t n) {
    // Without volatile the compiler could drop stores to memory that is freed straight afterwards,
    // and the block would go back without its 0xff bytes. The cast removes the qualifier again
    // because free takes a plain pointer.
    auto *p = static_cast<volatile unsigned char *>(std::malloc(n));
    for (size_t i = 0; i < n; ++i) p[i] = 0xff;
    std::free(const_cast<unsigned char *>(p));
}

TEST(EntryAlloc, RecordsForMasks) {
    // The strings hold two hex digits per slot byte. With the 12-byte header the full records are
    // 141 bytes (0x8d) in kind 0 and 144 (0x90) in kind 1.
    const std::string full0 = std::string(129 * 2, '0');
    const std::string full1 = std::string(132 * 2, '0');
    struct Case {
        int32_t kind;
        uint64_t mask;
        Bytes expected;
    };
    // The size word is the header plus the slots of the mask. For 0x209 in kind 0 that is 12 + 1 +
    // 4 + 2 = 19, or 0x13. Bits 8, 19 and 38 take 2 + 1 + 1 bytes in kind 0 and 2 + 2 + 2 in kind
    // 1, which gives 0x10 and 0x12. Kinds 7 and -1 must match kind 1 byte for byte.
    const Case cases[] = {
        {0, 0, hex("00 00 00 0c  00 00 00 00 00 00 00 00")},
        {1, 0, hex("00 00 00 0c  00 00 00 00 00 00 00 00")},
        {0, 0x209, hex("00 00 00 13  09 02 00 00 00 00 00 00  00 00 00 00 00 00 00")},
        {0, bit(63), hex("00 00 00 0e  00 00 00 00 00 00 00 80  00 00")},
        {1, bit(63), hex("00 00 00 0e  00 00 00 00 00 00 00 80  00 00")},
        {0, ~uint64_t{0}, hex("00 00 00 8d  ff ff ff ff ff ff ff ff" + full0)},
        {1, ~uint64_t{0}, hex("00 00 00 90  ff ff ff ff ff ff ff ff" + full1)},
        {7, ~uint64_t{0}, hex("00 00 00 90  ff ff ff ff ff ff ff ff" + full1)},
        {-1, ~uint64_t{0}, hex("00 00 00 90  ff ff ff ff ff ff ff ff" + full1)},
        // Mask bytes are little-endian; bits 19 and 38 differ in size by kind.
        {0, bit(38) | bit(19) | bit(8),
         hex("00 00 00 10  00 01 08 00 40 00 00 00  00 00 00 00")},
        {1, bit(38) | bit(19) | bit(8),
         hex("00 00 00 12  00 01 08 00 40 00 00 00  00 00 00 00 00 00")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mask 0x" << std::hex << c.mask);
        Entry e;
        // This has to come before the window opens, or its own malloc of the same size would be
        // counted in stats.bytes as well.
        dirty_heap(c.expected.size());
        swplat::alloc_window_begin();
        const Call a = run([&] { return acl_tcam_entry_alloc(c.kind, &e.p, c.mask); });
        const auto stats = swplat::alloc_window_end();
        EXPECT_EQ(a.status, ACL_TCAM_OK);
        EXPECT_EQ(a.out, "");
        // Fatal, because bytes() on the next line reads the size word through this pointer.
        ASSERT_NE(e.p, nullptr);
        EXPECT_EQ(e.bytes(), c.expected);
        EXPECT_EQ(stats.bytes, c.expected.size());  // exactly entry_size bytes
    }
}

TEST(EntryAlloc, FailureLeavesNullAndReportsNoMemory) {
    // The test depends on the hook to make an allocation fail. Without it the calls would succeed
    // and the checks below would mean nothing, so the test stops here.
    ASSERT_TRUE(swplat::alloc_hook_linked());
    // The variable points at itself, which gives an address that is certainly not null. It is only
    // compared and never followed. Starting from it shows that the allocator itself stores null on
    // failure instead of leaving the caller's old pointer.
    acl_tcam_entry *sentinel = reinterpret_cast<acl_tcam_entry *>(&sentinel);
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "plain" : "gen-6");
        acl_tcam_entry *e = sentinel;
        swplat::alloc_window_begin(1);
        const Call a = run([&] {
            return form == 0 ? acl_tcam_entry_alloc(0, &e, 0x209)
                             : acl_tcam_entry_alloc_gen_6(0, &e, 0x209, 0x3f);
        });
        const auto stats = swplat::alloc_window_end();
        // The status is compared with the number and not with a name, so a change of the
        // constant's value would show too.
        EXPECT_EQ(a.status, 0x404e0011u);
        EXPECT_EQ(a.out, "");
        EXPECT_EQ(e, nullptr);
        EXPECT_EQ(stats.failed, 1u);
        EXPECT_EQ(stats.live, 0u);
    }
}

// ------------------------------------------------------------ byte order

TEST(EntryByteOrder, ForceFunctionsReverseOnEveryHost) {
    // Unlike htonl, which leaves its argument alone on a big-endian host, these functions are
    // expected to reverse the bytes everywhere, so the expected numbers need no host check.
    EXPECT_EQ(acl_tcam_hton64_force(0x0102030405060708u), 0x0807060504030201u);
    EXPECT_EQ(acl_tcam_htonl_force(0x00fffcffu), 0xfffcff00u);
    EXPECT_EQ(acl_tcam_htonl_force(0x12345678u), 0x78563412u);

    uint32_t word = 0;
    // The function stores the reversed word through its first argument and returns that same
    // pointer. Both readers then have to undo the reversal and give 0x00fffcff again.
    EXPECT_EQ(acl_tcam_hton_fcid_force(&word, 0x00fffcffu), &word);
    EXPECT_EQ(word, 0xfffcff00u);
    EXPECT_EQ(acl_tcam_ntoh_fcid_force(&word), 0x00fffcffu);
    EXPECT_EQ(acl_tcam_ntoh_fcid_force_kestrin(&word), 0x00fffcffu);
}

// ---------------------------------------------------------------- writer

TEST(EntryWriter, FcidUint16AndUint8IntoMask209) {
    // The slots lie at 12, 13 and 17, while the fields are written in the order 3, 9, 0. The
    // result must not depend on that order, because a slot's place follows from the mask alone.
    // The FCID's text shows its low three bytes from the highest down: ff, fc, ff.
    Entry e = alloc(0, 0x209);
    const HostValue fcid(0x00fffcff, 4), v9(204, 2), v0(3, 1);
    const Call calls[] = {
        run([&] { return acl_tcam_set_field(0, e.p, bit(3), fcid.ptr()); }),
        run([&] { return acl_tcam_set_field(0, e.p, bit(9), v9.ptr()); }),
        run([&] { return acl_tcam_set_field(0, e.p, bit(0), v0.ptr()); }),
    };
    EXPECT_EQ(calls[0].status, ACL_TCAM_OK);
    EXPECT_EQ(calls[0].out, "FCID : 255.252.255\n");
    EXPECT_EQ(calls[1].status, ACL_TCAM_OK);
    EXPECT_EQ(calls[1].out, "Value :204\n");
    EXPECT_EQ(calls[2].status, ACL_TCAM_OK);
    EXPECT_EQ(calls[2].out, "Uint8 Value: 3\n");
    EXPECT_EQ(e.bytes(), hex("00 00 00 13 09 02 00 00 00 00 00 00  03  ff fc ff 00  00 cc"));
}

// One value per value kind, written and read back: the record, the writer's
// line and the reader's line.
TEST(EntryWriterReader, EachValueKind) {
    // Here, record is the whole entry after the write, written is the writer's line and read the
    // reader's. The width is that of the caller's value and must fit the kind of the field.
    struct Case {
        int32_t kind;
        uint64_t mask;
        unsigned field;
        uint64_t value;
        size_t width;
        Bytes record;
        std::string written;
        std::string read;
    };
    // The reader prints the record's whole mask, then the slot's offset; Uint8 and Uint16 lines
    // add the field's own bit in brackets. An Integer prints as signed, so 0xffffffff shows as -1.
    // A Lun write prints nothing. The FCID 0x12345678 prints as 52.86.120, without its top byte
    // 0x12, although that byte is stored and read back.
    const Case cases[] = {
        {0, bit(23), 23, 0xffffffff, 4,
         hex("00 00 00 10  00 00 80 00 00 00 00 00  ff ff ff ff"), "Integer : -1\n",
         "Bit Field: 800000, Offset: 12, Integer : -1\n"},
        {0, bit(1) | bit(47), 47, 4094, 4,
         hex("00 00 00 14  02 00 00 00 00 80 00 00  00 00 00 00  00 00 0f fe"), "VSAN : 4094\n",
         "Bit Field: 800000000002, Offset: 16, VSAN : 4094\n"},
        {0, bit(13) | bit(14), 14, 0x0102030405060708, 8,
         hex("00 00 00 1c  00 60 00 00 00 00 00 00  00 00 00 00 00 00 00 00"
             "01 02 03 04 05 06 07 08"),
         "", "Bit Field: 6000, Offset: 20, Lun: 102030405060708\n"},
        {1, bit(13), 13, 0xfedcba9876543210, 8,
         hex("00 00 00 14  00 20 00 00 00 00 00 00  fe dc ba 98 76 54 32 10"), "",
         "Bit Field: 2000, Offset: 12, Lun: fedcba9876543210\n"},
        {0, bit(63), 63, 65535, 2, hex("00 00 00 0e  00 00 00 00 00 00 00 80  ff ff"),
         "Value :65535\n",
         "Bit Field: 8000000000000000, Offset: 12, Uint16 Value(8000000000000000) : 65535\n"},
        {0, bit(0) | bit(44), 44, 0x12345678, 4,
         hex("00 00 00 11  01 00 00 00 00 10 00 00  00  78 56 34 12"), "FCID : 52.86.120\n",
         "Bit Field: 100000000001, Offset: 13, FCID : 52.86.120\n"},
        // Field 19 is a Uint16 in kind 1 (any non-zero kind), a Uint8 in kind 0.
        {1, bit(19) | bit(20), 19, 0x1234, 2,
         hex("00 00 00 0f  00 00 18 00 00 00 00 00  12 34  00"), "Value :4660\n",
         "Bit Field: 180000, Offset: 12, Uint16 Value(80000) : 4660\n"},
        {0, bit(19) | bit(20), 19, 0x34, 1,
         hex("00 00 00 0e  00 00 18 00 00 00 00 00  34  00"), "Uint8 Value: 52\n",
         "Bit Field: 180000, Offset: 12, Uint8 Value(80000) : 52\n"},
        // Field 43: Uint8 behind a 2-byte field in kind 1, Uint16 in kind 0.
        {1, bit(42) | bit(43), 43, 200, 1,
         hex("00 00 00 0f  00 00 00 00 00 0c 00 00  00 00  c8"), "Uint8 Value: 200\n",
         "Bit Field: c0000000000, Offset: 14, Uint8 Value(80000000000) : 200\n"},
        {0, bit(42) | bit(43), 43, 0xbeef, 2,
         hex("00 00 00 10  00 00 00 00 00 0c 00 00  00 00  be ef"), "Value :48879\n",
         "Bit Field: c0000000000, Offset: 14, Uint16 Value(80000000000) : 48879\n"},
        // Kind 1, field 22: written as a Uint8 like the reader reads it.
        {1, bit(22), 22, 9, 1, hex("00 00 00 0d  00 00 40 00 00 00 00 00  09"),
         "Uint8 Value: 9\n", "Bit Field: 400000, Offset: 12, Uint8 Value(400000) : 9\n"},
    };
    for (const auto &c : cases) {
        // Any non-zero kind is kind 1.
        std::vector<int32_t> kinds = {c.kind};
        // The kind is passed to allocation, writer and reader alike, so 7 and INT32_MIN must lead
        // to the kind-1 catalogue in all three.
        if (c.kind != 0) kinds.insert(kinds.end(), {7, INT32_MIN});
        for (int32_t kind : kinds) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " field " << c.field);
            Entry e = alloc(kind, c.mask);
            const HostValue v(c.value, c.width);
            const Call w = run([&] { return acl_tcam_set_field(kind, e.p, bit(c.field), v.ptr()); });
            EXPECT_EQ(w.status, ACL_TCAM_OK);
            EXPECT_EQ(w.out, c.written);
            EXPECT_EQ(e.bytes(), c.record);
            ReadBuffer out;
            const Call r = run([&] { return acl_tcam_get_field(kind, e.p, bit(c.field), out.ptr()); });
            EXPECT_EQ(r.status, ACL_TCAM_OK);
            EXPECT_EQ(r.out, c.read);
            EXPECT_EQ(out.value(c.width), c.value);
            EXPECT_TRUE(out.untouched_from(c.width));
            // The same comparison as before the read: reading must leave the record as it was,
            // with no bytes swapped in place.
            EXPECT_EQ(e.bytes(), c.record);
        }
    }
}

// The poked bytes tell the two halves of the slot apart. The writer replaces aa by 5a and leaves
// bb, the second byte of field 38, alone; it does not clear the rest of the slot. The byte cc
// belongs to field 39 and shows that the next slot begins at 14.
TEST(EntryWriter, Kind1Field38FillsFirstByteOfItsSlot) {
    Entry e = alloc(1, bit(38) | bit(39));
    e.poke(12, hex("aa bb cc"));
    const HostValue v(0x5a, 1);
    const Call w = run([&] { return acl_tcam_set_field(1, e.p, bit(38), v.ptr()); });
    EXPECT_EQ(w.status, ACL_TCAM_OK);
    EXPECT_EQ(w.out, "Uint8 Value: 90\n");
    EXPECT_EQ(e.bytes(), hex("00 00 00 0f  00 00 00 00 c0 00 00 00  5a bb  cc"));
    ReadBuffer out;
    const Call r = run([&] { return acl_tcam_get_field(1, e.p, bit(38), out.ptr()); });
    EXPECT_EQ(r.status, ACL_TCAM_OK);
    EXPECT_EQ(r.out, "Bit Field: c000000000, Offset: 12, Uint8 Value(4000000000) : 90\n");
    EXPECT_EQ(out.value(1), 0x5au);
    EXPECT_TRUE(out.untouched_from(1));
}

// Fields the catalogue gives no value, and field words that are not one bit:
// result 0, nothing written, nothing printed, even with every field present.
TEST(EntryWriter, IgnoresFieldsWithoutValue) {
    std::mt19937_64 rng(7);
    for (int32_t kind : {0, 1}) {
        // Words that are not a single bit: none, two neighbours, two far apart, and all. The loop
        // below adds the single bits that the catalogue marks '-', which for kind 0 is bit 50
        // alone.
        std::vector<uint64_t> fields = {0, bit(0) | bit(1), bit(13) | bit(63), ~uint64_t{0}};
        for (unsigned n = 0; n < 64; ++n) {
            if (kinds_of(kind)[n] == '-') fields.push_back(bit(n));
        }
        Entry e = alloc(kind, ~uint64_t{0});
        // All slots are present and filled with random bytes, so a stray write shows, even a write
        // of zeros.
        e.poke(12, random_bytes(rng, e.size() - 12));
        const Bytes before = e.bytes();
        const HostValue v(0x1122334455667788, 8);
        for (uint64_t f : fields) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " field 0x" << std::hex << f);
            const Call plain = run([&] { return acl_tcam_set_field(kind, e.p, f, v.ptr()); });
            // The gen-6 writer gets the same ordinary record. It has to ignore these field words
            // just the same, whatever the bytes behind the field mask hold.
            const Call gen6 = run([&] { return acl_tcam_set_field_gen_6(kind, e.p, f, v.ptr()); });
            EXPECT_EQ(plain.status, ACL_TCAM_OK);
            EXPECT_EQ(plain.out, "");
            EXPECT_EQ(gen6.status, ACL_TCAM_OK);
            EXPECT_EQ(gen6.out, "");
        }
        EXPECT_EQ(e.bytes(), before);
    }
}

// An absent field has no slot: nothing changes and the writer says so, the
// way the reader does.
TEST(EntryWriterReader, AbsentFieldsAreReported) {
    Entry e = alloc(0, 0x209);
    e.poke(12, hex("01 02 03 04 05 06 07"));
    const Bytes before = e.bytes();
    const HostValue v(0x01020304, 4);
    // These fields have a value kind in kind 0, so it is only their missing mask bit that makes
    // the codec refuse them.
    for (unsigned n : {1u, 2u, 10u, 44u, 63u}) {
        SCOPED_TRACE(n);
        ReadBuffer out;
        const Call w = run([&] { return acl_tcam_set_field(0, e.p, bit(n), v.ptr()); });
        const Call r = run([&] { return acl_tcam_get_field(0, e.p, bit(n), out.ptr()); });
        EXPECT_EQ(w.status, 0x404e000au);
        EXPECT_EQ(w.out, "");
        EXPECT_EQ(r.status, 0x404e000au);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(out.untouched_from(0));
    }
    ReadBuffer out;
    // Reader and writer part ways on an empty field word. The reader looks for a present bit first
    // and reports the field as missing, whereas the writer ignores a word without a value kind and
    // returns ACL_TCAM_OK.
    const Call r = run([&] { return acl_tcam_get_field(0, e.p, 0, out.ptr()); });
    EXPECT_EQ(r.status, 0x404e000au);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(out.untouched_from(0));
    EXPECT_EQ(e.bytes(), before);
}

// ---------------------------------------------------------------- reader

TEST(EntryReader, PresentFieldWithoutValuePrintsOnlyTheLeadingPieces) {
    struct Case {
        int32_t kind;
        uint64_t mask;
        uint64_t field;
        std::string line;
    };
    // The offset counts the present slots below the highest bit of the field word, even when that
    // bit itself is absent. For bits 0 and 1 it is 12 + 1 = 13; for bits 9 and 10 it is 12 + 1 + 4
    // + 2 = 19. The line stops after the offset, without a newline.
    const Case cases[] = {
        {1, bit(14), bit(14), "Bit Field: 4000, Offset: 12, "},
        {0, bit(50) | bit(0), bit(50), "Bit Field: 4000000000001, Offset: 13, "},
        // Several bits of which one is present: the slot of the highest.
        {0, 0x209, bit(0) | bit(1), "Bit Field: 209, Offset: 13, "},
        {0, 0x209, bit(9) | bit(10), "Bit Field: 209, Offset: 19, "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "field 0x" << std::hex << c.field);
        Entry e = alloc(c.kind, c.mask);
        ReadBuffer out;
        const Call r = run([&] { return acl_tcam_get_field(c.kind, e.p, c.field, out.ptr()); });
        EXPECT_EQ(r.status, ACL_TCAM_OK);
        EXPECT_EQ(r.out, c.line);
        EXPECT_TRUE(out.untouched_from(0));
    }
}

TEST(EntryReader, Mask209Lines) {
    // The slots are filled with fixed bytes rather than by the writer, so a mistake shared by
    // writer and reader cannot cancel itself out here.
    Entry e = alloc(0, 0x209);
    e.poke(12, hex("03  ff fc ff 00  00 cc"));
    struct Case {
        unsigned field;
        uint64_t value;
        size_t width;
        std::string line;
    };
    const Case cases[] = {
        {3, 0x00fffcff, 4, "Bit Field: 209, Offset: 13, FCID : 255.252.255\n"},
        {9, 204, 2, "Bit Field: 209, Offset: 17, Uint16 Value(200) : 204\n"},
        {0, 3, 1, "Bit Field: 209, Offset: 12, Uint8 Value(1) : 3\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        ReadBuffer out;
        const Call r = run([&] { return acl_tcam_get_field(0, e.p, bit(c.field), out.ptr()); });
        EXPECT_EQ(r.status, ACL_TCAM_OK);
        EXPECT_EQ(r.out, c.line);
        EXPECT_EQ(out.value(c.width), c.value);
        EXPECT_TRUE(out.untouched_from(c.width));
    }
}

// ------------------------------------------------------------------ gen-6

TEST(EntryGen6, Mask209WithAdditionalFields0To5) {
    // The length is 20 for the header, 7 for fields 0, 3 and 9, and 21 for the six additional
    // slots: 48, or 0x30. Ordinary slots come first and the additional ones follow them.
    Entry e = alloc_gen_6(0, 0x209, 0x3f);
    const Bytes header = hex("00 00 00 30  09 02 00 00 00 00 00 00  3f 00 00 00 00 00 00 00");
    EXPECT_EQ(e.bytes(), cat({header, Bytes(28, 0)}));

    const HostValue v0(3, 1), fcid(0x00fffcff, 4), v9(204, 2);
    // A braced list is evaluated from left to right, so the calls happen in the order in which
    // lines[] expects their output. The additional writes are appended after them in field order.
    std::vector<Call> calls = {
        run([&] { return acl_tcam_set_field_gen_6(0, e.p, bit(0), v0.ptr()); }),
        run([&] { return acl_tcam_set_field_gen_6(0, e.p, bit(3), fcid.ptr()); }),
        run([&] { return acl_tcam_set_field_gen_6(0, e.p, bit(9), v9.ptr()); }),
    };
    // One byte is passed for each field, also for 2, 3 and 5 with their wider slots. The writer
    // may read no more than that byte from the caller.
    const uint8_t additional[6] = {0x11, 0x22, 7, 0x44, 0x55, 0x66};
    for (unsigned n = 0; n < 6; ++n) {
        calls.push_back(run([&] {
            return acl_tcam_set_additional_field_gen_6(0, e.p, bit(n), &additional[n]);
        }));
    }
    const char *lines[] = {"Uint8 Value: 3\n",  "FCID : 255.252.255\n", "Value :204\n",
                           "Uint8 Value: 17\n", "Uint8 Value: 34\n",    "Uint8 Value: 7\n",
                           "Uint8 Value: 68\n", "Uint8 Value: 85\n",    "Uint8 Value: 102\n"};
    // Fatal, because the loop below uses the same index for both lists.
    ASSERT_EQ(calls.size(), std::size(lines));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].status, ACL_TCAM_OK) << "call " << i;
        EXPECT_EQ(calls[i].out, lines[i]) << "call " << i;
    }
    // Ordinary values at 20, 21, 25; additional ones at 27, 28, 29, 37, 45, 46.
    EXPECT_EQ(e.bytes(), cat({header, hex("03  ff fc ff 00  00 cc"
                                          "11  22  07 00 00 00 00 00 00 00"
                                          "44 00 00 00 00 00 00 00  55  66 00")}));
}

TEST(EntryGen6, ReadersShowTheirLines) {
    // Ordinary fields print the mask and offset as in a plain record, with offsets now counted
    // from 20: field 3 at 21, field 9 at 25. The additional reader prints neither, just the
    // field's bit in hex and the value, so bit 5 shows as 20.
    Entry e = alloc_gen_6(0, 0x209, 0x3f);
    e.poke(20, hex("03  ff fc ff 00  00 cc  11  22  07 00 00 00 00 00 00 00"
                   "44 00 00 00 00 00 00 00  55  66 00"));
    const Bytes before = e.bytes();
    ReadBuffer fcid, v9;
    const Call r3 = run([&] { return acl_tcam_get_field_gen_6(0, e.p, bit(3), fcid.ptr()); });
    const Call r9 = run([&] { return acl_tcam_get_field_gen_6(0, e.p, bit(9), v9.ptr()); });
    EXPECT_EQ(r3.status, ACL_TCAM_OK);
    EXPECT_EQ(r3.out, "Bit Field: 209, Offset: 21, FCID : 255.252.255\n");
    EXPECT_EQ(fcid.value(4), 0x00fffcffu);
    EXPECT_EQ(r9.status, ACL_TCAM_OK);
    EXPECT_EQ(r9.out, "Bit Field: 209, Offset: 25, Uint16 Value(200) : 204\n");
    EXPECT_EQ(v9.value(2), 204u);

    const uint8_t want[6] = {0x11, 0x22, 7, 0x44, 0x55, 0x66};
    const char *lines[6] = {"Uint8 Value(1): 17\n", "Uint8 Value(2): 34\n",
                            "Uint8 Value(4): 7\n",  "Uint8 Value(8): 68\n",
                            "Uint8 Value(10): 85\n", "Uint8 Value(20): 102\n"};
    for (unsigned n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        ReadBuffer out;
        const Call r =
            run([&] { return acl_tcam_get_additional_field_gen_6(0, e.p, bit(n), out.ptr()); });
        EXPECT_EQ(r.status, ACL_TCAM_OK);
        EXPECT_EQ(r.out, lines[n]);
        EXPECT_EQ(out.value(1), want[n]);
        EXPECT_TRUE(out.untouched_from(1));
    }
    EXPECT_EQ(e.bytes(), before);
}

TEST(EntryGen6, AdditionalFieldsWithoutOrdinaryFields) {
    // With an empty field mask the additional slots start right behind the header. The record is
    // 20 + 21 = 41 bytes long, or 0x29.
    Entry e = alloc_gen_6(0, 0, 0x3f);
    for (unsigned n = 0; n < 6; ++n) {
        const uint8_t v = static_cast<uint8_t>(n + 1);
        const Call w = run([&] { return acl_tcam_set_additional_field_gen_6(0, e.p, bit(n), &v); });
        EXPECT_EQ(w.status, ACL_TCAM_OK);
    }
    // Offsets 20, 21, 22, 30, 38, 39.
    EXPECT_EQ(e.bytes(), hex("00 00 00 29  00 00 00 00 00 00 00 00  3f 00 00 00 00 00 00 00"
                             "01  02  03 00 00 00 00 00 00 00  04 00 00 00 00 00 00 00  05"
                             "06 00"));
}

TEST(EntryGen6, AdditionalFieldsAbsentOrWithoutValue) {
    // Ordinary field 1; additional fields 0 and 6 present, 1 absent.
    Entry e = alloc_gen_6(0, bit(1), bit(0) | bit(6));
    // Bytes 20 to 23 are ordinary field 1, aa at 24 is additional field 0 and bb at 25 is
    // additional field 6. Field 6 has a slot but no value, so its byte must stay as it is although
    // both calls on it return ACL_TCAM_OK.
    e.poke(20, hex("01 02 03 04  aa  bb"));
    const Bytes before = e.bytes();
    const uint8_t v = 0x77;
    ReadBuffer out;
    struct Expect {
        const char *what;
        Call call;
        acl_tcam_status status;
    };
    // The calls run while the array is being filled, in the order listed, and share one record and
    // one read buffer. The two checks after the loop therefore cover all of them together. As with
    // ordinary fields, an empty field word is an error for the reader and is ignored by the
    // writer.
    const Expect cases[] = {
        {"write absent additional 1",
         run([&] { return acl_tcam_set_additional_field_gen_6(0, e.p, bit(1), &v); }),
         ACL_TCAM_ERR_NO_FIELD},
        {"read absent additional 1",
         run([&] { return acl_tcam_get_additional_field_gen_6(0, e.p, bit(1), out.ptr()); }),
         ACL_TCAM_ERR_NO_FIELD},
        {"read no bit",
         run([&] { return acl_tcam_get_additional_field_gen_6(0, e.p, 0, out.ptr()); }),
         ACL_TCAM_ERR_NO_FIELD},
        {"write additional 6",
         run([&] { return acl_tcam_set_additional_field_gen_6(0, e.p, bit(6), &v); }),
         ACL_TCAM_OK},
        {"read additional 6",
         run([&] { return acl_tcam_get_additional_field_gen_6(0, e.p, bit(6), out.ptr()); }),
         ACL_TCAM_OK},
        {"write no bit", run([&] { return acl_tcam_set_additional_field_gen_6(0, e.p, 0, &v); }),
         ACL_TCAM_OK},
        {"write two bits",
         run([&] { return acl_tcam_set_additional_field_gen_6(0, e.p, bit(0) | bit(6), &v); }),
         ACL_TCAM_OK},
        // The ordinary functions look at field_mask only.
        {"read ordinary 0",
         run([&] { return acl_tcam_get_field_gen_6(0, e.p, bit(0), out.ptr()); }),
         ACL_TCAM_ERR_NO_FIELD},
        {"write ordinary 0", run([&] { return acl_tcam_set_field_gen_6(0, e.p, bit(0), &v); }),
         ACL_TCAM_ERR_NO_FIELD},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.call.status, c.status) << c.what;
        EXPECT_EQ(c.call.out, "") << c.what;
    }
    EXPECT_TRUE(out.untouched_from(0));
    EXPECT_EQ(e.bytes(), before);
}

// A non-zero kind makes no room for additional values: the additional
// functions touch nothing and report the field as not there.
TEST(EntryGen6, NonZeroKindHasNoAdditionalFields) {
    for (int32_t kind : {1, 7}) {
        SCOPED_TRACE(kind);
        Entry e = alloc_gen_6(kind, 0x209, 0x3f | bit(37) | bit(38));
        // The additional mask is still stored as given (bits 37 and 38 show as 60 in its fifth
        // byte), but it adds no slots: the length is 20 + 7 = 27, or 0x1b. The accessors must
        // therefore look at the kind as well as at the mask bit.
        EXPECT_EQ(e.bytes(), hex("00 00 00 1b  09 02 00 00 00 00 00 00  3f 00 00 00 60 00 00 00"
                                 "00 00 00 00 00 00 00"));
        e.poke(20, hex("01 02 03 04 05 06 07"));
        const Bytes before = e.bytes();
        const uint8_t v = 0x77;
        for (unsigned n : {0u, 5u, 37u, 38u}) {
            SCOPED_TRACE(n);
            ReadBuffer out;
            const Call w =
                run([&] { return acl_tcam_set_additional_field_gen_6(kind, e.p, bit(n), &v); });
            const Call r = run(
                [&] { return acl_tcam_get_additional_field_gen_6(kind, e.p, bit(n), out.ptr()); });
            EXPECT_EQ(w.status, ACL_TCAM_ERR_NO_FIELD);
            EXPECT_EQ(w.out, "");
            EXPECT_EQ(r.status, ACL_TCAM_ERR_NO_FIELD);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(out.untouched_from(0));
        }
        EXPECT_EQ(e.bytes(), before);
    }
}

// --------------------------------------------------- records out of shape

// A record whose entry_size does not cover a slot (or its own header): no
// byte at or past entry_size is read or written.  The record sits in a larger
// buffer so that a stray access would show.
TEST(EntryBounds, SlotsPastEntrySizeAreRefused) {
    enum class Form { plain, gen6, additional };
    struct Case {
        Form form;
        uint32_t entry_size;
        unsigned field;
        acl_tcam_status expected;
    };
    const Bytes plain = hex("00 00 00 13 09 02 00 00 00 00 00 00  03 ff fc ff 00 00 cc");
    const Bytes gen6 = hex("00 00 00 30  09 02 00 00 00 00 00 00  3f 00 00 00 00 00 00 00"
                           "03  ff fc ff 00  00 cc  11  22  07 00 00 00 00 00 00 00"
                           "44 00 00 00 00 00 00 00  55  66 00");
    // The whole slot has to fit, not just the value. Plain field 9 occupies 17 and 18, so it needs
    // a size of 19. Additional field 5 has its value at 46 but its slot runs to 47, so a size of
    // 47 is refused; field 3 likewise, with its value at 37 and its slot ending at 44.
    const Case cases[] = {
        {Form::plain, 19, 9, ACL_TCAM_OK},  // as allocated
        {Form::plain, 18, 9, ACL_TCAM_ERR_INVALID_ARG},
        {Form::plain, 17, 9, ACL_TCAM_ERR_INVALID_ARG},
        {Form::plain, 16, 3, ACL_TCAM_ERR_INVALID_ARG},
        {Form::plain, 8, 0, ACL_TCAM_ERR_INVALID_ARG},  // shorter than its header
        {Form::plain, 0, 0, ACL_TCAM_ERR_INVALID_ARG},
        {Form::gen6, 26, 9, ACL_TCAM_ERR_INVALID_ARG},
        {Form::gen6, 19, 0, ACL_TCAM_ERR_INVALID_ARG},
        {Form::additional, 48, 5, ACL_TCAM_OK},  // as allocated
        {Form::additional, 47, 5, ACL_TCAM_ERR_INVALID_ARG},
        {Form::additional, 44, 3, ACL_TCAM_ERR_INVALID_ARG},
        {Form::additional, 16, 0, ACL_TCAM_ERR_INVALID_ARG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "entry_size " << c.entry_size << " field " << c.field);
        Bytes buf = c.form == Form::plain ? plain : gen6;
        // The filler behind the record differs from the zero bytes written below, so a write past
        // entry_size changes the buffer. The size word is then replaced while the masks and slots
        // stay, which makes the record claim less than it holds.
        buf.resize(64, 0xee);
        const Bytes size = be32(c.entry_size);
        std::copy(size.begin(), size.end(), buf.begin());
        const Bytes before = buf;
        auto *rec = reinterpret_cast<acl_tcam_entry *>(buf.data());
        ReadBuffer out;
        // Zero is chosen because the accepted cases start with a non-zero slot (cc and 66), so a
        // successful write has to change the buffer. The read comes first and still sees the
        // original bytes.
        const HostValue v(0, 4);
        const uint64_t f = bit(c.field);
        const Call get = run([&] {
            return c.form == Form::plain  ? acl_tcam_get_field(0, rec, f, out.ptr())
                   : c.form == Form::gen6 ? acl_tcam_get_field_gen_6(0, rec, f, out.ptr())
                                          : acl_tcam_get_additional_field_gen_6(0, rec, f, out.ptr());
        });
        const Call set = run([&] {
            return c.form == Form::plain  ? acl_tcam_set_field(0, rec, f, v.ptr())
                   : c.form == Form::gen6 ? acl_tcam_set_field_gen_6(0, rec, f, v.ptr())
                                          : acl_tcam_set_additional_field_gen_6(0, rec, f, v.ptr());
        });
        EXPECT_EQ(get.status, c.expected);
        EXPECT_EQ(set.status, c.expected);
        if (c.expected != ACL_TCAM_OK) {
            EXPECT_EQ(get.out, "");
            EXPECT_EQ(set.out, "");
            EXPECT_EQ(buf, before);
            EXPECT_TRUE(out.untouched_from(0));
        } else {
            EXPECT_NE(get.out, "");
            EXPECT_NE(buf, before);  // the slot now holds zero
            // An accepted write may change the record but not the bytes behind it.
            EXPECT_TRUE(std::equal(buf.begin() + c.entry_size, buf.end(),
                                   before.begin() + c.entry_size));
        }
    }
}

// Bytes that end where an inaccessible page begins: a read or write of the
// first byte past them faults.
class GuardedBytes {
public:
    // Maps two pages, closes the second and places the content so that its last byte is the last
    // one of the first page. The content must not be longer than one page, or it would begin
    // before the mapping. Its start is aligned only as far as its length allows.
    explicit GuardedBytes(const Bytes &content) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        // On failure the constructor just returns and data_ stays null, so ok() is false. Callers
        // must check it before they use entry() or bytes().
        if (p == MAP_FAILED) return;
        // Stored before mprotect is tried, so the destructor unmaps the pages even when that call
        // fails.
        base_ = static_cast<uint8_t *>(p);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) return;
        data_ = base_ + page_ - content.size();
        std::memcpy(data_, content.data(), content.size());
        size_ = content.size();
    }
    ~GuardedBytes() {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    // Two copies would unmap the same pages twice.
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    bool ok() const { return data_ != nullptr; }
    acl_tcam_entry *entry() const { return reinterpret_cast<acl_tcam_entry *>(data_); }
    Bytes bytes() const { return Bytes(data_, data_ + size_); }

private:
    size_t page_ = 0;
    uint8_t *base_ = nullptr;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

// A record whose entry_size does not cover its own header has no mask to go
// by: an ordinary record of 4 to 11 bytes (its size word, part of its field
// mask), a gen-6 record of 12 to 19 bytes for the additional fields (part of
// its additional mask).  Every accessor of that form refuses it, prints
// nothing and reads or writes no byte at or past entry_size: the record ends
// right before an inaccessible page, so such an access faults.  The part of
// the mask that the record does hold has every bit set.
TEST(EntryBounds, RecordsShorterThanTheirHeaderAreRefused) {
    enum class Form { plain, additional };
    struct Case {
        Form form;
        uint32_t from, to;  // entry_size from .. to - 1
        size_t mask_at;     // where the bytes of the mask that governs the fields begin
    };
    // The upper limits are the header lengths, 12 for an ordinary record and 20 for a gen-6 one,
    // and are not themselves tried. The shortest ordinary record still holds its whole size word,
    // so the accessors can read entry_size.
    const Case cases[] = {
        {Form::plain, 4, 12, 4},
        {Form::additional, 12, 20, 12},
    };
    for (const Case &c : cases) {
        for (uint32_t entry_size = c.from; entry_size < c.to; ++entry_size) {
            Bytes content = cat({be32(entry_size), Bytes(8, 0x00)});
            std::fill(content.begin() + static_cast<std::ptrdiff_t>(c.mask_at), content.end(),
                      0xff);
            content.resize(entry_size);
            for (const unsigned field : {0u, 5u}) {
                SCOPED_TRACE(testing::Message()
                             << (c.form == Form::plain ? "ordinary" : "additional")
                             << " entry_size " << entry_size << " field " << field);
                // A fresh mapping for each field, so one round cannot leave traces for the next.
                // The content has already been cut to entry_size bytes, which puts the first byte
                // past the record on the closed page.
                const GuardedBytes rec(content);
                ASSERT_TRUE(rec.ok());
                ReadBuffer out;
                const HostValue v(0x5a, 4);
                const uint64_t f = bit(field);
                const Call get = run([&] {
                    return c.form == Form::plain
                               ? acl_tcam_get_field(0, rec.entry(), f, out.ptr())
                               : acl_tcam_get_additional_field_gen_6(0, rec.entry(), f, out.ptr());
                });
                const Call set = run([&] {
                    return c.form == Form::plain
                               ? acl_tcam_set_field(0, rec.entry(), f, v.ptr())
                               : acl_tcam_set_additional_field_gen_6(0, rec.entry(), f, v.ptr());
                });
                EXPECT_EQ(get.status, ACL_TCAM_ERR_INVALID_ARG);
                EXPECT_EQ(set.status, ACL_TCAM_ERR_INVALID_ARG);
                EXPECT_EQ(get.out, "");
                EXPECT_EQ(set.out, "");
                EXPECT_TRUE(out.untouched_from(0));
                EXPECT_EQ(rec.bytes(), content);
            }
        }
    }
}

// ---------------------------------------------------------------- property

// Every field that the writer handles, in records of both kinds and both
// forms with random masks that contain it: the slot (found here from the
// size listing above) receives the value's record form, no other byte
// changes, and reading returns the value.
TEST(EntryProperty, WriteThenReadChangesOnlyTheSlot) {
    // A fixed seed makes a failure repeat with the same masks and values, and the trace message
    // names the round.
    std::mt19937_64 rng(20261222);
    for (bool gen6 : {false, true}) {
        for (int32_t kind : {0, 1}) {
            const std::string &kinds = kinds_of(kind);
            for (unsigned n = 0; n < 64; ++n) {
                if (kinds[n] == '-') continue;
                for (int round = 0; round < 4; ++round) {
                    SCOPED_TRACE(testing::Message() << (gen6 ? "gen-6 " : "") << "kind " << kind
                                                    << " field " << n << " round " << round);
                    uint64_t mask = rng();
                    // Odd rounds combine two random masks with AND, which leaves about a quarter
                    // of the bits set instead of half. Sparse records give other offsets than
                    // dense ones. Bit n is added afterwards, so the field is present in either
                    // case.
                    if (round % 2) mask &= rng();
                    mask |= bit(n);
                    const uint64_t additional = rng();
                    Entry e = gen6 ? alloc_gen_6(kind, mask, additional) : alloc(kind, mask);
                    const size_t header = gen6 ? 20 : 12;
                    // Everything behind the header is random, so a write outside the slot is very
                    // likely to show. The expected bytes are copied from the record after this
                    // step.
                    e.poke(header, random_bytes(rng, e.size() - header));
                    Bytes expected = e.bytes();

                    const size_t width = width_of(kinds[n]);
                    uint64_t value = rng();
                    // Cuts the value to its width, since the reader can only return that much. The
                    // full 8-byte width is left out because a shift by 64 is undefined.
                    if (width < 8) value &= (uint64_t{1} << (8 * width)) - 1;
                    const HostValue v(value, width);
                    const Call w = run([&] {
                        return gen6 ? acl_tcam_set_field_gen_6(kind, e.p, bit(n), v.ptr())
                                    : acl_tcam_set_field(kind, e.p, bit(n), v.ptr());
                    });
                    ASSERT_EQ(w.status, ACL_TCAM_OK);
                    const Bytes form = record_form(kinds[n], value);
                    const size_t offset = header + sizes_below(sizes_of(kind), mask, n);
                    // Only the bytes of the value are replaced. For kind-1 field 38 the second
                    // byte of the slot keeps its random content, and the comparison requires that
                    // of the writer.
                    std::copy(form.begin(), form.end(),
                              expected.begin() + static_cast<std::ptrdiff_t>(offset));
                    EXPECT_EQ(e.bytes(), expected);

                    ReadBuffer out;
                    const Call r = run([&] {
                        return gen6 ? acl_tcam_get_field_gen_6(kind, e.p, bit(n), out.ptr())
                                    : acl_tcam_get_field(kind, e.p, bit(n), out.ptr());
                    });
                    EXPECT_EQ(r.status, ACL_TCAM_OK);
                    EXPECT_EQ(out.value(width), value);
                    EXPECT_TRUE(out.untouched_from(width));
                    EXPECT_EQ(e.bytes(), expected);
                }
            }
        }
    }
    // Additional fields 0 to 5 of kind-0 gen-6 records.
    for (unsigned n = 0; n < 6; ++n) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(testing::Message() << "additional field " << n << " round " << round);
            const uint64_t mask = rng();
            // The additional mask is left random apart from the tested bit, so bits from 6 up are
            // set too. Their slots lie behind the tested one and must not change.
            const uint64_t additional = rng() | bit(n);
            Entry e = alloc_gen_6(0, mask, additional);
            e.poke(20, random_bytes(rng, e.size() - 20));
            Bytes expected = e.bytes();
            const uint8_t value = static_cast<uint8_t>(rng());
            const Call w = run(
                [&] { return acl_tcam_set_additional_field_gen_6(0, e.p, bit(n), &value); });
            ASSERT_EQ(w.status, ACL_TCAM_OK);
            // The additional area begins after all ordinary slots, hence the sum over 64 bits, and
            // the additional slots present below n follow. With mask 0x209 and additional mask
            // 0x3f, field 3 lands at 20 + 7 + 10 = 37. One byte changes even when the slot has 8.
            expected[20 + sizes_below(kSizes0, mask, 64) +
                     sizes_below(kSizesAdditional, additional, n)] = value;
            EXPECT_EQ(e.bytes(), expected);
            ReadBuffer out;
            const Call r = run(
                [&] { return acl_tcam_get_additional_field_gen_6(0, e.p, bit(n), out.ptr()); });
            EXPECT_EQ(r.status, ACL_TCAM_OK);
            EXPECT_EQ(out.value(1), value);
            EXPECT_TRUE(out.untouched_from(1));
        }
    }
}

}  // namespace
