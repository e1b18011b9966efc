// Payload assembly: entries of one or two queues copied back to back into one
// buffer of exactly their total size.
#include "requests_support.h"

namespace {

using swplat::Bytes;

class PayloadTest : public RequestTest {
protected:
    void TearDown() override {
        std::free(payload_.data);
        RequestTest::TearDown();
    }
    swplat::Bytes data() const {
        return payload_.data == nullptr ? swplat::Bytes{}
                                        : swplat::Bytes(payload_.data, payload_.data + payload_.size);
    }
    acl_tcam_payload payload_{};
};

TEST_F(PayloadTest, OneQueueCopiesEntriesInOrderWithOneExactAllocation) {
    EntryQueue q;
    q.add(20).add(36).add(20);
    ASSERT_EQ(run([&] { return acl_tcam_get_payload_from_queue(q.get(), &payload_); }), 0u);
    EXPECT_EQ(console_.out,
              "Current Sum: 20\n"
              "Current Sum: 56\n"
              "Current Sum: 76\n"
              "Total Payload Size: 76\n"
              "Size of the Entry: 20, Current Offset 20 \n"
              "Size of the Entry: 36, Current Offset 56 \n"
              "Size of the Entry: 20, Current Offset 76 \n");
    EXPECT_EQ(payload_.size, 76u);
    EXPECT_EQ(data(), q.bytes());
    EXPECT_EQ(alloc_.count, 1u);
    EXPECT_EQ(alloc_.bytes, 76u);
    EXPECT_EQ(q.count(), 3u);  // the queue is left as it was
}

TEST_F(PayloadTest, EmptyQueueAllocatesNothing) {
    EntryQueue q;
    payload_.data = nullptr;
    payload_.size = 99;
    EXPECT_EQ(run([&] { return acl_tcam_get_payload_from_queue(q.get(), &payload_); }), 0u);
    EXPECT_EQ(alloc_.count, 0u);
    EXPECT_EQ(console_.out, "Total Payload Size: 0\n");
    EXPECT_EQ(payload_.data, nullptr);
    EXPECT_EQ(payload_.size, 0u);
}

TEST_F(PayloadTest, ZeroSizedEntryOccupiesNoBytes) {
    EntryQueue q;
    q.add(8).add_empty_record().add(12);
    ASSERT_EQ(run([&] { return acl_tcam_get_payload_from_queue(q.get(), &payload_); }), 0u);
    EXPECT_EQ(console_.out, assembly_text({8, 0, 12}));
    EXPECT_EQ(payload_.size, 20u);
    EXPECT_EQ(data(), q.bytes());
}

TEST_F(PayloadTest, NullArgumentsAreRefusedWithoutTouchingTheDescriptor) {
    EntryQueue q;
    q.add(8);
    uint8_t marker = 0;
    payload_ = {&marker, 5};
    EXPECT_EQ(run([&] { return acl_tcam_get_payload_from_queue(nullptr, &payload_); }),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(run([&] { return acl_tcam_get_payload_from_queue(q.get(), nullptr); }),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(run([&] { return acl_tcam_get_payload_from_two_queues(q.get(), q.get(), nullptr); }),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(console_.out, "");
    EXPECT_EQ(alloc_.count, 0u);
    EXPECT_EQ(payload_.data, &marker);
    EXPECT_EQ(payload_.size, 5u);
    payload_ = {};
}

TEST_F(PayloadTest, AllocationFailureKeepsTheTotalAndLeavesNothingAllocated) {
    EntryQueue q;
    q.add(20).add(36);
    EXPECT_EQ(run([&] { return acl_tcam_get_payload_from_queue(q.get(), &payload_); }, 1),
              ACL_TCAM_ERR_NO_MEMORY);
    EXPECT_EQ(alloc_.failed, 1u);
    EXPECT_EQ(alloc_.live, 0u);
    EXPECT_EQ(payload_.data, nullptr);
    EXPECT_EQ(payload_.size, 56u);
    // The sizing lines come before the allocation; no copy lines follow.
    EXPECT_EQ(console_.out, "Current Sum: 20\nCurrent Sum: 56\nTotal Payload Size: 56\n");
}

TEST_F(PayloadTest, TwoQueuesPutTheSecondListRightAfterTheFirst) {
    struct Case {
        const char *name;
        std::vector<uint32_t> first;  // empty: see first_null
        bool first_null;
        std::vector<uint32_t> second;
        bool second_null;
    };
    const Case cases[] = {
        {"first null", {}, true, {28}, false},
        {"first empty", {}, false, {28}, false},
        {"both filled", {20, 36}, false, {12, 8}, false},
        {"second null", {16}, false, {}, true},
        {"both null", {}, true, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EntryQueue a, b;
        for (uint32_t n : c.first) a.add(n);
        for (uint32_t n : c.second) b.add(n);
        std::vector<uint32_t> all = c.first;
        all.insert(all.end(), c.second.begin(), c.second.end());
        std::string expected;
        uint32_t sum = 0;
        for (uint32_t n : all) expected += fmt("Current Sum: %d\n", static_cast<int>(sum += n));
        uint32_t at = 0;
        for (uint32_t n : all) {
            expected += fmt("Size of the Entry: %d, Current Offset %d \n", static_cast<int>(n),
                            static_cast<int>(at += n));
        }

        payload_ = {};
        ASSERT_EQ(run([&] {
                      return acl_tcam_get_payload_from_two_queues(
                          c.first_null ? nullptr : a.get(), c.second_null ? nullptr : b.get(),
                          &payload_);
                  }),
                  0u);
        EXPECT_EQ(console_.out, expected);  // no "Total Payload Size" line in this form
        EXPECT_EQ(data(), cat({a.bytes(), b.bytes()}));
        EXPECT_EQ(payload_.size, sum);
        EXPECT_EQ(alloc_.count, sum == 0 ? 0u : 1u);
        EXPECT_EQ(alloc_.bytes, sum);
        std::free(payload_.data);
        payload_ = {};
    }
}

TEST_F(PayloadTest, TwoQueueAllocationFailureLeavesAnEmptyDescriptor) {
    EntryQueue a, b;
    a.add(20);
    b.add(12);
    EXPECT_EQ(run([&] { return acl_tcam_get_payload_from_two_queues(a.get(), b.get(), &payload_); },
                  1),
              ACL_TCAM_ERR_NO_MEMORY);
    EXPECT_EQ(alloc_.live, 0u);
    EXPECT_EQ(payload_.data, nullptr);
    EXPECT_EQ(payload_.size, 0u);
    EXPECT_EQ(console_.out, "Current Sum: 20\nCurrent Sum: 32\n");
}

TEST_F(PayloadTest, PutEntryAppendsAtTheCurrentSize) {
    EntryQueue q;
    q.add(12);
    uint8_t buf[20] = {0xee, 0xee, 0xee, 0xee};
    acl_tcam_payload p{buf, 4};
    EXPECT_EQ(run([&] { return acl_tcam_put_entry(&p, q.get()->head); }), 0);
    EXPECT_EQ(console_.out, "Size of the Entry: 12, Current Offset 16 \n");
    EXPECT_EQ(p.size, 16u);
    EXPECT_EQ(swplat::Bytes(buf, buf + 16), cat({hex("ee ee ee ee"), q.bytes()}));
}

// A request states header + entries in one 32-bit size, so entry totals that
// leave no room for a request header are refused before anything is
// allocated, with an empty descriptor.  Totals that leave room get as far as
// the allocation (made to fail here: the records are only size words).
TEST_F(PayloadTest, TotalsThatLeaveNoRoomForAHeaderAreRefused) {
    struct Case {
        const char *name;
        uint32_t second;  // size word of the second entry; the first is 0xf0000000
        acl_tcam_status status;
    };
    const Case cases[] = {
        {"beyond 32 bits", 0x10000000u, ACL_TCAM_ERR_INVALID_ARG},
        {"no room for a 38-byte header", 0x0fffffffu - 38 + 1, ACL_TCAM_ERR_INVALID_ARG},
        {"one byte short of room for the 46-byte header", 0x0fffffffu - 46 + 1,
         ACL_TCAM_ERR_INVALID_ARG},
        {"exactly room for the 46-byte header", 0x0fffffffu - 46, ACL_TCAM_ERR_NO_MEMORY},
        {"room for any header", 0x0fffffffu - 1024, ACL_TCAM_ERR_NO_MEMORY},
    };
    for (const Case &c : cases) {
        for (const bool two_queues : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (two_queues ? " (two queues)" : " (one queue)"));
            const swplat::Bytes big = be32(0xf0000000u), rest = be32(c.second);
            gen_queue q{}, second{};
            gen_queue_elem a{nullptr, const_cast<uint8_t *>(big.data())};
            gen_queue_elem b{nullptr, const_cast<uint8_t *>(rest.data())};
            enqueue_tail(&q, &a);
            enqueue_tail(two_queues ? &second : &q, &b);
            payload_ = {nullptr, 77};
            const acl_tcam_status st = run(
                [&] {
                    return two_queues
                               ? acl_tcam_get_payload_from_two_queues(&q, &second, &payload_)
                               : acl_tcam_get_payload_from_queue(&q, &payload_);
                },
                1);
            EXPECT_EQ(st, c.status);
            EXPECT_EQ(alloc_.count, c.status == ACL_TCAM_ERR_NO_MEMORY ? 1u : 0u);
            EXPECT_EQ(payload_.data, nullptr);
            const uint32_t total = 0xf0000000u + c.second;
            EXPECT_EQ(payload_.size, c.status == ACL_TCAM_ERR_NO_MEMORY && !two_queues ? total : 0u);
        }
    }
}

// The copy never writes past the buffer that the sizing pass allocated.  The
// second entry's size word is the descriptor's data pointer: null (size 0)
// while the sizes are added up, the buffer's address once it is allocated,
// as if the entry had grown between the passes.  The copy stops there, the
// buffer is released and the descriptor left empty.
TEST_F(PayloadTest, EntriesThatGrowWhileCopiedAreRefused) {
    for (const bool two_queues : {false, true}) {
        SCOPED_TRACE(two_queues ? "two queues" : "one queue");
        EntryQueue q;
        q.add(8);
        gen_queue second{};
        gen_queue_elem grows{nullptr, &payload_.data};
        enqueue_tail(two_queues ? &second : q.get(), &grows);
        payload_ = {};
        const acl_tcam_status st = run([&] {
            return two_queues ? acl_tcam_get_payload_from_two_queues(q.get(), &second, &payload_)
                              : acl_tcam_get_payload_from_queue(q.get(), &payload_);
        });
        EXPECT_EQ(st, ACL_TCAM_ERR_INVALID_ARG);
        EXPECT_EQ(payload_.data, nullptr);
        EXPECT_EQ(payload_.size, 0u);
        EXPECT_EQ(alloc_.count, 1u);
        EXPECT_EQ(alloc_.bytes, 8u);
        EXPECT_EQ(alloc_.live, 0u) << "buffer not released";
        EXPECT_EQ(console_.out, std::string("Current Sum: 8\nCurrent Sum: 8\n") +
                                    (two_queues ? "" : "Total Payload Size: 8\n") +
                                    "Size of the Entry: 8, Current Offset 8 \n");
    }
}

// Entries whose size words change between the passes (from the console
// callback, which receives each line as it is printed, on the sizing pass's
// last line: after the sizing, before the copy).  The copy must come to
// exactly the first pass's total: a copy that comes short (an entry shrank)
// is refused, and so is an entry that no longer fits (one grew), which is not
// copied, nor anything after it.  Refused: the buffer released, the
// descriptor left empty.  An entry that shrinks while a later one grows by as
// much fills the buffer exactly: that copy is kept.
struct Resizer {
    std::string trigger;                 // the line after which the sizes change
    std::vector<uint8_t *> records;      // their size words, in queue order
    std::vector<uint32_t> copied_sizes;  // what the words say from then on
    std::string text;                    // every line received
};

void resize_on_line(const char *text, size_t len, void *ctx) {
    auto *r = static_cast<Resizer *>(ctx);
    r->text.append(text, len);
    if (r->text.size() < r->trigger.size() ||
        r->text.compare(r->text.size() - r->trigger.size(), r->trigger.size(), r->trigger) != 0) {
        return;
    }
    for (size_t i = 0; i < r->records.size(); ++i) {
        const Bytes word = be32(r->copied_sizes[i]);
        std::memcpy(r->records[i], word.data(), word.size());
    }
}

TEST_F(PayloadTest, EntriesThatChangeSizeBetweenThePasses) {
    struct Case {
        const char *name;
        std::vector<uint32_t> sizes;   // at the sizing pass
        std::vector<uint32_t> copied;  // at the copy
        acl_tcam_status status;
        size_t copies;  // entries copied (and their lines printed) before the end
    };
    const Case cases[] = {
        {"the last entry shrinks", {20, 36}, {20, 30}, ACL_TCAM_ERR_INVALID_ARG, 2},
        {"the first entry shrinks", {20, 36}, {12, 36}, ACL_TCAM_ERR_INVALID_ARG, 2},
        {"an entry shrinks to nothing", {20, 36, 8}, {20, 0, 8}, ACL_TCAM_ERR_INVALID_ARG, 3},
        {"one shrinks, a later one grows as much", {20, 36}, {14, 42}, ACL_TCAM_OK, 2},
        {"the last entry grows by one byte", {20, 36}, {20, 37}, ACL_TCAM_ERR_INVALID_ARG, 1},
        {"the first entry grows by four", {20, 36, 8}, {24, 36, 8}, ACL_TCAM_ERR_INVALID_ARG, 2},
        {"one grows, a later one shrinks as much", {20, 36}, {26, 30}, ACL_TCAM_OK, 2},
    };
    for (const Case &c : cases) {
        for (const bool two_queues : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (two_queues ? " (two queues)" : " (one queue)"));
            // Records with room for both of their sizes; the first goes to
            // the first queue, the others to the second in the two-queue form.
            std::vector<Bytes> records;
            std::deque<gen_queue_elem> elems;
            gen_queue first{}, second{};
            Resizer resizer;
            Bytes expected_data;
            for (size_t i = 0; i < c.sizes.size(); ++i) {
                Bytes rec = be32(c.sizes[i]);
                for (uint32_t b = 4; b < std::max(c.sizes[i], c.copied[i]); ++b) {
                    rec.push_back(static_cast<uint8_t>(b * 5u + i));
                }
                records.push_back(rec);
            }
            for (size_t i = 0; i < records.size(); ++i) {
                elems.push_back(gen_queue_elem{nullptr, records[i].data()});
                enqueue_tail(two_queues && i > 0 ? &second : &first, &elems.back());
                resizer.records.push_back(records[i].data());
                Bytes copy = records[i];
                copy.resize(c.copied[i]);
                if (c.copied[i] >= 4) {
                    const Bytes word = be32(c.copied[i]);
                    std::copy(word.begin(), word.end(), copy.begin());
                }
                expected_data.insert(expected_data.end(), copy.begin(), copy.end());
            }
            uint32_t total = 0;
            for (uint32_t n : c.sizes) total += n;
            resizer.trigger = fmt("Current Sum: %d\n", static_cast<int>(total));
            resizer.copied_sizes = c.copied;

            payload_ = {};
            ASSERT_EQ(acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, resize_on_line, &resizer),
                      ACL_TCAM_OK);
            const acl_tcam_status st = run([&] {
                return two_queues ? acl_tcam_get_payload_from_two_queues(&first, &second, &payload_)
                                  : acl_tcam_get_payload_from_queue(&first, &payload_);
            });
            ASSERT_EQ(acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr),
                      ACL_TCAM_OK);
            EXPECT_EQ(st, c.status);
            EXPECT_EQ(resizer.text, sum_text(c.sizes) +
                                        (two_queues ? "" : fmt("Total Payload Size: %d\n",
                                                               static_cast<int>(total))) +
                                        copy_text(std::vector<uint32_t>(
                                            c.copied.begin(),
                                            c.copied.begin() +
                                                static_cast<std::ptrdiff_t>(c.copies))));
            EXPECT_EQ(alloc_.count, 1u);
            EXPECT_EQ(alloc_.bytes, total);
            if (c.status == ACL_TCAM_OK) {
                EXPECT_EQ(payload_.size, total);
                EXPECT_EQ(data(), expected_data);
                EXPECT_EQ(alloc_.live, 1u);
            } else {
                EXPECT_EQ(payload_.data, nullptr);
                EXPECT_EQ(payload_.size, 0u);
                EXPECT_EQ(alloc_.live, 0u) << "buffer not released";
            }
            std::free(payload_.data);
            payload_ = {};
        }
    }
}

}  // namespace
