// The chassis a daemon emulates, as its clients see it: the interface-index
// utilities' answers, the index map, the port-channel and multi-protocol
// maps and the module database; and the emulated linecards with their
// regions.  The daemon reads it from its chassis file and sends it to each
// client in the hello frame, where the socket platform answers the database
// queries from it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emud/bytes.h"

namespace emud {

struct Interface {
    uint32_t if_index = 0;
    uint8_t type = 1;
    uint8_t pc_subtype = 0;    // if_index_port_channel_get_subtype
    uint8_t slot = 0;          // if_index_get_slot
    uint8_t eth_slot = 0;      // if_index_phy_eth_get_fields: first byte
    uint8_t eth_field2 = 0;    // ... second
    uint8_t eth_field3 = 0;    // ... third
    bool in_idxmap = true;     // known to the index map
    uint8_t idx_slot = 0;      // idxmap_entry.slot
    uint32_t node = 0;         // idxmap_node_by_if_index
    uint32_t has_out_tcam_index = 0;
    uint16_t out_tcam_index = 0;
    uint16_t kestrin_out_tcam_index = 0;
    bool operator==(const Interface &) const = default;
};

struct Member {
    uint32_t if_index = 0;
    uint8_t member_byte = 0;
    bool operator==(const Member &) const = default;
};

struct PortChannel {
    uint32_t if_index = 0;
    std::vector<Member> members;  // at most 16 are handed out
    uint32_t reported = 0;        // what num_members says
    bool operator==(const PortChannel &) const = default;
};

struct Vfc {
    uint32_t if_index = 0;
    std::vector<Member> bindings;  // at most 16 are handed out
    uint16_t reported = 0;         // what num_bindings says
    bool operator==(const Vfc &) const = default;
};

struct Path {
    uint32_t path_index = 0;
    uint32_t if_index = 0;
    bool operator==(const Path &) const = default;
};

struct Module {
    uint8_t slot = 0;
    uint16_t card_id = 0;
    bool operator==(const Module &) const = default;
};

// A region of an emulated linecard that the chassis file configures.
struct RegionConfig {
    uint8_t instance = 0;
    uint8_t region = 0;
    uint32_t capacity = 0;  // 0: the emulator's default
    uint8_t kind = 0;       // entry kind of its records (0 or 1)
    bool operator==(const RegionConfig &) const = default;
};

struct Linecard {
    uint32_t node = 0;
    uint8_t slot = 0;
    uint16_t card_id = 0;
    std::vector<RegionConfig> regions;
    bool operator==(const Linecard &) const = default;
};

struct Chassis {
    std::string name;
    std::vector<Linecard> linecards;
    std::vector<Interface> interfaces;
    std::vector<PortChannel> port_channels;
    std::vector<Vfc> vfcs;
    std::vector<Path> paths;
    std::vector<Module> modules;  // the module database (every linecard's, and any other)
    bool operator==(const Chassis &) const = default;

    const Interface *interface(uint32_t if_index) const;
    const PortChannel *port_channel(uint32_t if_index) const;
    const Vfc *vfc(uint32_t if_index) const;
    const Path *path(uint32_t path_index) const;
    const Module *module(uint8_t slot) const;
};

// The node address of a slot: ((slot + 1) & 0xff) << 8 | 2.
constexpr uint32_t node_of_slot(uint8_t slot) { return ((uint32_t{slot} + 1u) & 0xffu) << 8 | 2u; }

// Hello payload: u32 client number, then the chassis.
struct Hello {
    uint32_t client = 0;
    Chassis chassis;
};
Bytes encode_hello(const Hello &hello);
std::optional<Hello> decode_hello(std::span<const uint8_t> payload);

}  // namespace emud
