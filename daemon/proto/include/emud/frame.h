// Frames between the chassis daemon (acl-tcam-emud) and its clients over a
// Unix-domain stream socket.
//
// A frame is a 4-byte big-endian length, then that many bytes: the 24-byte
// header, which is the message capture's pseudo-header, and the payload.
//
//   offset  width  field
//        0      4  length of what follows (24 + payload)
//        4      1  version (1)
//        5      1  kind (below); 0 and 1 are the capture's directions
//        6      2  flags: bit 0 reply without payload, bit 1 send refused,
//                  bit 2 a piece of a reply that more pieces follow
//        8      4  node of the request's destination (a reply comes from it)
//       12      4  SAP of the request's destination
//       16      4  opcode (a reply carries its request's; a control frame
//                  its command)
//       20      4  token: the client's name for a request sent with a
//                  reference, echoed by its send result and its reply; 0
//                  when no reply is awaited
//       24      4  segment: the `segmented` word of the send options
//
// So a request or a reply read off the socket, without its length word, is
// a capture record as it stands.
//
// A reply or control reply larger than kMaxPayload crosses as pieces: frames
// of the same header, each with at most kMaxPayload bytes of the payload in
// order, every one but the last flagged kFlagMore.  The daemon writes a
// reply's pieces back to back (nothing of its comes between them); a client
// joins them (PieceJoiner) before it looks at the reply.  Clients send no
// pieces: a request's segments are the library's own.
//
// Kinds: 0 request (client to daemon), 1 reply, 2 send result (payload: the
// service's error number, u32, 0 when the send was accepted), 3 hello (the
// chassis, first frame of every connection), 4 control request, 5 control
// reply (payload: u32 status, then the command's answer), 6 refusal (the
// daemon closes the connection; payload: u32 error number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "emud/bytes.h"

namespace emud {

inline constexpr uint8_t kVersion = 1;
inline constexpr size_t kLengthLen = 4;
inline constexpr size_t kHeaderLen = 24;
inline constexpr size_t kVersionAt = 0, kKindAt = 1, kFlagsAt = 2, kNodeAt = 4, kSapAt = 8,
                        kOpcodeAt = 12, kTokenAt = 16, kSegmentAt = 20;
static_assert(kSegmentAt + 4 == kHeaderLen);
inline constexpr uint16_t kFlagNoPayload = 1u << 0;
inline constexpr uint16_t kFlagRefused = 1u << 1;
inline constexpr uint16_t kFlagMore = 1u << 2;
inline constexpr uint16_t kKnownFlags = kFlagNoPayload | kFlagRefused | kFlagMore;
// The largest payload of one frame: room for every request the library can
// build from a queue of entries.  Larger replies cross in pieces of this size.
inline constexpr uint32_t kMaxPayload = 8u << 20;

enum class Kind : uint8_t {
    request = 0,
    reply = 1,
    send_result = 2,
    hello = 3,
    control = 4,
    control_reply = 5,
    refusal = 6,
};
inline constexpr uint8_t kKinds = 7;

struct Header {
    Kind kind = Kind::request;
    uint16_t flags = 0;
    uint32_t node = 0, sap = 0, opcode = 0, token = 0, segment = 0;
};

// Appends one whole frame (length word, header, the payload pieces in order).
void append_frame(Bytes &out, const Header &h, std::span<const std::span<const uint8_t>> payload);
void append_frame(Bytes &out, const Header &h, std::span<const uint8_t> payload = {});
// The 24-byte header alone.
void append_header(Bytes &out, const Header &h);
// What comes before the payload pieces: the length word and the header.
// Returns the size of the pieces together.
size_t append_head(Bytes &out, const Header &h, std::span<const std::span<const uint8_t>> payload);

struct Frame {
    Header header;
    Bytes payload;
};

// Splits a byte stream into frames.  Each frame is checked as soon as its
// length and header are in: a length shorter than the header or longer than
// the header and kMaxPayload, another version, a kind this side does not take
// or a flag this side does not know fail the reader for good, before the rest
// of the frame is read.
class FrameReader {
public:
    // accepted: bit k set for each kind k this side takes; flags: the flag
    // bits it takes.
    FrameReader(uint32_t accepted_kinds, uint16_t accepted_flags)
        : kinds_(accepted_kinds), flags_(accepted_flags) {}

    enum class Result { frame, need_more, error };

    // Room for at least `want` more bytes at the end of the buffer; commit()
    // the number actually stored there.
    std::span<uint8_t> space(size_t want);
    void commit(size_t n);
    void append(std::span<const uint8_t> bytes);

    // The next whole frame (moved into `out`), or need_more, or error.
    Result next(Frame &out);
    // Why the reader failed ("frame of unknown kind 9" ...).
    const char *error() const { return error_; }
    // True while part of a frame is held (a connection ending now cut it).
    bool mid_frame() const { return end_ > start_; }
    // Bytes the next frame still needs, as far as known (at least 1 while
    // incomplete; 0 once a frame is whole); never more than the largest frame
    // there may be, whatever its length word says.
    size_t wanted() const;
    // Bytes held that no frame taken so far has consumed.
    size_t held() const { return end_ - start_; }

    static constexpr uint32_t kinds(std::initializer_list<Kind> ks) {
        uint32_t m = 0;
        for (Kind k : ks) m |= 1u << static_cast<uint8_t>(k);
        return m;
    }

private:
    Result fail(const char *why);

    uint32_t kinds_;
    uint16_t flags_;
    Bytes buf_;
    size_t start_ = 0, end_ = 0;
    const char *error_ = nullptr;
    char detail_[96] = {};
};

// What the daemon takes from a client, and what a client takes from it.
inline constexpr uint32_t kClientKinds = FrameReader::kinds({Kind::request, Kind::control});
inline constexpr uint32_t kDaemonKinds = FrameReader::kinds(
    {Kind::reply, Kind::send_result, Kind::hello, Kind::control_reply, Kind::refusal});

}  // namespace emud
