// The emulator's multi-record requests are all or nothing however far in
// their failing record is; the edges of the requests that add records
// (deletions only, a location at the table's end); a group node's reply
// when several members fail.
#include "emu_requests.h"

namespace {

using namespace emu_requests;

class EmuAllOrNothing : public EmuRequestTest {
protected:
    // Region 4 holds A, B, A; region 5 holds C.
    void SetUp() override {
        EmuRequestTest::SetUp();
        ASSERT_EQ(ask(701, program_req(1, 4, {kRecA, kRecB, kRecA})), program_reply(0, 1));
        ASSERT_EQ(ask(701, program_req(2, 5, {kRecC})), program_reply(0, 2));
    }
};

// A request whose first record (or pair) matches and a later one does not:
// the no-match status in the request's own reply layout, and both regions
// as they were.  The tables still answer as before afterwards (nothing of
// the undone steps is left in what finds records).
TEST_F(EmuAllOrNothing, AFailingRecordPastTheFirstChangesNothing) {
    struct Case {
        const char *name;
        uint32_t opcode;
        Bytes req;
    };
    const Case cases[] = {
        // A becomes B, B (the old and the new) becomes C, then D matches nothing.
        {"update matching", 709, update_matching_req(10, 4, {kRecA, kRecB, kRecB, kRecC, kRecD, kRecE})},
        {"update matching, second pair", 709, update_matching_req(10, 4, {kRecA, kRecC, kRecD, kRecE})},
        {"move matching", 715, move_matching_req(10, 4, 5, {kRecA, kRecD})},
        {"move matching, third", 715, move_matching_req(10, 4, 5, {kRecB, kRecA, kRecD})},
        {"update-match-and-program", 713, update_and_program_req(10, 4, {kRecA, kRecD}, {kRecC})},
        {"update-match-and-program, deletions only", 713, update_and_program_req(10, 4, {kRecB, kRecD}, {})},
        {"search and overwrite", 704, search_overwrite_req(10, 4, {kRecA, kRecD}, {kRecB, kRecC})},
        // The first pair makes the records the second looks for, the third
        // finds nothing.
        {"search and overwrite, chained", 704,
         search_overwrite_req(10, 4, {kRecA, kRecB, kRecD}, {kRecB, kRecC, kRecE})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(c.opcode, c.req), match_reply(0, emu::kNotFound, 10));
        EXPECT_EQ(table(4), (std::vector<Bytes>{kRecA, kRecB, kRecA}));
        EXPECT_EQ(table(5), (std::vector<Bytes>{kRecC}));
    }
    // What is there is found, what is not is not.
    EXPECT_EQ(ask(709, update_matching_req(11, 4, {kRecC, kRecD})), match_reply(0, emu::kNotFound, 11));
    EXPECT_EQ(ask(703, delete_req(12, 4, {kRecA})), basic(0, 12));
    EXPECT_EQ(table(4), (std::vector<Bytes>{kRecB}));
    EXPECT_EQ(ask(715, move_matching_req(13, 5, 4, {kRecC})), match_reply(1, 0, 13));
    EXPECT_EQ(table(4), (std::vector<Bytes>{kRecB, kRecC}));
    EXPECT_TRUE(table(5).empty());
}

// A region that would overflow fails the request after its matches were
// applied in order: nothing of them stays either.
TEST_F(EmuAllOrNothing, AnOverflowAfterTheMatchesChangesNothing) {
    svc_->set_capacity(kLc, 0, 5, 2);
    EXPECT_EQ(ask(715, move_matching_req(10, 4, 5, {kRecB, kRecA})), match_reply(0, emu::kTableFull, 10));
    svc_->set_capacity(kLc, 0, 4, 3);
    EXPECT_EQ(ask(713, update_and_program_req(11, 4, {kRecB}, {kRecC, kRecD})),
              match_reply(0, emu::kTableFull, 11));
    EXPECT_EQ(table(4), (std::vector<Bytes>{kRecA, kRecB, kRecA}));
    EXPECT_EQ(table(5), (std::vector<Bytes>{kRecC}));
}

// Update-match-and-program with nothing to program applies its deletions;
// reply_word0 counts the records removed.
TEST_F(EmuAllOrNothing, UpdateMatchAndProgramWithDeletionsOnly) {
    EXPECT_EQ(ask(713, update_and_program_req(10, 4, {kRecA}, {})), match_reply(2, 0, 10));
    EXPECT_EQ(table(4), (std::vector<Bytes>{kRecB}));
    EXPECT_EQ(ask(713, update_and_program_req(11, 4, {kRecB}, {})), match_reply(1, 0, 11));
    EXPECT_TRUE(table(4).empty());
    EXPECT_EQ(table(5), (std::vector<Bytes>{kRecC}));
}

// A location equal to the table's size is the end counted from the top
// (the records are appended) and the top counted from the bottom; one past
// it is refused either way and changes nothing.
TEST_F(EmuAllOrNothing, ProgramAtTheTablesSizeAndOnePast) {
    struct Case {
        const char *name;
        uint32_t top2bottom, location;
        Bytes reply;
        std::vector<Bytes> after;
    };
    const Case cases[] = {
        {"top down, at the size", 1, 3, basic(0, 7), {kRecA, kRecB, kRecA, kRecC}},
        {"top down, one past", 1, 4, basic(emu::kBadLocation, 7), {kRecA, kRecB, kRecA}},
        {"bottom up, at the size", 0, 3, basic(0, 7), {kRecC, kRecA, kRecB, kRecA}},
        {"bottom up, one past", 0, 4, basic(emu::kBadLocation, 7), {kRecA, kRecB, kRecA}},
        {"bottom up, 0", 0, 0, basic(0, 7), {kRecA, kRecB, kRecA, kRecC}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ask(710, at_location_req(7, 4, c.top2bottom, c.location, {kRecC})), c.reply);
        EXPECT_EQ(table(4), c.after);
        if (table(4).size() == 4) {
            ASSERT_EQ(ask(703, delete_req(8, 4, {kRecC})), basic(0, 8));
        }
    }
    // An empty region: location 0 is its size.
    EXPECT_EQ(ask(710, at_location_req(9, 6, 1, 1, {kRecC})), basic(emu::kBadLocation, 9));
    EXPECT_EQ(ask(710, at_location_req(9, 6, 1, 0, {kRecC})), basic(0, 9));
    EXPECT_EQ(table(6), (std::vector<Bytes>{kRecC}));
}

// A request to a group node goes to every linecard in the order they were
// added; when several fail, the reply carries the first failing member's
// status, whatever comes after it.
TEST_F(EmuAllOrNothing, AGroupNodeRepliesWithTheFirstFailingMember) {
    constexpr uint32_t kLc3 = emu::Service::node_of_slot(4);
    svc_->add_linecard(kLc3);
    // A kind-1 record (field 38, a byte in a 2-byte slot): a region of kind
    // 0 finds its size wrong.
    const Bytes k1 = hex("0000000e 00000000 40000000 2a00");
    // Region 9: kLc takes it, and the two others fail, each its own way.
    struct Case {
        const char *name;
        uint32_t full;       // the member of kind 1 without room
        uint32_t kind0;      // the member of kind 0
        uint32_t status;
    };
    const Case cases[] = {
        {"second full, third of kind 0", kLc2, kLc3, emu::kTableFull},
        {"second of kind 0, third full", kLc3, kLc2, emu::kMalformed},
    };
    svc_->set_entry_kind(kLc, 0, 9, 1);
    uint32_t seq = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        svc_->set_capacity(c.full, 0, 9, 0);
        svc_->set_entry_kind(c.full, 0, 9, 1);
        svc_->set_capacity(c.kind0, 0, 9, emu::kDefaultCapacity);
        svc_->set_entry_kind(c.kind0, 0, 9, 0);
        ++seq;
        EXPECT_EQ(ask(0xff000001, 906, 701, program_req(seq, 9, {k1})), program_reply(c.status, seq));
        EXPECT_EQ(table(9, kLc).size(), seq - 20u);
        EXPECT_TRUE(table(9, kLc2).empty());
        EXPECT_TRUE(table(9, kLc3).empty());
    }
    // The first member failing wins over later ones that succeed.
    svc_->set_capacity(kLc, 0, 9, 2);
    for (uint32_t lc : {kLc2, kLc3}) {
        svc_->set_capacity(lc, 0, 9, emu::kDefaultCapacity);
        svc_->set_entry_kind(lc, 0, 9, 1);
    }
    EXPECT_EQ(ask(0xff000009, 940, 701, program_req(30, 9, {k1})), program_reply(emu::kTableFull, 30));
    EXPECT_EQ(table(9, kLc2), (std::vector<Bytes>{k1}));
    EXPECT_EQ(table(9, kLc3), (std::vector<Bytes>{k1}));
}

}  // namespace
