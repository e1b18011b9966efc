// Cutting replies into pieces and joining them again.
#include "emud/pieces.h"

#include <algorithm>

namespace emud {

// Cuts a reply too large for one frame into several with the same header, where kFlagMore marks
// all but the last, and joins them again on the other side. append_reply() returns the number of
// frames written, or 0 with nothing written for a zero piece size or a payload above kMaxReply.
// PieceJoiner takes frames in arrival order, gathers pieces in joined_, and hands the joined
// payload back in the last frame. Its first error sticks.
size_t append_reply(Bytes &out, const Header &h, std::span<const std::span<const uint8_t>> payload, size_t piece) {
    size_t total = 0;
    for (const auto &p : payload) total += p.size();
    if (piece == 0 || total > kMaxReply) return 0;
    piece = std::min<size_t>(piece, kMaxPayload);
    if (total <= piece) {
        append_frame(out, h, payload);
        return 1;
    }
    // Rounds up: 250 bytes in pieces of 100 make 3 frames, of 100, 100 and 50 bytes.
    const size_t frames = (total + piece - 1) / piece;
    out.reserve(out.size() + total + frames * (kLengthLen + kHeaderLen));
    // Walks the payload's pieces and the frames' at once.
    size_t which = 0, at = 0;
    for (size_t k = 0; k < frames; ++k) {
        Header ph = h;
        if (k + 1 < frames) ph.flags = static_cast<uint16_t>(ph.flags | kFlagMore);
        size_t want = std::min(piece, total - k * piece);
        ByteWriter(out).u32(static_cast<uint32_t>(kHeaderLen + want));
        append_header(out, ph);
        // A frame may span several payload spans, and a span several frames. With spans of 30 and
        // 220 bytes and pieces of 100, the first frame takes 30 and 70, and the second starts at
        // offset 70 of the second span. An empty span is stepped over.
        while (want > 0) {
            const auto &p = payload[which];
            const size_t n = std::min(want, p.size() - at);
            out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(at),
                       p.begin() + static_cast<std::ptrdiff_t>(at + n));
            want -= n;
            at += n;
            if (at == p.size()) {
                ++which;
                at = 0;
            }
        }
    }
    return frames;
}

size_t append_reply(Bytes &out, const Header &h, std::span<const uint8_t> payload, size_t piece) {
    const std::span<const uint8_t> one[] = {payload};
    return append_reply(out, h, one, piece);
}

PieceJoiner::Result PieceJoiner::fail(const char *why) {
    error_ = why;
    open_ = false;
    joined_ = Bytes();
    return Result::error;
}

PieceJoiner::Result PieceJoiner::add(Frame &f) {
    if (error_ != nullptr) return Result::error;
    const bool more = (f.header.flags & kFlagMore) != 0;
    const bool reply = f.header.kind == Kind::reply || f.header.kind == Kind::control_reply;
    if (!open_) {
        if (!more) return Result::whole;
        if (!reply) return fail("a piece of a frame that is no reply");
        // Each piece must add at least one byte, so the size limit also bounds how many pieces a
        // reply can have.
        if ((f.header.flags & kFlagNoPayload) != 0 || f.payload.empty()) return fail("an empty piece of a reply");
        open_ = true;
        head_ = f.header;
        joined_ = std::move(f.payload);
        return Result::partial;
    }
    // Nothing comes between the pieces of one reply.
    const Header &h = f.header;
    // kFlagMore is left out of the comparison because the last piece lacks it.
    if (h.kind != head_.kind || h.node != head_.node || h.sap != head_.sap || h.opcode != head_.opcode ||
        h.token != head_.token || h.segment != head_.segment ||
        (h.flags & ~kFlagMore) != (head_.flags & ~kFlagMore)) {
        return fail("a frame between the pieces of a reply");
    }
    if (f.payload.empty()) return fail("an empty piece of a reply");
    if (f.payload.size() > kMaxReply - joined_.size()) return fail("a reply of more than 4 GiB");
    joined_.insert(joined_.end(), f.payload.begin(), f.payload.end());
    if (more) return Result::partial;
    open_ = false;
    // The joined frame then looks like one that was never cut.
    f.header.flags = static_cast<uint16_t>(f.header.flags & ~kFlagMore);
    f.payload = std::move(joined_);
    joined_ = Bytes();
    return Result::whole;
}

}  // namespace emud
