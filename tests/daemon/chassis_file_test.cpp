// Chassis files: the shipped sample describes the demo's chassis, and every
// mistake in a file is named by file, line and key; a file that describes
// no linecard is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "chassis_file.h"

namespace {

// Rebuilds the chassis in code and compares it whole with what the reader made of the sample file,
// so adding, dropping or reordering a card, module or interface in the sample fails here until the
// table below follows. The ASSERT stops the test before an empty optional could be dereferenced.
TEST(ChassisFile, SampleIsTheDemoChassis) {
    std::string error;
    const auto c = emud::read_chassis_file(ACL_SAMPLE_CHASSIS, &error);
    ASSERT_TRUE(c.has_value()) << error;
    EXPECT_EQ(c->name, "demo");
    // The demo's cards: slot, card identifier, one interface of the given type.
    struct Card {
        uint8_t slot;
        uint16_t card;
        uint32_t if_index;
        uint8_t type;
    };
    // The row order matters: each row appends one linecard, one module and one interface, and the
    // vectors are compared element by element.
    const Card cards[] = {{0, 0x05, 0x01000000, 1}, {1, 0x1d, 0x01010000, 1}, {2, 0x173, 0x0d020000, 13},
                          {3, 0x180, 0x01030000, 1}, {4, 0x3c, 0x1e040000, 30}};
    emud::Chassis expected;
    expected.name = "demo";
    for (const Card &k : cards) {
        emud::Linecard l{emud::node_of_slot(k.slot), k.slot, k.card, {}};
        // Only the card in slot 0 has a region: instance 0, region 1, capacity 8192, entry kind 0.
        // The other cards must read back with an empty region list.
        if (k.slot == 0) l.regions.push_back({0, 1, 8192, 0});
        expected.linecards.push_back(l);
        expected.modules.push_back({k.slot, k.card});
        // Fields not set below keep their defaults, so the comparison also checks what the reader
        // leaves in them.
        emud::Interface i;
        i.if_index = k.if_index;
        i.type = k.type;
        i.slot = i.idx_slot = i.eth_slot = k.slot;
        i.node = emud::node_of_slot(k.slot);
        i.eth_field2 = 1;
        expected.interfaces.push_back(i);
    }
    EXPECT_EQ(*c, expected);
}

// Each text is refused with exactly one expected message, compared in full, including the TOML
// parser's own wording for syntax errors.
TEST(ChassisFile, EveryMistakeIsNamed) {
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"[[linecard]]\nslot = 1\n", "t.toml:1: linecard[0].card_id: missing"},
        {"[[linecard]]\nslot = 300\ncard_id = 5\n", "t.toml:2: linecard[0].slot: 300 is out of range (0 to 255)"},
        {"[[linecard]]\nslot = 1\ncard_id = 5\ncolour = 3\n", "t.toml:4: linecard[0].colour: unknown key"},
        {"[[linecard]]\nslot = 1\ncard_id = \"x\"\n", "t.toml:3: linecard[0].card_id: not an integer"},
        {"[[linecard]]\nslot = 1\ncard_id = 5\n[[linecard]]\nslot = 1\ncard_id = 6\n",
         "t.toml:5: linecard[1].slot: slot 1 is described twice"},
        {"[[linecard]]\nslot = 1\ncard_id = 5\nnode = 0xff000001\n",
         "t.toml:1: linecard[0].node: a group or fixed node cannot be a linecard"},
        {"[[linecard]]\nslot = 1\ncard_id = 5\n[[linecard.region]]\ninstance = 2\nregion = 1\n",
         "t.toml:5: linecard[0].region[0].instance: 2 is out of range (0 to 1)"},
        {"[[interface]]\nif_index = 1\ntype = 1\nslot = 0\nin_idxmap = 3\n",
         "t.toml:5: interface[0].in_idxmap: not true or false"},
        {"[[port_channel]]\nif_index = 4\nmembers = [{ if_index = 1, member_byte = 256 }]\n",
         "t.toml:3: port_channel[0].members[0].member_byte: 256 is out of range (0 to 255)"},
        {"interface = 3\n", "t.toml:1: interface: not an array of tables"},
        {"name = 'a'\nname = 'b'\n", "t.toml:2: Error while parsing key-value pair: cannot redefine existing string 'name'"},
        {"slot = \n", "t.toml:1: Error while parsing key-value pair: expected value, saw '\\n'"},
        // A chassis with no linecard serves nothing, whatever else it holds.
        {"", "t.toml: linecard: none described: a chassis with no linecard serves nothing"},
        {"name = 'empty'\n[[module]]\nslot = 9\ncard_id = 0x17\n[[interface]]\nif_index = 1\ntype = 1\nslot = 9\n",
         "t.toml: linecard: none described: a chassis with no linecard serves nothing"},
        {"linecard = []\n", "t.toml: linecard: none described: a chassis with no linecard serves nothing"},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that a message from the previous case cannot satisfy this
        // one.
        std::string error;
        EXPECT_FALSE(emud::read_chassis_text(c.text, "t.toml", &error).has_value()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string error;
    EXPECT_FALSE(emud::read_chassis_file("/nonexistent/chassis.toml", &error).has_value());
    // A prefix test: rfind from position 0 can match only at the start. The reason after the path
    // is left open.
    EXPECT_EQ(error.rfind("/nonexistent/chassis.toml: ", 0), 0u) << error;
}

// An empty file on disk, as the daemon reads it: refused, and named.
TEST(ChassisFile, EmptyFileIsRefusedByName) {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/acl-chassis-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/empty.toml";
    std::FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string error;
    EXPECT_FALSE(emud::read_chassis_file(path, &error).has_value());
    EXPECT_EQ(error, path + ": linecard: none described: a chassis with no linecard serves nothing");
    // The file goes first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
