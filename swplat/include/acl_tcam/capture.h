// Capture of every message the software platform carries, written as a pcap
// file with a user link type, so that the raw bytes open in standard capture
// viewers and in tools/msgdump.
//
// Each packet is a 24-byte pseudo-header followed by the message payload as
// the service carried it (header and entries together for scattered sends).
// The pseudo-header is big-endian:
//
//   offset  width  field
//        0      1  version (1)
//        1      1  direction: 0 request, 1 reply
//        2      2  flags: bit 0 reply without payload, bit 1 send refused
//        4      4  node of the request's destination (a reply comes from it)
//        8      4  SAP of the request's destination
//       12      4  opcode (a reply carries the opcode of its request)
//       16      4  reference token: pairs a request with its reply; 0 when the
//                  request was sent without a reference
//       20      4  segment: the `segmented` word of the send options (1 in each
//                  message of a segmented program request, else 0)
//
// Packets longer than kCaptureSnapLen bytes are cut; the record's original
// length tells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace swplat {

inline constexpr int kCaptureLinkType = 147;  // DLT_USER0
inline constexpr uint32_t kCaptureSnapLen = 262144;

namespace capture_format {
inline constexpr uint8_t kVersion = 1;
inline constexpr size_t kHeaderLen = 24;
inline constexpr size_t kVersionAt = 0, kDirectionAt = 1, kFlagsAt = 2, kNodeAt = 4, kSapAt = 8,
                        kOpcodeAt = 12, kTokenAt = 16, kSegmentAt = 20;
inline constexpr uint16_t kFlagNoPayload = 1u << 0;
inline constexpr uint16_t kFlagRefused = 1u << 1;
static_assert(kSegmentAt + 4 == kHeaderLen);
}  // namespace capture_format

// Starts writing every carried message to a new pcap file at path (replacing
// an earlier capture, which is closed first).  Returns false and sets *error
// (when given) if the file cannot be created.
bool capture_start(const std::string &path, std::string *error = nullptr);
// Flushes and closes the capture file; the platform stops observing.
void capture_stop();
// Packets written since capture_start.
size_t capture_count();

}  // namespace swplat
