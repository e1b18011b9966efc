// The frame reader's buffer: it grows with the bytes that arrive, never with
// the length a frame claims; it gives a large buffer back once every byte
// held has been taken; it counts its bytes in a budget shared by several
// readers; and its bounds follow the largest payload it is made for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "emud/frame.h"

namespace {

using emud::Bytes;
using emud::FrameReader;

// Feeds a stream the way a socket reader does: room asked for what the
// frame still needs (or a chunk between frames), filled from the stream at
// most `piece` bytes at a time.  Calls `each` after every piece.
template <class F>
void feed(FrameReader &r, std::span<const uint8_t> stream, size_t piece, F each) {
    size_t at = 0;
    while (at < stream.size()) {
        const size_t want = r.held() >= emud::kLengthLen ? r.wanted() : FrameReader::kKeptRoom;
        auto room = r.space(want == 0 ? 1 : want);
        ASSERT_FALSE(room.empty()) << r.error();
        const size_t n = std::min({room.size(), piece, stream.size() - at});
        std::memcpy(room.data(), stream.data() + at, n);
        r.commit(n);
        at += n;
        each();
    }
}

// A length word for the largest frame, and then byte after byte of it: the
// buffer stays within a few times what has arrived, and the frame comes out
// whole.
TEST(FrameBuffer, GrowsWithTheBytesThatArrive) {
    Bytes frame;
    emud::Header h;
    h.kind = emud::Kind::control;
    Bytes payload(emud::kMaxPayload);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + (i >> 12));
    emud::append_frame(frame, h, payload);
    for (size_t piece : {size_t{100}, size_t{4096}, size_t{1} << 20}) {
        SCOPED_TRACE(piece);
        FrameReader r(emud::kClientKinds, 0);
        size_t arrived = 0, most = 0;
        bool taken = false;
        emud::Frame f;
        feed(r, frame, piece, [&] {
            arrived = r.held();
            most = std::max(most, r.capacity());
            // At most twice what is held, and a start.
            EXPECT_LE(r.capacity(), 4 * arrived + 2 * FrameReader::kStartRoom) << arrived;
            if (r.next(f) == FrameReader::Result::frame) taken = true;
        });
        ASSERT_TRUE(taken);
        EXPECT_EQ(f.payload, payload);
        EXPECT_GE(most, frame.size());
    }
    // Only the length word and header: no more than a start.
    FrameReader r(emud::kClientKinds, 0);
    ASSERT_TRUE(r.append(std::span<const uint8_t>(frame).first(28)));
    emud::Frame f;
    EXPECT_EQ(r.next(f), FrameReader::Result::need_more);
    (void)r.space(r.wanted());
    EXPECT_LE(r.capacity(), FrameReader::kStartRoom);
}

// Once a large frame has been taken and nothing else is held, the buffer
// goes back to a small one; a small buffer is kept for the next frames.
TEST(FrameBuffer, IdleReaderGivesALargeBufferBack) {
    Bytes big, small;
    emud::append_frame(big, emud::Header{}, Bytes(1u << 20, 1));
    emud::append_frame(small, emud::Header{}, Bytes(100, 2));
    FrameReader r(emud::kClientKinds, 0);
    ASSERT_TRUE(r.append(big));
    emud::FrameView v;
    ASSERT_EQ(r.next(v), FrameReader::Result::frame);
    EXPECT_EQ(v.payload.size(), 1u << 20);
    EXPECT_GE(r.capacity(), big.size());
    auto room = r.space(FrameReader::kKeptRoom);
    EXPECT_FALSE(room.empty());
    EXPECT_LE(r.capacity(), FrameReader::kKeptRoom);
    // Small frames: one buffer, kept.
    ASSERT_TRUE(r.append(small));
    ASSERT_EQ(r.next(v), FrameReader::Result::frame);
    const size_t kept = r.capacity();
    ASSERT_GT(kept, 0u);
    (void)r.space(FrameReader::kKeptRoom);
    EXPECT_EQ(r.capacity(), kept);
}

