// The message decoder's Session at the edges of segment joining: hand-made
// segments that the library never sends but a capture can hold.  Each is
// joined or marked as not fitting, never held for ever nor joined wrongly,
// and the later segments of a request that is not joined say where it
// began.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "acl_tcam.h"
#include "acl_tcam/decoder.h"
#include "bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A kind-0 record of 17 bytes (fields 0 and 1): ACL_TCAM_SEG_MAX is 7096 of
// them exactly.
const Bytes kEntry = hex("00000011 03000000 00000000 05 0000000a");
constexpr size_t kPerSegment = ACL_TCAM_SEG_MAX / 17;
// A full segment made by entries(kPerSegment) has to be exactly ACL_TCAM_SEG_MAX bytes, 7096 * 17
// = 120632. With a remainder it would fall short, and the segments meant to fit would contradict
// their request's total. It also makes a full segment end on a record boundary, so such a segment
// read alone holds 7096 whole records.
static_assert(kPerSegment * 17 == ACL_TCAM_SEG_MAX);

Bytes entries(size_t n) {
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), kEntry.begin(), kEntry.end());
    return out;
}

// Segment k of a program request (38-byte header) with the given total,
// final flag and entry bytes; num_entries `count`.
Bytes segment(uint32_t seq, uint32_t k, uint32_t total, uint32_t final_seg, size_t count, const Bytes &body) {
    // The header is four words, two bytes (instance 0, region 3) and five more words: 16 + 2 + 20
    // = 38 bytes. The total, final flag and count are written as given and not worked out from the
    // body, which lets a step build a segment that contradicts itself.
    return cat({be32(seq), be32(k), be32(total), be32(final_seg), Bytes{0, 3}, be32(0), be32(0),
                be32(static_cast<uint32_t>(count)), be32(0x08000001), be32(10), body});
}

// The marked lines of a text, in order.
std::vector<std::string> marks(const std::string &text) {
    // Takes the lines indented by exactly two spaces before the "!!" and drops those five
    // characters. Marks indented deeper, such as those inside an entry, do not match. On a last
    // line without a newline, end is npos: substr then stops at the end of the text, and the loop
    // ends there too.
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.rfind("  !! ", 0) == 0) out.push_back(line.substr(5));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// One message of a run, with the marks it must give in order. No marks means the message must also
// not be malformed.
struct Step {
    Bytes bytes;
    std::vector<std::string> marks;
    std::optional<size_t> entries;  // whole records read with this message
};
// One run of messages through a single Session. Requests that were given up belong in the pending
// list as well as those the capture cut off.
struct Joining {
    const char *what;
    std::vector<Step> steps;
    std::vector<std::string> pending;  // pending_text of what never completed
};

