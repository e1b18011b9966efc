// Message decoder: turns one request or reply of the ACL TCAM service
// (opcode, direction, payload bytes) into readable text, one line per header
// field, entries field by field, TLVs, and the reply status with its meaning.
//
// A message is described, never trusted: every read is bounded by its bytes,
// and where the bytes are short, too long or inconsistent the text carries a
// line starting with "!! " and the result is marked malformed.
//
// This library stands apart from the client library: the client never
// depends on it, and it reads the wire layouts on its own rather than through
// the client's encoders.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace acl::decoder {

enum class Direction : uint8_t { request = 0, reply = 1 };

// Entry kind of the entries in region `region` of TCAM instance
// `tcam_instance` on node `node` (0, or non-zero for the second catalogue),
// or no value when unknown.
using RegionKindLookup =
    std::function<std::optional<int32_t>(uint32_t node, uint32_t tcam_instance, uint32_t region)>;

struct Message {
    uint32_t opcode = 0;  // a reply carries the opcode of its request
    Direction direction = Direction::request;
    std::span<const uint8_t> bytes;  // the whole payload
    bool has_payload = true;         // false for a reply without payload
    uint32_t node = 0;               // the request's destination node (for the region lookup)
};

struct Options {
    std::optional<int32_t> entry_kind;  // kind of every entry, when the caller knows it
    RegionKindLookup region_kind;       // else asked per request (node, instance, region)
};

struct Result {
    std::string text;                // lines ending with '\n'
    bool malformed = false;          // short, too long or inconsistent
    std::optional<uint32_t> status;  // a reply's status word, when it has one
};

Result decode(const Message &message, const Options &options = {});

// Name of the request an opcode carries ("program entries"), or nullptr for
// an opcode of no request of the library.
const char *request_name(uint32_t opcode);

// A status word and its meaning, as the client library names it:
// "0x0 (ACL_TCAM_OK: success)", "0x5 (linecard status 0x5)".
std::string status_text(uint32_t status);

}  // namespace acl::decoder