// Readers share a budget: one whose buffer would pass it fails with the
// reason and gives back what it held; what a reader holds comes back when
// it shrinks, is moved from or goes.
TEST(FrameBuffer, SharedBudget) {
    emud::ReadBudget budget(256 * 1024);
    Bytes frame;
    emud::append_frame(frame, emud::Header{}, Bytes(200 * 1024, 3));
    {
        FrameReader a(emud::kClientKinds, 0, emud::kMaxPayload, &budget);
        ASSERT_TRUE(a.append(std::span<const uint8_t>(frame).first(150 * 1024)));
        EXPECT_EQ(budget.used(), a.capacity());
        FrameReader b(emud::kClientKinds, 0, emud::kMaxPayload, &budget);
        EXPECT_FALSE(b.append(frame));
        ASSERT_NE(b.error(), nullptr);
        // What all held when it failed: more than the limit less the 64 kB
        // it would have grown by.
        const std::string why = b.error();
        const std::string head = "over the read budget (", tail = " bytes held by all clients, at most 262144)";
        ASSERT_EQ(why.compare(0, head.size(), head), 0) << why;
        ASSERT_GT(why.size(), head.size() + tail.size());
        EXPECT_EQ(why.substr(why.size() - tail.size()), tail) << why;
        const size_t held_then = std::stoul(why.substr(head.size()));
        EXPECT_GT(held_then, 150u * 1024);
        EXPECT_LE(held_then, 256u * 1024);
        EXPECT_TRUE(b.space(1).empty());
        emud::Frame f;
        EXPECT_EQ(b.next(f), FrameReader::Result::error);
        // A failed reader gives its buffer back at once.
        EXPECT_EQ(b.capacity(), 0u);
        const size_t b_holds = 0;
        EXPECT_EQ(budget.used(), a.capacity());

        // Moved, the bytes are counted once.
        FrameReader c = std::move(a);
        EXPECT_EQ(a.capacity(), 0u);
        EXPECT_EQ(budget.used(), c.capacity() + b_holds);
        ASSERT_TRUE(c.append(std::span<const uint8_t>(frame).subspan(150 * 1024)));
        ASSERT_EQ(c.next(f), FrameReader::Result::frame);
        EXPECT_EQ(f.payload, Bytes(200 * 1024, 3));
        (void)c.space(1);  // nothing held: the large buffer goes back
        EXPECT_EQ(budget.used(), c.capacity() + b_holds);
        EXPECT_LE(c.capacity(), FrameReader::kKeptRoom);
    }
    EXPECT_EQ(budget.used(), 0u);
}

// The largest payload is the reader's own: a frame one byte longer is
// refused before its payload is read, the largest one is taken, and what a
// reader asks room for stays within it.
TEST(FrameBuffer, LimitIsTheReadersOwn) {
    for (size_t most : {size_t{1000}, size_t{65536}, size_t{3} << 20}) {
        SCOPED_TRACE(most);
        Bytes fits, over;
        emud::append_frame(fits, emud::Header{}, Bytes(most, 9));
        emud::append_frame(over, emud::Header{}, Bytes(most + 1, 9));
        FrameReader r(emud::kClientKinds, 0, most);
        ASSERT_TRUE(r.append(fits));
        emud::Frame f;
        ASSERT_EQ(r.next(f), FrameReader::Result::frame);
        EXPECT_EQ(f.payload.size(), most);
        FrameReader o(emud::kClientKinds, 0, most);
        ASSERT_TRUE(o.append(std::span<const uint8_t>(over).first(4)));
        EXPECT_LE(o.wanted(), emud::kHeaderLen + most);
        EXPECT_EQ(o.next(f), FrameReader::Result::error);
        EXPECT_EQ(std::string(o.error()), "oversized frame (" + std::to_string(most + 25) + " bytes, at most " +
                                              std::to_string(most + 24) + ")");
    }
}

}  // namespace
