// Replies of any size over frames of at most kMaxPayload bytes: the daemon
// cuts a reply into pieces (frame.h says how they look on the wire), a
// client joins them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "emud/frame.h"

namespace emud {

// The largest reply, joined: a reply's size is a 32-bit word to the program
// (mts_payload_size).
inline constexpr size_t kMaxReply = 0xffffffffu;

// Appends a reply (the payload pieces given, in order) as one frame when it
// fits kMaxPayload, else as frames of `piece` bytes of it each (the last
// one shorter), all but the last flagged kFlagMore.  Returns the number of
// frames appended; 0, with nothing appended, for an empty piece size or a
// reply larger than kMaxReply.
size_t append_reply(Bytes &out, const Header &h, std::span<const std::span<const uint8_t>> payload,
                    size_t piece = kMaxPayload);
size_t append_reply(Bytes &out, const Header &h, std::span<const uint8_t> payload, size_t piece = kMaxPayload);

// Joins the pieces of replies as a client reads its frames.  Every frame read
// goes through add(): a frame that is no piece comes back as it was; a
// piece is held until the last piece of its reply, which comes back as the
// whole reply (its payload every piece's in order, kFlagMore cleared).
class PieceJoiner {
public:
    enum class Result {
        whole,    // f is a whole frame: handle it
        partial,  // f was a piece and more of its reply is to come
        error,    // the pieces do not join (error() says why): the peer is broken
    };
    Result add(Frame &f);
    // True while pieces of a reply are held.
    bool mid_reply() const { return open_; }
    const char *error() const { return error_; }

private:
    Result fail(const char *why);

    bool open_ = false;
    Header head_;
    Bytes joined_;
    const char *error_ = nullptr;
};

}  // namespace emud
