// A full region through the daemon: a million records of 141 bytes (every
// field of kind 0) programmed through the socket platform, then read back
// whole by a control dump, by the library's own dump request (a reply of
// 141 MB, in pieces) and in slices by acl-tcam-emuctl.  Each equals what was
// programmed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "acl_tcam.h"
#include "daemon_support.h"
#include "acl_tcam/sockplat.h"
#include "workload.h"

namespace {

using daemon_test::Daemon;
using emud::Bytes;

constexpr uint32_t kFc = 0x0102;
constexpr uint8_t kRegion = 1;
constexpr uint32_t kRecords = 1000000;
constexpr uint32_t kRecordBytes = 141;

// A queue of records with every kind-0 field present, record i's source
// and destination FCIDs (fields 3 and 4) and VSAN (field 1) telling it apart.
class FullRecords {
public:
    explicit FullRecords(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            acl_tcam_entry *e = nullptr;
            if (acl_tcam_entry_alloc(0, &e, ~uint64_t{0}) != 0) return;
            const uint32_t vsan = 1 + i % 4000, src = i, dst = i ^ 0xabcdef;
            const uint8_t action = 1;
            acl_tcam_set_field(0, e, uint64_t{1} << 0, &action);
            acl_tcam_set_field(0, e, uint64_t{1} << 1, &vsan);
            acl_tcam_set_field(0, e, uint64_t{1} << 3, &src);
            acl_tcam_set_field(0, e, uint64_t{1} << 4, &dst);
            records_.push_back(e);
            elems_.push_back(gen_queue_elem{nullptr, e});
            enqueue_tail(&queue_, &elems_.back());
        }
    }
    ~FullRecords() {
        for (acl_tcam_entry *e : records_) std::free(e);
    }
    FullRecords(const FullRecords &) = delete;
    FullRecords &operator=(const FullRecords &) = delete;

    gen_queue *get() { return &queue_; }
    size_t size() const { return records_.size(); }
    std::span<const uint8_t> bytes(size_t i) const {
        const auto *p = reinterpret_cast<const uint8_t *>(records_.at(i));
        return {p, (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]};
    }
    bool same(size_t i, std::span<const uint8_t> b) const {
        const auto mine = bytes(i);
        return b.size() == mine.size() && std::memcmp(b.data(), mine.data(), b.size()) == 0;
    }

private:
    gen_queue queue_{};
    std::deque<gen_queue_elem> elems_;
    std::vector<acl_tcam_entry *> records_;
};

TEST(LargeDump, MillionRecordRegionCrossesWhole) {
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    daemon_test::TempDir dir;
    Daemon daemon(dir.path());
    ASSERT_TRUE(daemon.start());
    emud::ControlClient cc;
    ASSERT_TRUE(daemon.control(cc));
    // As many as the in-process emulator's regions hold; one more is refused.
    EXPECT_FALSE(cc.set_capacity(kFc, 0, kRegion, 4194305));
    ASSERT_TRUE(cc.set_capacity(kFc, 0, kRegion, 4194304)) << cc.error();

    FullRecords q(kRecords);
    ASSERT_EQ(q.size(), kRecords);
    ASSERT_EQ(q.bytes(0).size(), kRecordBytes);

    mts_handle h = sockplat_open(daemon.socket().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(acl_tcam_program_entries(h, 0, kRegion, daemon_test::kFcIf, daemon_test::kVsan, 0, q.get()), 0u);

    // The control dump (in slices of the control client's).
    {
        const auto d = cc.dump(kFc, 0, kRegion);
        ASSERT_TRUE(d.has_value()) << cc.error();
        EXPECT_EQ(d->total, kRecords);
        ASSERT_EQ(d->records.size(), kRecords);
        size_t differ = 0;
        for (uint32_t i = 0; i < kRecords; ++i) differ += !q.same(i, d->records[i].bytes);
        EXPECT_EQ(differ, 0u);
    }

    // One control request for the whole region: a reply of 146 MB in pieces.
    {
        Bytes answer;
        const auto st = cc.call(emud::Command::dump, emud::encode(emud::DumpRequest{kFc, 0, kRegion, 0, 0}), &answer);
        ASSERT_TRUE(st.has_value()) << cc.error();
        ASSERT_EQ(*st, 0u);
        EXPECT_EQ(answer.size(), 13u + size_t{kRecords} * (5 + kRecordBytes));
        const auto d = emud::decode_dump(answer);
        ASSERT_TRUE(d.has_value());
        ASSERT_EQ(d->records.size(), kRecords);
        EXPECT_TRUE(q.same(kRecords - 1, d->records[kRecords - 1].bytes));
    }

    // The library's dump request of the whole region, answered by the
    // linecard with every record back to back.
    {
        mts_msg_ref req{}, rep{};
        ASSERT_EQ(acl_tcam_send_dump_entries(h, 0, 0, kRegion, 0, 0, 0, &req), 0u);
        ASSERT_EQ(acl_tcam_mts_recv(h, &req, &rep), 0u);
        uint32_t n = 0, len = 0;
        EXPECT_EQ(acl_tcam_dump_data_size(&rep, &n, &len), 0u);
        EXPECT_EQ(n, kRecords);
        ASSERT_EQ(len, kRecords * kRecordBytes);
        const auto *data = static_cast<const uint8_t *>(mts_payload_get(&rep)) + 36;
        size_t differ = 0;
        for (uint32_t i = 0; i < kRecords; ++i) {
            differ += !q.same(i, std::span<const uint8_t>(data + size_t{i} * kRecordBytes, kRecordBytes));
        }
        EXPECT_EQ(differ, 0u);
        mts_drop(h, &rep);
    }
    sockplat_close(h);

    // acl-tcam-emuctl: a slice at the end of the region says where it is.
    const auto r = daemon_test::run(dir.path(), {ACL_EMUCTL_PATH, "--socket", daemon.socket(), "--json", "dump",
                                                 "0x102", "0", "1", "--first", "999998", "--count", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string records;
    for (uint32_t i : {999998u, 999999u}) {
        std::string hexed;
        char b[3];
        for (uint8_t x : q.bytes(i)) {
            std::snprintf(b, sizeof b, "%02x", x);
            hexed += b;
        }
        records += std::string(records.empty() ? "" : ",") + "{\"gen6\":false,\"bytes\":\"" + hexed + "\"}";
    }
    // Each record's decoded entry is emuctl's own test's; here, the bytes.
    std::string bytes_only = r.out;
    for (size_t at; (at = bytes_only.find(",\"entry\":{")) != std::string::npos;) {
        size_t end = at + 9, depth = 0;  // at the entry's "{"
        do {
            depth += bytes_only[end] == '{';
            depth -= bytes_only[end] == '}';
            ++end;
        } while (depth != 0 && end < bytes_only.size());
        bytes_only.erase(at, end - at);
    }
    EXPECT_EQ(bytes_only, "{\"node\":258,\"instance\":0,\"region\":1,\"kind\":0,\"capacity\":4194304,\"first\":999998,"
                     "\"total\":1000000,\"records\":[" + records + "]}\n");
    const auto text = daemon_test::run(dir.path(), {ACL_EMUCTL_PATH, "--socket", daemon.socket(), "dump", "0x102",
                                                    "0", "1", "--first", "999999", "--count", "1"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("node 0x102 instance 0 region 1: 1 record from index 999999 of 1000000 (capacity "
                             "4194304, entry kind 0)\n", 0), 0u) << text.out.substr(0, 300);
    EXPECT_EQ(daemon.stop(), 0);
}

}  // namespace