TEST(DecoderReassembly, SegmentsThatDoNotFitAreMarkedNotHeldNorJoined) {
    // The entry bytes a request claims are its total less the 38-byte header: here 51, then
    // 120632, 361896 and 241281. Segment k is taken to begin at entry byte (k - 1) * 120632, and a
    // segment that is not the last must leave at least one byte for a later one.
    const uint32_t small_total = 38 + 3 * 17;
    const uint32_t one_full = 38 + ACL_TCAM_SEG_MAX;
    const uint32_t three_full = 38 + 3 * ACL_TCAM_SEG_MAX;
    const uint32_t two_and_a_bit = 38 + 2 * ACL_TCAM_SEG_MAX + 17;
    // Where two marks are expected, the first comes from the segment's own numbers and the second
    // from the request it should continue. Segment 2 of the first run has both: it would cover
    // bytes 120632 to 120666 of a request of 51. An empty last segment that begins exactly at the
    // total has no contradiction of its own, so it gets the second mark alone.
    const std::vector<Joining> runs = {
        {"a first segment shorter than the segment size, not final",
         {{segment(1, 1, small_total, 0, 3, entries(1)),
           {"inconsistent: segment 1 carries entry bytes 0 to 17, the request's 51 entry bytes do not "
            "leave room for a later segment"},
           1},
          {segment(1, 2, small_total, 1, 3, entries(2)),
           {"inconsistent: segment 2 carries entry bytes 120632 to 120666, the request's 51 entry bytes "
            "end elsewhere",
            "segment 2 belongs to the request begun in record #1, which was not joined (its first "
            "segment does not fit): its entries cannot be read"},
           std::nullopt},
          // Nothing of it is held: the same key joins a request that fits.
          {segment(1, 1, two_and_a_bit, 0, 2 * kPerSegment + 1, entries(kPerSegment)), {}, std::nullopt},
          {segment(1, 2, two_and_a_bit, 0, 2 * kPerSegment + 1, entries(kPerSegment)), {}, std::nullopt},
          {segment(1, 3, two_and_a_bit, 1, 2 * kPerSegment + 1, entries(1)), {}, 2 * kPerSegment + 1}},
         {}},
        {"a first segment, not final, that is already the whole request",
         {{segment(2, 1, one_full, 0, kPerSegment, entries(kPerSegment)),
           {"inconsistent: segment 1 carries entry bytes 0 to 120632, the request's 120632 entry bytes "
            "do not leave room for a later segment"},
           kPerSegment},
          {segment(2, 2, one_full, 1, kPerSegment, {}),
           {"segment 2 belongs to the request begun in record #1, which was not joined (its first "
            "segment does not fit): its entries cannot be read"},
           std::nullopt}},
         {}},
        {"a first segment, not final, that is already the whole request, and nothing after it",
         {{segment(2, 1, one_full, 0, kPerSegment, entries(kPerSegment)),
           {"inconsistent: segment 1 carries entry bytes 0 to 120632, the request's 120632 entry bytes "
            "do not leave room for a later segment"},
           kPerSegment}},
         {}},
        {"a middle segment that ends exactly at the total",
         {{segment(3, 1, three_full, 0, 3 * kPerSegment, entries(kPerSegment)), {}, std::nullopt},
          {segment(3, 2, three_full, 0, 3 * kPerSegment, entries(kPerSegment)), {}, std::nullopt},
          {segment(3, 3, three_full, 0, 3 * kPerSegment, entries(kPerSegment)),
           {"inconsistent: segment 3 carries entry bytes 241264 to 361896, the request's 361896 entry "
            "bytes do not leave room for a later segment",
            "segment 3 does not continue the request begun in record #1 (its entry bytes 241264 to "
            "361896 do not fit the request's 361896): that request is given up"},
           std::nullopt},
          {segment(3, 4, three_full, 1, 3 * kPerSegment, {}),
           {"segment 4 belongs to the request begun in record #1, which was given up: its entries "
            "cannot be read"},
           std::nullopt},
          // Its last segment came: a later one under the key is a stranger.
          {segment(3, 5, three_full, 1, 3 * kPerSegment, {}),
           {"inconsistent: segment 5 carries entry bytes 482528 to 482528, the request's 361896 entry "
            "bytes end elsewhere",
            "no earlier segment of this request was seen: its entries cannot be read"},
           std::nullopt}},
         {"!! request program entries (opcode 701) to node 0x302, seq_num 3, begun in record #1, never "
          "completed: 2 segments, 241264 of its 361896 entry bytes\n"}},
        {"a middle segment that ends at the total, then a new request under the key",
         {{segment(4, 1, three_full, 0, 3 * kPerSegment, entries(kPerSegment)), {}, std::nullopt},
          {segment(4, 2, three_full, 0, 3 * kPerSegment, entries(kPerSegment)), {}, std::nullopt},
          {segment(4, 3, three_full, 0, 3 * kPerSegment, entries(kPerSegment)),
           {"inconsistent: segment 3 carries entry bytes 241264 to 361896, the request's 361896 entry "
            "bytes do not leave room for a later segment",
            "segment 3 does not continue the request begun in record #1 (its entry bytes 241264 to "
            "361896 do not fit the request's 361896): that request is given up"},
           std::nullopt},
          {segment(4, 1, two_and_a_bit, 0, 2 * kPerSegment + 1, entries(kPerSegment)), {}, std::nullopt},
          {segment(4, 2, two_and_a_bit, 0, 2 * kPerSegment + 1, entries(kPerSegment)), {}, std::nullopt},
          {segment(4, 3, two_and_a_bit, 1, 2 * kPerSegment + 1, entries(1)), {}, 2 * kPerSegment + 1}},
         {"!! request program entries (opcode 701) to node 0x302, seq_num 4, begun in record #1, never "
          "completed: 2 segments, 241264 of its 361896 entry bytes\n"}},
    };
    for (const Joining &run : runs) {
        SCOPED_TRACE(run.what);
        // A Session keeps requests by key from message to message, so each run needs a fresh one;
        // leftovers of one run would otherwise turn up in the next run's pending list.
        acl::decoder::Session s;
        for (size_t i = 0; i < run.steps.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i + 1));
            const Step &step = run.steps[i];
            acl::decoder::Message m;
            m.opcode = ACL_TCAM_OPC_PROGRAM_ENTRIES;
            m.bytes = step.bytes;
            m.node = 0x302;
            // Records count from 1 within a run, which is where the "record #1" of the expected
            // marks comes from.
            m.record = i + 1;
            const auto r = s.decode(m);
            EXPECT_EQ(marks(r.text), step.marks);
            EXPECT_EQ(r.malformed, !step.marks.empty());
            // An empty optional says that no entries could be read here, which is not the same as
            // a count of 0. The count of a joined request comes with its last segment.
            EXPECT_EQ(r.entries, step.entries);
        }
        std::vector<std::string> pending;
        for (const auto &p : s.pending()) pending.push_back(acl::decoder::Session::pending_text(p));
        // Only the segments that were accepted count in this text: the third segment of the
        // given-up runs is left out, hence 2 segments and 241264 bytes.
        EXPECT_EQ(pending, run.pending);
    }
}

}  // namespace
