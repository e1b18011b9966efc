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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A frame as the reader holds it: the payload is a view into the reader's
// buffer, valid until the reader's next space(), commit() or append().
struct FrameView {
    Header header;
    std::span<const uint8_t> payload;
};

// A total of buffer bytes that several readers share (the daemon's clients):
// a reader takes from it before its buffer grows and gives back when it
// shrinks or goes.  Safe to use from several threads at once.
class ReadBudget {
public:
    explicit ReadBudget(size_t limit) : limit_(limit) {}
    ReadBudget(const ReadBudget &) = delete;
    ReadBudget &operator=(const ReadBudget &) = delete;
    // Takes n bytes: false (and nothing taken) when that passes the limit.
    bool take(size_t n);
    void give(size_t n) { used_.fetch_sub(n, std::memory_order_relaxed); }
    size_t used() const { return used_.load(std::memory_order_relaxed); }
    size_t limit() const { return limit_; }

private:
    std::atomic<size_t> used_{0};
    size_t limit_;
};

// Splits a byte stream into frames.  Each frame is checked as soon as its
// length and header are in: a length shorter than the header or longer than
// the header and the largest payload, another version, a kind this side does
// not take or a flag this side does not know fail the reader for good,
// before the rest of the frame is read.
//
// The buffer grows with the bytes that arrive, never with the length a frame
// claims: space() offers at most as much room again as the buffer already
// has (kStartRoom at first), so a buffer is at most a few times the bytes it
// holds.  Once every byte held has been taken, a buffer larger than
// kKeptRoom is given back, so an idle reader holds at most kKeptRoom.
class FrameReader {
public:
    static constexpr size_t kStartRoom = 4096;
    static constexpr size_t kKeptRoom = 64 * 1024;

    // accepted: bit k set for each kind k this side takes; flags: the flag
    // bits it takes; max_payload: the largest payload it takes; budget: where
    // the buffer's bytes are counted (none: not counted).
    FrameReader(uint32_t accepted_kinds, uint16_t accepted_flags, size_t max_payload = kMaxPayload,
                ReadBudget *budget = nullptr)
        : kinds_(accepted_kinds), flags_(accepted_flags), max_payload_(max_payload), budget_(budget) {}
    ~FrameReader();
    FrameReader(FrameReader &&other) noexcept;
    FrameReader &operator=(FrameReader &&other) noexcept;
    FrameReader(const FrameReader &) = delete;
    FrameReader &operator=(const FrameReader &) = delete;

    enum class Result { frame, need_more, error };

    // Room for more bytes at the end of the buffer: at least 1 and at most
    // `want` bytes (want > 0); commit() the number actually stored there.
    // Empty when the buffer cannot grow (the budget is spent, or no memory):
    // the reader has then failed (error() says why).  A failed reader holds
    // no buffer.
    // keep: a large buffer stays even with nothing held (more is coming).
    std::span<uint8_t> space(size_t want, bool keep = false);
    void commit(size_t n);
    // Copies bytes in (growing the buffer as needed); false when the reader
    // cannot hold them (see space()).
    bool append(std::span<const uint8_t> bytes);

    // The next whole frame (copied into `out`, or viewed in place), or
    // need_more, or error.
    Result next(Frame &out);
    Result next(FrameView &out);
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
    // Size of the buffer now.
    size_t capacity() const { return cap_; }

    static constexpr uint32_t kinds(std::initializer_list<Kind> ks) {
        uint32_t m = 0;
        for (Kind k : ks) m |= 1u << static_cast<uint8_t>(k);
        return m;
    }

private:
    Result fail(const char *why);
    bool resize(size_t cap);
    void release();

    uint32_t kinds_;
    uint16_t flags_;
    size_t max_payload_;
    ReadBudget *budget_;
    // The storage: a small buffer from the heap, a large one mapped on its
    // own (its pages touched only as bytes arrive, and given back to the
    // system whole).
    class Storage {
    public:
        Storage() = default;
        ~Storage() { reset(); }
        Storage(Storage &&o) noexcept;
        Storage &operator=(Storage &&o) noexcept;
        uint8_t *get() const { return p_; }
        size_t size() const { return n_; }
        // The size a request for n bytes gets.
        static size_t rounded(size_t n);
        // To rounded(n) bytes, the first `keep` kept; false (unchanged) when
        // there is no memory.
        bool resize(size_t n, size_t keep);
        void reset();

    private:
        uint8_t *p_ = nullptr;
        size_t n_ = 0;
        bool mapped_ = false;
    };

    Storage buf_;
    size_t cap_ = 0;
    size_t start_ = 0, end_ = 0;
    const char *error_ = nullptr;
    char detail_[96] = {};
};

// What the daemon takes from a client, and what a client takes from it.
inline constexpr uint32_t kClientKinds = FrameReader::kinds({Kind::request, Kind::control});
inline constexpr uint32_t kDaemonKinds = FrameReader::kinds(
    {Kind::reply, Kind::send_result, Kind::hello, Kind::control_reply, Kind::refusal});

}  // namespace emud
