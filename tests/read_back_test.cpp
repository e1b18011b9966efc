// Reading entries back: a record's size from its size word, bounded by the
// bytes at hand, and the dumped data of a dump reply counted and measured
// within the reply, over whole replies and every cut of them.
#include <cstring>

#include "requests_support.h"

namespace {

constexpr uint32_t kUntouched = 0xdeadbeefu;

struct SizeCase {
    const char *what;
    const char *bytes;  // hex, from the record's first byte
    size_t available;   // bytes the caller says are readable (<= the bytes given)
    acl_tcam_status expected;
    uint32_t size;      // entry_size when accepted
};

const SizeCase kSizeCases[] = {
    {"header only", "0000000c 0000000000000000", 12, ACL_TCAM_OK, 12},
    {"fields 0, 3, 9", "00000013 0902000000000000 01 04030201 00cc", 19, ACL_TCAM_OK, 19},
    {"more bytes follow", "00000013 0902000000000000 01 04030201 00cc 0000000c", 23, ACL_TCAM_OK, 19},
    {"gen-6 header", "00000016 0100000000000000 0200000000000000 07 08", 22, ACL_TCAM_OK, 22},
    {"size word beyond the bytes", "00000013 0902000000000000 01 04030201 00", 18,
     ACL_TCAM_ERR_INVALID_ARG, 0},
    {"size word read little-endian would fit", "0c000000 0000000000000000", 12,
     ACL_TCAM_ERR_INVALID_ARG, 0},
    {"shorter than a header", "0000000b 00000000000000", 11, ACL_TCAM_ERR_INVALID_ARG, 0},
    {"size word 4", "00000004 0000000000000000", 12, ACL_TCAM_ERR_INVALID_ARG, 0},
    {"size word 0", "00000000 0000000000000000", 12, ACL_TCAM_ERR_INVALID_ARG, 0},
    {"largest size word", "ffffffff 0000000000000000", 12, ACL_TCAM_ERR_INVALID_ARG, 0},
    {"three bytes", "000000", 3, ACL_TCAM_ERR_INVALID_ARG, 0},
    {"nothing", "", 0, ACL_TCAM_ERR_INVALID_ARG, 0},
};

TEST(EntrySize, ReadsTheSizeWordWithinTheBytesAvailable) {
    for (const SizeCase &c : kSizeCases) {
        SCOPED_TRACE(c.what);
        // At an odd offset: records have no alignment.
        swplat::Bytes buf(1, 0xee);
        const swplat::Bytes rec = hex(c.bytes);
        buf.insert(buf.end(), rec.begin(), rec.end());
        ASSERT_LE(c.available, rec.size());
        uint32_t size = kUntouched;
        EXPECT_EQ(acl_tcam_entry_size(buf.data() + 1, c.available, &size), c.expected);
        EXPECT_EQ(size, c.expected == ACL_TCAM_OK ? c.size : kUntouched);
    }
    uint32_t size = kUntouched;
    const swplat::Bytes rec = hex("0000000c 0000000000000000");
    EXPECT_EQ(acl_tcam_entry_size(nullptr, 12, &size), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(acl_tcam_entry_size(rec.data(), rec.size(), nullptr), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(size, kUntouched);
}

TEST(EntrySize, GivesTheSizeOfRecordsTheCodecBuilt) {
    struct Built {
        int32_t kind;
        uint64_t mask, additional;
        bool gen6;
        uint32_t size;
    };
    for (const Built &b : {Built{0, 0, 0, false, 12}, Built{0, ~uint64_t{0}, 0, false, 141},
                           Built{1, ~uint64_t{0}, 0, false, 144}, Built{0, 0x209, 0, false, 19},
                           Built{0, 0x1, 0x2, true, 22}, Built{1, 0x1, 0x2, true, 21}}) {
        SCOPED_TRACE(b.size);
        acl_tcam_entry *e = nullptr;
        ASSERT_EQ(b.gen6 ? acl_tcam_entry_alloc_gen_6(b.kind, &e, b.mask, b.additional)
                         : acl_tcam_entry_alloc(b.kind, &e, b.mask),
                  ACL_TCAM_OK);
        uint32_t size = 0;
        EXPECT_EQ(acl_tcam_entry_size(e, b.size, &size), ACL_TCAM_OK);
        EXPECT_EQ(size, b.size);
        EXPECT_EQ(acl_tcam_entry_size(e, b.size - 1, &size), ACL_TCAM_ERR_INVALID_ARG);
        std::free(e);
    }
}

class DumpDataTest : public RequestTest {
protected:
    // A dump reply of status 0, sequence number 9 and dump word 2.
    static swplat::Bytes reply(const swplat::Bytes &data) { return dump_reply(0, 9, 2, data); }
    // Two records as a kind-0 region holds them: a 25-byte zoning entry
    // (fields 0, 1, 3, 4) and a 19-byte one (fields 0, 3, 9).
    static swplat::Bytes two_records() {
        return hex("00000019 1b00000000000000 01 0000000a 0302010a 0403020b"
                   "00000013 0902000000000000 03 fffcff00 00cc");
    }

    // Runs the helper on a reply; outputs start at kUntouched.
    acl_tcam_status measure(const swplat::Reply &r, uint32_t &count, uint32_t &len) {
        mts_msg_ref rep = receive(r);
        count = len = kUntouched;
        const acl_tcam_status st = run([&] { return acl_tcam_dump_data_size(&rep, &count, &len); });
        mts_drop(handle_, &rep);
        return st;
    }
};

TEST_F(DumpDataTest, CountsAndMeasuresTheRecordsBehindTheDataPointer) {
    const swplat::Bytes full = reply(two_records());
    ASSERT_EQ(full.size(), 36u + 44u);
    mts_msg_ref rep = receive(full);
    uint32_t word = 0, seq = 0, status = 0, count = 0, len = 0;
    uint8_t *data = nullptr;
    ASSERT_EQ(run([&] { return acl_tcam_parse_dump_entries(&rep, &word, &data, &seq, &status); }), 0u);
    EXPECT_EQ(run([&] { return acl_tcam_dump_data_size(&rep, &count, &len); }), 0u);
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(len, 44u);
    // The length is that of the bytes behind the decoder's pointer, to the
    // end of the reply.
    EXPECT_EQ(data + len, static_cast<uint8_t *>(mts_payload_get(&rep)) + mts_payload_size(&rep));
    EXPECT_EQ(swplat::Bytes(data, data + len), two_records());
    // Walking them with the record size gives the records one by one.
    std::vector<uint32_t> sizes;
    for (uint32_t at = 0, n = 0; at < len; at += n) {
        ASSERT_EQ(acl_tcam_entry_size(data + at, len - at, &n), 0u);
        sizes.push_back(n);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{25, 19}));
    mts_drop(handle_, &rep);
}

TEST_F(DumpDataTest, EveryCutOfTheReplyIsMeasuredOrRefusedWithoutReadingPastIt) {
    const swplat::Bytes full = reply(two_records());
    std::vector<swplat::Reply> replies = {std::nullopt};
    for (size_t n = 0; n <= full.size(); ++n) replies.push_back(slice(full, 0, n));
    for (const swplat::Reply &r : replies) {
        const size_t n = r ? r->size() : 0;
        SCOPED_TRACE(r ? std::to_string(n) : "no payload");
        uint32_t count = 0, len = 0;
        const acl_tcam_status st = measure(r, count, len);
        // Whole records end at 36 (none), 61 and 80.
        const bool whole = r && (n == 36 || n == 61 || n == 80);
        if (whole) {
            EXPECT_EQ(st, 0u);
            EXPECT_EQ(count, n == 36 ? 0u : n == 61 ? 1u : 2u);
            EXPECT_EQ(len, n - 36);
        } else {
            EXPECT_EQ(st, ACL_TCAM_ERR_NO_PAYLOAD);
            EXPECT_EQ(count, kUntouched);
            EXPECT_EQ(len, kUntouched);
        }
        EXPECT_EQ(console_.out, "");
    }
}

TEST_F(DumpDataTest, RefusesSizeWordsThatCannotStartARecord) {
    for (const char *data : {"00000000 0000000000000000", "00000004 00000000",
                             "0000000c 0000000000000000 00000008 00000000"}) {
        SCOPED_TRACE(data);
        uint32_t count = 0, len = 0;
        EXPECT_EQ(measure(reply(hex(data)), count, len), ACL_TCAM_ERR_NO_PAYLOAD);
        EXPECT_EQ(count, kUntouched);
    }
    mts_msg_ref rep = receive(reply({}));
    uint32_t count = kUntouched;
    EXPECT_EQ(acl_tcam_dump_data_size(&rep, &count, nullptr), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(acl_tcam_dump_data_size(&rep, nullptr, &count), ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(count, kUntouched);
    mts_drop(handle_, &rep);
}

}  // namespace
