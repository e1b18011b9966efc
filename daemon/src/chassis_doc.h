// The chassis file's documentation, once: the manual page generator
// (tools/clidoc) writes it as acl-tcam-chassis(5), and the chassis file
// tests read every key's type and limits from it and hold the reader
// (chassis_file.cpp) to them.
#pragma once

#include <cstdint>
#include <span>

#include "clidoc.h"

namespace chassis_doc {

// Holds the chassis file's format as constant data with no code of its own. Each array of Key rows
// describes one table of the file, kTables binds those arrays to table names, and kPage carries
// the prose of the manual page. The key arrays must be defined before kTables, which refers to
// them, and a change to a row changes both the page and what the tests expect of the reader.
enum class Type : uint8_t { integer, boolean, string, tables, member_list };

// Rows are filled by position, so the order of the fields matters. Both limits are inclusive, and
// keys that are no integers carry 0, 0.
struct Key {
    const char *name;
    Type type;
    int64_t lo, hi;           // an integer's limits
    // This is text for the reader of the page, not a value to parse: it may be a number, a
    // formula, or the name of another key whose value is used.
    const char *fallback;     // what an absent key means; nullptr: required
    const char *text;
};

// A table of the file: the top level (name ""), or an array of tables
// ("linecard", written [[linecard]]).
struct Table {
    // A nested table has a dotted name, such as "linecard.region".
    const char *name;
    const char *text;
    // Refers to the key array without owning it, so the array must live as long as the table; the
    // ones here are constants of static duration.
    std::span<const Key> keys;
};

// 64 bits wide so that the largest unsigned 32-bit value stays positive in a signed type.
inline constexpr int64_t kU8 = 0xff, kU16 = 0xffff, kU32 = 0xffffffff;

// Each key of type tables has an entry of the same name in kTables, which lists the keys inside
// it.
inline constexpr Key kTop[] = {
    {"name", Type::string, 0, 0, "no name", "The chassis's name, shown by acl-tcam-emuctl show."},
    {"linecard", Type::tables, 0, 0, "none", "The emulated linecards, one [[linecard]] table each; at least one (a chassis with no linecard "
     "serves nothing, and the daemon refuses it)."},
    {"module", Type::tables, 0, 0, "none", "Modules of the module database without an emulated linecard."},
    {"interface", Type::tables, 0, 0, "none", "Interfaces of the interface and index databases."},
    {"port_channel", Type::tables, 0, 0, "none", "Port channels and their members."},
    {"vfc", Type::tables, 0, 0, "none", "Virtual FC interfaces and their bindings."},
    {"path", Type::tables, 0, 0, "none", "Paths of the multi-protocol map: a path index and its interface."},
};

// The default node puts slot + 1 in the second byte and 2 in the lowest: slot 0 gives 0x102 and
// slot 2 gives 0x302. For slot 255 the mask wraps the sum to 0, which gives 0x2. The limits of
// node are the plain 32-bit range; the reserved nodes are excluded in the text alone, since lo and
// hi cannot express gaps.
inline constexpr Key kLinecard[] = {
    {"slot", Type::integer, 0, kU8, nullptr, "The linecard's slot; each slot is described once."},
    {"card_id", Type::integer, 0, kU16, nullptr,
     "The module database's card identifier, which gives the linecard's family."},
    {"node", Type::integer, 0, kU32, "((slot + 1) & 0xff) << 8 | 2",
     "The linecard's node address; each node once, and never a group node (0xff000000 and above) "
     "or the fixed nodes 0xfe000000 and 0xfe000001."},
    {"region", Type::tables, 0, 0, "none", "Regions of its TCAMs that differ from the emulator's defaults."},
};

// Instance and region have no default because together they identify the record within its
// linecard. The capacity starts at 1, so a region of no records cannot be described; its upper
// limit is 4 * 1024 * 1024.
inline constexpr Key kRegion[] = {
    {"instance", Type::integer, 0, 1, nullptr, "The TCAM instance."},
    {"region", Type::integer, 0, kU8, nullptr, "The region; each instance and region once per linecard."},
    {"capacity", Type::integer, 1, 4194304, "4096", "The most records the region holds."},
    {"kind", Type::integer, 0, 1, "0", "The entry kind of the region's records (which field catalogue)."},
};

// The slot ends at 0xfe here, one less than a linecard's, so 255 is out of range for a module.
inline constexpr Key kModule[] = {
    {"slot", Type::integer, 0, 0xfe, nullptr, "The module's slot; not the slot of a linecard."},
    {"card_id", Type::integer, 0, kU16, nullptr, "The module's card identifier."},
};

// Several defaults follow the slot key: an interface that gives only slot 4 among them has
// eth_slot 4, idx_slot 4 and node 0x502. has_out_tcam_index is an integer over the full 32-bit
// range, not a boolean, and any non-zero value counts as yes.
inline constexpr Key kInterface[] = {
    {"if_index", Type::integer, 0, kU32, nullptr, "The interface index; each interface once."},
    {"type", Type::integer, 0, kU8, nullptr, "The interface type code (1 FC, 13 IPS, 30 FCoE ...)."},
    {"slot", Type::integer, 0, kU8, nullptr, "The slot the interface index utilities give."},
    {"pc_subtype", Type::integer, 0, kU8, "0", "The port-channel subtype."},
    {"eth_slot", Type::integer, 0, kU8, "slot", "The slot field of the Ethernet interface index."},
    {"eth_field2", Type::integer, 0, kU8, "0", "The second field of the Ethernet interface index."},
    {"eth_field3", Type::integer, 0, kU8, "0", "The third field of the Ethernet interface index."},
    {"in_idxmap", Type::boolean, 0, 0, "true", "Whether the index map knows the interface."},
    {"idx_slot", Type::integer, 0, kU8, "slot", "The slot the index map gives."},
    {"node", Type::integer, 0, kU32, "((slot + 1) & 0xff) << 8 | 2", "The node the index map gives."},
    {"has_out_tcam_index", Type::integer, 0, kU32, "0", "Whether the index map has an out-TCAM index (non-zero)."},
    {"out_tcam_index", Type::integer, 0, kU16, "0", "The out-TCAM index."},
    {"kestrin_out_tcam_index", Type::integer, 0, kU16, "0", "The out-TCAM index on kestrin cards."},
};

// The fields of a member have no Key rows; their limits and defaults stand only in the text, so a
// change to them must be made there. reported_count may differ from the length of the list, which
// is only its default.
inline constexpr Key kPortChannel[] = {
    {"if_index", Type::integer, 0, kU32, nullptr, "The port channel's interface index."},
    {"members", Type::member_list, 0, 0, "none",
     "Its members: an array of tables { if_index = N, member_byte = N } (if_index 0 to 0xffffffff, "
     "required; member_byte 0 to 255, default 0)."},
    {"reported_count", Type::integer, 0, kU32, "the number of members",
     "The member count the port-channel map reports."},
};

// The reported count is limited to 16 bits here, against 32 for a port channel.
inline constexpr Key kVfc[] = {
    {"if_index", Type::integer, 0, kU32, nullptr, "The virtual FC interface's index."},
    {"bindings", Type::member_list, 0, 0, "none",
     "Its bindings, written as a port channel's members are."},
    {"reported_count", Type::integer, 0, kU16, "the number of bindings", "The binding count reported."},
};

inline constexpr Key kPath[] = {
    {"path_index", Type::integer, 0, kU32, nullptr, "The path index."},
    {"if_index", Type::integer, 0, kU32, nullptr, "The interface of the path."},
};

// The span takes its length from the array, so a new key needs no count changed here. A new table
// needs an entry here and a key of type tables in its parent.
inline constexpr Table kTables[] = {
    {"", "The top level of the file.", kTop},
    {"linecard", "[[linecard]]: an emulated linecard, and its module in the module database.", kLinecard},
    {"linecard.region", "[[linecard.region]]: a region of the linecard above.", kRegion},
    {"module", "[[module]]: a module without an emulated linecard.", kModule},
    {"interface", "[[interface]]: an interface.", kInterface},
    {"port_channel", "[[port_channel]]: a port channel.", kPortChannel},
    {"vfc", "[[vfc]]: a virtual FC interface.", kVfc},
    {"path", "[[path]]: a path of the multi-protocol map.", kPath},
};

// Each element is one paragraph, made of adjacent literals that the compiler joins. They are
// joined without a separator, so each line but the last ends in a space, and the comma between
// paragraphs must stay or the two would become one.
inline constexpr const char *kDescription[] = {
    "A chassis file describes the chassis that acl-tcam-emud(8) emulates: its linecards (each one "
    "a linecard service emulator behind the linecard's node), the modules of the module database, "
    "and the interfaces, port channels, virtual FC interfaces and paths of the interface databases "
    "that the library consults to choose a destination. It is TOML, read by a TOML parser.",
    "Every key of every table is listed below with its type, its limits and what its absence "
    "means; a key not listed is refused. Integers may be written in decimal or in hex (0x102). The "
    "daemon refuses a file that does not parse or breaks a rule, with a message that names the "
    "file, the line and the key (\"demo.toml:4: linecard[0].slto: unknown key\"), and exits with "
    "status 2.",
};

inline constexpr const char *kSeeAlso[] = {"acl-tcam-emud(8)", "acl-tcam-emuctl(1)"};

// The page; its KEYS section and its sample are written from kTables and
// the sample file by the generator.
inline constexpr clidoc::Page kPage{
    "acl-tcam-chassis", 5, "the chassis file of acl-tcam-emud", {}, kDescription, {}, {}, {}, {}, kSeeAlso};

}  // namespace chassis_doc
