// The emulator's shadow print of one region (print_all 0) shows that
// region's line whatever came before it: a dump, a location query or a
// failed request that named the region change nothing the region holds, so
// they change nothing the print shows.
#include <string>

#include "emu_requests.h"

namespace {

using namespace emu_requests;

Bytes shadow_req(uint32_t seq, uint32_t print_all, uint32_t value) {
    return cat({be32(seq), be32(print_all), hex("00 00"), be32(0), be32(value)});
}
Bytes shadow_reply(uint32_t seq, const std::string &text) {
    return cat({basic(0, seq), Bytes(8, 0), Bytes(text.begin(), text.end()), u8v(0)});
}

class EmuShadowPrint : public EmuRequestTest {};

TEST_F(EmuShadowPrint, OneRegionShowsTheSameWhateverCameBefore) {
    struct Case {
        const char *name;
        uint32_t node, sap, opcode;  // what came before (opcode 0: nothing)
        Bytes req;
        std::string others = "no entries\n";  // what print_all shows after the header line
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, {}},
        {"a dump of the region", 0xfe000000, 906, 706, cat({be32(2), hex("00 00 05"), be32(0), be32(0)})},
        {"a location query of the region", 0xfe000000, 906, 1341, cat({be32(3), hex("00 05"), be32(0), be32(0)})},
        {"a program that does not parse", kLc, 906, 701,
         cat({program_hdr(4, 1, 38 + 19, 1, 5, 2), kRecA})},
        {"a delete that matches nothing", kLc, 906, 703, delete_req(5, 5, {kRecA})},
        {"an update that matches nothing", kLc, 906, 709, update_matching_req(6, 5, {kRecA, kRecB})},
        {"a move out of it that matches nothing", kLc, 906, 715, move_matching_req(7, 5, 6, {kRecA})},
        {"a program to another region", kLc, 906, 701, program_req(8, 6, {kRecA}),
         "region 6 (kind 0): 1 of 4096 entries\n  [0] 19 bytes: f0=3 f3=fcid:0xfffcff f9=204\n"},
    };
    const std::string empty5 =
        "shadow TCAM: node 0x102, TCAM instance 0\n"
        "region 5 (kind 0): 0 of 4096 entries\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        svc_.reset();
        svc_ = std::make_unique<emu::Service>();
        svc_->add_linecard(kLc);
        if (c.opcode != 0) {
            ASSERT_TRUE(ask(c.node, c.sap, c.opcode, c.req));
        }
        EXPECT_EQ(ask(kLc, 906, 707, shadow_req(9, 0, 5)), shadow_reply(9, empty5));
        EXPECT_EQ(ask(0xfe000000, 906, 707, shadow_req(9, 0, 5)), shadow_reply(9, empty5));
        // Every non-empty region: none of them is region 5.
        EXPECT_EQ(ask(kLc, 906, 707, shadow_req(10, 1, 0)),
                  shadow_reply(10, "shadow TCAM: node 0x102, TCAM instance 0\n" + c.others));
        EXPECT_TRUE(table(5).empty());
    }
}

// The region's own settings and records show; a region above 255 does not
// exist.
TEST_F(EmuShadowPrint, OneRegionShowsItsSettingsAndRecords) {
    svc_->set_capacity(kLc, 0, 5, 10);
    EXPECT_EQ(ask(kLc, 906, 707, shadow_req(1, 0, 5)),
              shadow_reply(1, "shadow TCAM: node 0x102, TCAM instance 0\nregion 5 (kind 0): 0 of 10 entries\n"));
    svc_->set_entry_kind(kLc, 0, 7, 1);
    EXPECT_EQ(ask(kLc, 906, 707, shadow_req(2, 0, 7)),
              shadow_reply(2, "shadow TCAM: node 0x102, TCAM instance 0\nregion 7 (kind 1): 0 of 4096 entries\n"));
    ASSERT_EQ(ask(701, program_req(3, 5, {kRecB})), program_reply(0, 3));
    EXPECT_EQ(ask(kLc, 906, 707, shadow_req(4, 0, 5)),
              shadow_reply(4, "shadow TCAM: node 0x102, TCAM instance 0\nregion 5 (kind 0): 1 of 10 entries\n"
                              "  [0] 17 bytes: f0=5 f1=vsan:10\n"));
    EXPECT_EQ(ask(kLc, 906, 707, shadow_req(5, 0, 256)),
              shadow_reply(5, "shadow TCAM: node 0x102, TCAM instance 0\nno entries\n"));
    // print_all: the non-empty regions only.
    EXPECT_EQ(ask(kLc, 906, 707, shadow_req(6, 1, 0)),
              shadow_reply(6, "shadow TCAM: node 0x102, TCAM instance 0\nregion 5 (kind 0): 1 of 10 entries\n"
                              "  [0] 17 bytes: f0=5 f1=vsan:10\n"));
}

}  // namespace
