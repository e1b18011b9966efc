// Program entries: segmented and high-priority senders, the reply decoder and
// the synchronous call, checked on the messages the service received.
#include <unistd.h>

#include <functional>

#include "requests_support.h"

namespace {

// Segment lengths in these tests are written relative to this limit, so the boundary cases move
// with it when it changes.
constexpr uint32_t kSeg = ACL_TCAM_SEG_MAX;
constexpr uint32_t kNode = 0x302;                  // slot 2
constexpr uint32_t kNodeWire = 0x00030200;         // hton_if_index(kNode)
constexpr uint32_t kIf = 0x01080000;               // an FC interface in slot 2
constexpr uint32_t kIfWire = 0x08000001;           // hton_if_index(kIf)
// In both pairs the conversion moves the top byte to the bottom: 0x01080000 becomes 0x08000001 and
// 0x00000302 becomes 0x00030200. These assertions stop the build if the literals used in the
// expected headers drift from the support code's conversion.
static_assert(swplat::hton_if_index_of(kNode) == kNodeWire);
static_assert(swplat::hton_if_index_of(kIf) == kIfWire);

// The 38-byte program header as the linecard reads it.
swplat::Bytes program_header(uint32_t seq, uint32_t segment, uint32_t total, uint32_t final_seg,
                             uint8_t instance, uint8_t region, uint32_t flags, uint32_t num,
                             uint32_t if_wire, uint32_t vsan) {
    // Four words, two single bytes and five words make 16 + 2 + 20 = 38 bytes. The word after the
    // flags is zero in every message checked here. The interface index must already be in wire
    // form, since it is not converted again.
    return cat({be32(seq), be32(segment), be32(total), be32(final_seg), u8(instance), u8(region),
                be32(flags), be32(0), be32(num), be32(if_wire), be32(vsan)});
}

// The argument order differs from program_header, with the entry count before the region. The
// index is passed in host form here because the console shows it before conversion, so kNode
// appears as 302 and not as 30200.
std::string field_lines(uint32_t instance, uint32_t num, uint32_t region, uint32_t if_index,
                        uint32_t vsan, uint32_t flags, uint32_t seq) {
    return fmt("TCAM  Instance: %d\nNum Entries   : %d\nregion_id     : %d\nifIndex       : %x\n"
               "VSAN Num      : %d\nFlags         : %x\nSequence Num  : %d\n",
               instance, num, region, if_index, vsan, flags, seq);
}

// Used for the segmented sender, which prints this block once per segment. The high-priority
// sender prints just the first two of these lines, so its tests spell them out.
std::string segment_lines(uint32_t header, uint32_t len, uint32_t final_seg, uint32_t num) {
    return fmt("Header Size   : %d\nPayload Size  : %d\nfinal Seg     : %d\nSegment Num   : %d\n",
               header, len, final_seg, num);
}

const std::string kEvent = "ACL TCAM Event! acl_tcam_send_program_entries\n";
const std::string kEventHi = "ACL TCAM Event! acl_tcam_send_program_entries_hi_priority\n";
// 770 is kNode (0x302) in decimal, so this text has to change together with kNode.
const std::string kChooseNode = "Choosing LC(addr): 770 as the node address\n";

class ProgramTest : public RequestTest {};

// An empty queue is not an error: one message still goes out, as segment 1 and final, with a total
// of 0x26 = 38 bytes, which is the header alone.
TEST_F(ProgramTest, EmptyQueueSendsTheHeaderAlone) {
    EntryQueue q;
    mts_msg_ref ref{};
    // The status starts at 1 so that a call which never ran cannot pass for a success, which is 0.
    // The other tests start it the same way.
    acl_tcam_status st = 1;
    const Console console = captured([&] {
        // Instance 0x101 and region 0x205 are wider than their one-byte header fields. Only the
        // low bytes, 1 and 5, appear in the message and in the console lines.
        st = acl_tcam_send_program_entries(handle_, 0x101, 0x205, kNode, 100,
                                           ACL_TCAM_FLAG_NODE_ADDR, q.get(), 7, &ref);
    });
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(console.out, kEvent + kChooseNode + "Total Payload Size: 0\n" +
                                 field_lines(1, 0, 5, kNode, 100, 1, 7) +
                                 "Total Size    : 0\n" + segment_lines(38, 0, 1, 1));
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    EXPECT_EQ(m.payload, hex("00000007 00000001 00000026 00000001 01 05 00000001 00000000"
                             "00000000 00030200 00000064"));
    EXPECT_EQ(m.dst.node, kNode);
    EXPECT_EQ(m.dst.sap, 906u);
    EXPECT_EQ(m.opcode, 701u);
    EXPECT_TRUE(m.has_ref);
    ASSERT_FALSE(m.flat);
    // The entries keep their own vector element even when there are none, so the message has the
    // same two-part shape whatever the payload size.
    ASSERT_EQ(m.iov_sizes.size(), 2u);
    EXPECT_EQ(m.iov_sizes[1], 0u);
    EXPECT_EQ(m.opts.mode, 1u);
    EXPECT_EQ(m.opts.segmented, 1u);
    EXPECT_EQ(m.opts.iov_count, 2u);
    // The reference filled in by the send belongs to the caller, so the test releases it.
    mts_drop(handle_, &ref);
}

TEST_F(ProgramTest, EntriesFollowTheHeaderForAnInterface) {
    // Without a flag the index is an interface to be resolved, so both the interface and the card
    // in its slot must be registered before the call. That is how the message reaches the node of
    // slot 2.
    add_intf(kIf, 1, 2);
    swplat::add_module(2, kPlainCard);
    EntryQueue q;
    // 19 + 48 + 24 = 91 entry bytes. With the 38-byte header the total is 129, the 0x81 in the
    // expected message.
    q.add(19).add(48).add(24);
    acl_tcam_status st = 1;
    const Console console = captured(
        [&] { st = acl_tcam_send_program_entries(handle_, 0, 3, kIf, 0xfff, 0, q.get(), 9, nullptr); });
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(console.out, kEvent + assembly_text(q.sizes()) +
                                 field_lines(0, 3, 3, kIf, 0xfff, 0, 9) + "Total Size    : 91\n" +
                                 segment_lines(38, 91, 1, 1));
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload,
              cat({hex("00000009 00000001 00000081 00000001 00 03 00000000 00000000 00000003"
                       "08000001 00000fff"),
                   q.bytes()}));
    EXPECT_EQ(msg(0).dst.node, node_of_slot(2));
    EXPECT_EQ(msg(0).dst.sap, 906u);
    // A caller that passes no reference gets none attached to the message, not even on the final
    // segment.
    EXPECT_FALSE(msg(0).has_ref);
}

TEST_F(ProgramTest, LargePayloadsGoInSegmentsOfAtMostSegMax) {
    struct Case {
        uint32_t payload;
        std::vector<uint32_t> lengths;
    };
    // These are the edges of the split: a payload of exactly kSeg stays whole, one byte more adds
    // a one-byte segment, and 2 * kSeg gives two full segments with no empty third one.
    const Case cases[] = {
        {kSeg, {kSeg}},
        {kSeg + 1, {kSeg, 1}},
        {2 * kSeg, {kSeg, kSeg}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.payload);
        // Clears the messages of the previous case, so that the counts and indices below refer to
        // this request alone.
        swplat::reset();
        EntryQueue q;
        q.fill_to(c.payload);
        // The expected lengths hold only if the queue really has the requested size, so this is
        // settled before the request is made.
        ASSERT_EQ(q.bytes().size(), c.payload);
        mts_msg_ref ref{};
        acl_tcam_status st = 1;
        const Console console = captured([&] {
            st = acl_tcam_send_program_entries(handle_, 1, 2, kNode, 10, ACL_TCAM_FLAG_NODE_ADDR,
                                               q.get(), 77, &ref);
        });
        ASSERT_EQ(st, 0u);
        // The total covers the whole request, one header plus all entries. It is the same in every
        // segment and is not the size of the segment that carries it.
        const uint32_t total = 38 + c.payload;
        // These lines are printed once per request. The loop below appends the lines of each
        // segment in the order they are sent.
        std::string lines = kEvent + kChooseNode + assembly_text(q.sizes()) +
                            field_lines(1, q.count(), 2, kNode, 10, 1, 77) +
                            fmt("Total Size    : %d\n", c.payload);
        ASSERT_EQ(sent_count(), c.lengths.size());
        // Offset of the current segment within the queue's bytes. Advancing it by each expected
        // length proves that the segments neither overlap nor leave a gap.
        size_t at = 0;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            SCOPED_TRACE(i);
            const bool last = i + 1 == c.lengths.size();
            const auto seg = static_cast<uint32_t>(i + 1);
            const swplat::SentMessage &m = msg(i);
            ASSERT_EQ(m.iov_sizes.size(), 2u);
            // The full header is repeated in each segment. Only the segment number, counted from
            // 1, and the final mark change; the entry count stays that of the whole queue.
            EXPECT_EQ(m.iov_element(0), program_header(77, seg, total, last ? 1 : 0, 1, 2, 1, q.count(),
                                               kNodeWire, 10));
            // Comparing inside EXPECT_TRUE keeps a mismatch from dumping two large byte vectors
            // into the test log.
            EXPECT_TRUE(m.iov_element(1) == slice(q.bytes(), at, c.lengths[i]));
            EXPECT_EQ(m.has_ref, last);  // the reply answers the final segment
            EXPECT_EQ(m.dst.node, kNode);
            EXPECT_EQ(m.dst.sap, 906u);
            EXPECT_EQ(m.opts.segmented, 1u);
            lines += segment_lines(38, c.lengths[i], last ? 1 : 0, seg);
            at += c.lengths[i];
        }
        EXPECT_EQ(console.out, lines);
        mts_drop(handle_, &ref);
    }
}

TEST_F(ProgramTest, RefusedSegmentEndsTheRequestAndFreesThePayload) {
    EntryQueue q;
    // Makes three segments of kSeg, kSeg and 10 bytes, so that a refusal of the second leaves one
    // unsent.
    q.fill_to(2 * kSeg + 10);
    mts_msg_ref ref{};
    // The second send fails with error 110, which is 0x6e and comes back in the low byte of the
    // status, 0x804e006e.
    swplat::fail_send(2, 110);
    acl_tcam_status st = 1;
    swplat::AllocStats a;
    const Console console = captured([&] {
        // The window encloses the call alone, so that building the queue and capturing the console
        // do not add to the counts.
        swplat::alloc_window_begin();
        st = acl_tcam_send_program_entries(handle_, 0, 0, kNode, 1, ACL_TCAM_FLAG_NODE_ADDR,
                                           q.get(), 1, &ref);
        a = swplat::alloc_window_end();
    });
    EXPECT_EQ(st, 0x804e006eu);
    // One allocation serves all segments, and nothing may stay live after the call although it
    // leaves on the error path.
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(a.live, 0u);
    // A refused message is recorded too, with accepted set to false, which is why the count is two
    // and not one.
    ASSERT_EQ(sent_count(), 2u);  // the third segment is never sent
    EXPECT_TRUE(msg(0).accepted);
    EXPECT_FALSE(msg(1).accepted);
    EXPECT_FALSE(msg(0).has_ref);
    EXPECT_FALSE(msg(1).has_ref);  // the caller's reference was never handed on
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // error text begins with the phrase and leaves its ending open.
    EXPECT_EQ(console.err.rfind("Unable to send MTS message: ", 0), 0u);
    const std::string &out = console.out;
    // The lines of a segment are printed before it is sent, so the refused second segment has its
    // lines while the third has none.
    EXPECT_NE(out.find(segment_lines(38, kSeg, 0, 2)), std::string::npos);
    EXPECT_EQ(out.find("Segment Num   : 3\n"), std::string::npos);
}

// Standard output and standard error into one file, as on a terminal, with
// standard output unbuffered so that the order in which text reaches the C
// library is the order in the file.
std::string interleaved(const std::function<void()> &f) {
    // Text still buffered from earlier has to leave before the descriptors change, or it would end
    // up in the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE *file = std::tmpfile();
    const int saved_out = dup(1), saved_err = dup(2);
    dup2(fileno(file), 1);
    // Both descriptors are duplicates of the same open file and share one offset, so each write
    // lands after the previous one, whichever stream it came from.
    dup2(fileno(file), 2);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    f();
    std::fflush(stdout);
    // Gives standard output line buffering again, after the flush and before its descriptor is put
    // back.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    std::string text;
    // The writes went through duplicates that share this stream's offset and left it at the end,
    // so reading has to start over from the beginning.
    std::rewind(file);
    // The character is kept in an int so that a byte of 0xff is not taken for the end of the file.
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(file);
    return text;
}

// A request's console lines reach standard output in order with the
// caller's own output before and after the call, and a refused send's line on
// standard error comes after every line printed before that send (and before
// none printed after it: a segmented request stops at the refused segment).
TEST_F(ProgramTest, LinesKeepTheirPlaceAmongTheCallersOutputAndStandardError) {
    EntryQueue big, small;
    big.fill_to(2 * kSeg + 10);  // three segments
    small.add(20).add(36);
    struct Case {
        const char *name;
        std::function<acl_tcam_status()> call;
        // Must be the tail of the successful output. Here only the request in three segments has
        // one, the lines of its last 10-byte segment; the single-message requests print everything
        // before their only send.
        std::string not_printed;  // the lines of what is never sent
    };
    const Case cases[] = {
        {"program, second of three segments refused",
         [&] {
             return acl_tcam_send_program_entries(handle_, 0, 0, kNode, 1,
                                                  ACL_TCAM_FLAG_NODE_ADDR, big.get(), 1, nullptr);
         },
         segment_lines(38, 10, 1, 3)},
        {"program, high priority",
         [&] {
             return acl_tcam_send_program_entries_hi_priority(
                 handle_, 0, 0, kNode, 1, ACL_TCAM_FLAG_NODE_ADDR, small.get(), 1, nullptr);
         },
         ""},
        {"delete",
         [&] {
             return acl_tcam_send_delete_entries(handle_, 0, 0, kNode, 1, ACL_TCAM_FLAG_NODE_ADDR,
                                                 small.get(), 1, nullptr);
         },
         ""},
        {"delete at a location",
         [&] {
             return acl_tcam_send_delete_entries_at_location(
                 handle_, 1, 2, 3, kNode, ACL_TCAM_FLAG_NODE_ADDR, small.get(), 1, nullptr);
         },
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        acl_tcam_status st = 1;
        // A run in which no send fails supplies the expected text, so the case list does not have
        // to repeat the lines of each request.
        const std::string all = captured([&] { st = c.call(); }).out;  // nothing refused
        ASSERT_EQ(st, 0u);
        // The subtraction below is unsigned and would wrap if the output were shorter than the
        // expected tail, so the length is checked first.
        ASSERT_GE(all.size(), c.not_printed.size());
        ASSERT_EQ(all.substr(all.size() - c.not_printed.size()), c.not_printed);
        const size_t sends = sent_count();

        swplat::reset();
        // With three sends the middle one is refused, so that there are lines both before and
        // after the failure point; otherwise the first is refused.
        swplat::fail_send(sends == 3 ? 2 : 1, 110);
        const std::string text = interleaved([&] {
            std::printf("caller before\n");
            st = c.call();
            std::printf("caller after\n");
        });
        EXPECT_EQ(st, 0x804e006eu);
        // The expected order is the caller's first line, the request's lines up to the refused
        // send, the error line, and the caller's last line. Any text held back in a buffer or
        // written late would break this comparison.
        EXPECT_EQ(text, "caller before\n" + all.substr(0, all.size() - c.not_printed.size()) +
                            "Unable to send MTS message: " + std::strerror(110) + "\n" +
                            "caller after\n");
    }
}

// The lines a callback received, one element per call.
void collect_line(const char *text, size_t len, void *ctx) {
    // The text is copied by its length, so it needs no terminating zero and the pointer is not
    // used after the call returns.
    static_cast<std::vector<std::string> *>(ctx)->emplace_back(text, len);
}

// A request reads the console setting once and its lines follow it: with a
// callback the callback receives each line, in one call of its own, and
// nothing reaches standard output; with the console off nothing is printed
// anywhere; the messages are the same in every setting.
TEST_F(ProgramTest, RequestLinesFollowTheConsoleSetting) {
    EntryQueue big, small;
    big.fill_to(kSeg + 10);  // two segments
    small.add(20).add(36);
    struct Case {
        const char *name;
        std::function<acl_tcam_status()> call;
    };
    const Case cases[] = {
        {"program, two segments",
         [&] {
             return acl_tcam_send_program_entries(handle_, 0, 0, kNode, 1,
                                                  ACL_TCAM_FLAG_NODE_ADDR, big.get(), 1, nullptr);
         }},
        {"program, high priority",
         [&] {
             return acl_tcam_send_program_entries_hi_priority(
                 handle_, 0, 0, kNode, 1, ACL_TCAM_FLAG_NODE_ADDR, small.get(), 1, nullptr);
         }},
        {"delete",
         [&] {
             return acl_tcam_send_delete_entries(handle_, 0, 0, kNode, 1, ACL_TCAM_FLAG_NODE_ADDR,
                                                 small.get(), 1, nullptr);
         }},
        {"delete at a location",
         [&] {
             return acl_tcam_send_delete_entries_at_location(
                 handle_, 1, 2, 3, kNode, ACL_TCAM_FLAG_NODE_ADDR, small.get(), 1, nullptr);
         }},
        {"payload from a queue",
         [&] {
             // The payload is handed over to the caller, who releases it with free. The structure
             // starts zeroed, so free receives a null pointer if the call left it untouched.
             acl_tcam_payload p{};
             const acl_tcam_status st = acl_tcam_get_payload_from_queue(small.get(), &p);
             std::free(p.data);
             return st;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        acl_tcam_status st = 1;
        // The output and messages of this run, made with the console on standard output, are the
        // reference for the other two settings.
        const std::string expected = captured([&] { st = c.call(); }).out;
        ASSERT_EQ(st, 0u);
        std::vector<swplat::Bytes> messages;
        // The payloads are copied because the reset before each setting discards the recorded
        // messages.
        for (size_t i = 0; i < sent_count(); ++i) messages.push_back(msg(i).payload);

        std::vector<std::string> lines;
        // The callback and its context are passed in both settings, so the off setting also shows
        // that a registered callback is left alone.
        for (const uint32_t mode : {ACL_TCAM_CONSOLE_CALLBACK, ACL_TCAM_CONSOLE_OFF}) {
            SCOPED_TRACE(mode == ACL_TCAM_CONSOLE_OFF ? "off" : "callback");
            swplat::reset();
            lines.clear();
            ASSERT_EQ(acl_tcam_set_console(mode, collect_line, &lines), ACL_TCAM_OK);
            const Console console = captured([&] { st = c.call(); });
            // Puts the console back before the results are checked. The next case needs standard
            // output for its reference run, and the library should not keep a pointer to the local
            // vector.
            ASSERT_EQ(acl_tcam_set_console(ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr),
                      ACL_TCAM_OK);
            EXPECT_EQ(st, 0u);
            EXPECT_EQ(console.out, "");
            std::string received;
            for (const std::string &l : lines) {
                // An empty piece has no last character, so it is turned into a zero, which fails
                // the comparison instead of reading from an empty string.
                EXPECT_EQ(l.empty() ? '\0' : l.back(), '\n') << "one line per call: " << l;
                received += l;
            }
            // Joined together, the callback's pieces must equal the standard output text exactly,
            // so no line is lost, repeated or moved.
            EXPECT_EQ(received, mode == ACL_TCAM_CONSOLE_OFF ? "" : expected);
            ASSERT_EQ(sent_count(), messages.size());
            for (size_t i = 0; i < messages.size(); ++i) EXPECT_TRUE(msg(i).payload == messages[i]);
        }
    }
}

TEST_F(ProgramTest, FailuresBeforeAssemblySendAndAllocateNothing) {
    add_intf(kIf, 1, 2);
    swplat::add_module(2, kPlainCard);
    swplat::Interface pc;  // a port channel of a subtype that has no TCAM
    pc.type = 4;
    pc.pc_subtype = 3;
    swplat::add_interface(0x04000003, pc);
    struct Case {
        const char *name;
        uint32_t if_index;
        uint32_t flags;
        bool null_queue;
        acl_tcam_status status;
        // The choice of a node address is announced before the queue is examined, so a null queue
        // still leaves that line when the flag is set. On an interface there is nothing to
        // announce.
        std::string tail;  // console after the event line
    };
    const Case cases[] = {
        {"null queue", kNode, ACL_TCAM_FLAG_NODE_ADDR, true, ACL_TCAM_ERR_INVALID_ARG,
         kChooseNode},
        {"null queue on an interface", kIf, 0, true, ACL_TCAM_ERR_INVALID_ARG, ""},
        {"not a TCAM interface", 0x04000003, 0, false, ACL_TCAM_ERR_NOT_TCAM_INTF,
         "Request made on a non TCAM associated interface: 4000003\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EntryQueue q;
        // The queue holds a valid entry, so in the case of the wrong interface only the interface
        // can be the cause of the refusal.
        q.add(20);
        acl_tcam_status st = 1;
        swplat::AllocStats a;
        const Console console = captured([&] {
            swplat::alloc_window_begin();
            st = acl_tcam_send_program_entries(handle_, 0, 0, c.if_index, 1, c.flags,
                                               c.null_queue ? nullptr : q.get(), 1, nullptr);
            a = swplat::alloc_window_end();
        });
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(a.count, 0u);
        EXPECT_EQ(console.out, kEvent + c.tail);
        EXPECT_EQ(sent_count(), 0u);
    }
}

TEST_F(ProgramTest, OneAllocationOfTheExactSizeWhateverTheEntryCount) {
    for (uint32_t n : {3u, 10000u}) {
        SCOPED_TRACE(n);
        swplat::reset();
        EntryQueue q;
        // Sizes run from 19 to 48 and repeat. Three entries give 19 + 20 + 21 = 60 bytes and ten
        // thousand give 334,900, yet both must take a single allocation.
        for (uint32_t i = 0; i < n; ++i) q.add(19 + i % 30);
        acl_tcam_status st = 1;
        swplat::AllocStats a;
        captured([&] {
            swplat::alloc_window_begin();
            st = acl_tcam_send_program_entries(handle_, 0, 0, kNode, 1, ACL_TCAM_FLAG_NODE_ADDR,
                                               q.get(), 1, nullptr);
            a = swplat::alloc_window_end();
        });
        ASSERT_EQ(st, 0u);
        EXPECT_EQ(a.count, 1u);
        EXPECT_EQ(a.bytes, q.bytes().size());
        EXPECT_EQ(a.live, 0u);
        swplat::Bytes carried;
        // Joins the entry part of each message in sending order, so the check holds however many
        // segments the payload needed.
        for (const auto &m : swplat::sent()) {
            const auto entries = m.element(1);
            carried.insert(carried.end(), entries.begin(), entries.end());
        }
        EXPECT_TRUE(carried == q.bytes());
    }
}

// total_size is 38 plus the entry bytes in 32 bits: entries that would make
// it wrap are refused before anything is allocated or sent.
TEST_F(ProgramTest, EntriesThatWouldWrapTheTotalSizeAreRefused) {
    // Each entry starts with its length as a big-endian word. The two add up to 0xfffffff6, which
    // still fits in 32 bits, but adding the 38 header bytes wraps it to 28.
    const swplat::Bytes big = be32(0xf0000000u), rest = be32(0x0ffffff6u);  // 2^32 - 10
    gen_queue q{};
    // The buffers hold just the four length bytes, far fewer than they claim, so this test depends
    // on the refusal coming before any entry is copied. The elements live on the stack and must
    // outlast the call that walks the queue.
    gen_queue_elem a{nullptr, const_cast<uint8_t *>(big.data())};
    gen_queue_elem b{nullptr, const_cast<uint8_t *>(rest.data())};
    enqueue_tail(&q, &a);
    enqueue_tail(&q, &b);
    mts_msg_ref ref{};
    EXPECT_EQ(run([&] {
                  return acl_tcam_send_program_entries(handle_, 0, 0, kNode, 1,
                                                       ACL_TCAM_FLAG_NODE_ADDR, &q, 1, &ref);
              }),
              ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(alloc_.count, 0u);
    EXPECT_EQ(sent_count(), 0u);
    // The sums are printed as signed numbers, so the second one and the total read -10. They
    // appear because the refusal comes only after the whole queue has been added up.
    EXPECT_EQ(console_.out, kEvent + kChooseNode +
                                fmt("Current Sum: %d\nCurrent Sum: %d\nTotal Payload Size: %d\n",
                                    static_cast<int>(0xf0000000u), -10, -10));
}

// ---------------------------------------------------------------- high priority

// Only a destination resolved from the interface can be the IPS service's
// high-priority SAP 1473; group nodes and caller's nodes go to SAP 940,
// whatever the index argument would name as an interface.
TEST_F(ProgramTest, HighPrioritySapFollowsTheResolvedDestination) {
    // Node numbers follow from the slot as (slot + 1) * 256 + 2, so slot 2 is 0x302, slot 3 is
    // 0x402 and slot 4 is 0x502.
    constexpr uint8_t kIpsSlot = 3;    // node 0x402
    constexpr uint8_t kPlainSlot = 4;  // node 0x502
    struct Intf {
        const char *name;
        uint32_t if_index;
        uint8_t type;
        uint8_t slot;
    };
    // The index carries the type in its top byte and the slot from bit 18 up: type 13 in slot 3 is
    // 0x0d000000 + 0x000c0000 = 0x0d0c0000. The type and slot columns have to agree with it.
    const Intf intfs[] = {
        {"type 13 on an IPS card", 0x0d0c0000, 13, kIpsSlot},
        {"type 1 on an IPS card", 0x010c0000, 1, kIpsSlot},
        {"ordinary card", 0x0d100000, 13, kPlainSlot},
    };
    struct Flag {
        const char *name;
        uint32_t flags;
        // 0 and 1 are markers and not node numbers; the loop below turns them into the expected
        // destination.
        uint32_t node;  // 0: the interface's node; 1: the index as node address
    };
    const Flag flag_cases[] = {
        {"no flag", 0, 0},
        {"GROUP_1", ACL_TCAM_FLAG_GROUP_1, 0xff000001u},
        {"GROUP_9", ACL_TCAM_FLAG_GROUP_9, 0xff000009u},
        {"GROUP_8", ACL_TCAM_FLAG_GROUP_8, 0xff000008u},
        {"NODE_ADDR", ACL_TCAM_FLAG_NODE_ADDR, 1},
    };
    for (const Flag &f : flag_cases) {
        for (const Intf &i : intfs) {
            SCOPED_TRACE(std::string(f.name) + ", " + i.name);
            swplat::reset();
            swplat::add_module(kIpsSlot, kIpsCard);
            swplat::add_module(kPlainSlot, kPlainCard);
            // All three interfaces are registered in each round, even when a flag makes the lookup
            // unnecessary, so a sender that wrongly resolved the index would find one and choose
            // the wrong node or SAP.
            for (const Intf &each : intfs) add_intf(each.if_index, each.type, each.slot);
            EntryQueue q;
            q.add(20);
            mts_msg_ref ref{};
            ASSERT_EQ(run([&] {
                          return acl_tcam_send_program_entries_hi_priority(
                              handle_, 0, 0, i.if_index, 1, f.flags, q.get(), 1, &ref);
                      }),
                      0u);
            const bool by_interface = f.node == 0;
            const uint32_t node = by_interface ? node_of_slot(i.slot)
                                  : f.node == 1 ? i.if_index
                                                : f.node;
            // Of the fifteen combinations just one gives 1473: no flag, with the type 13 interface
            // on the IPS card. Type 1 on that same card still goes to 940.
            const uint32_t sap = by_interface && i.slot == kIpsSlot && i.type != 1 ? 1473 : 940;
            ASSERT_EQ(sent_count(), 1u);
            const swplat::SentMessage &m = msg(0);
            EXPECT_EQ(m.dst.node, node);
            EXPECT_EQ(m.dst.sap, sap);
            EXPECT_EQ(m.opcode, 701u);
            // The index argument goes into the header unchanged in meaning, even when a group flag
            // sends the message elsewhere. The total is 0 here, unlike in the segmented sender.
            EXPECT_EQ(m.payload,
                      cat({program_header(1, 1, 0, 1, 0, 0, f.flags, 1,
                                          swplat::hton_if_index_of(i.if_index), 1),
                           q.bytes()}));
            // A top byte of 0xff marks a group node, which needs mode 2 and the group option. An
            // index used as a node address, such as 0x0d0c0000, is still sent in mode 1.
            const bool group = (node & 0xff000000u) == 0xff000000u;
            EXPECT_EQ(m.opts.mode, group ? 2u : 1u);
            EXPECT_EQ(m.opts.group, group ? 1u : 0u);
            // Nothing asks the index map about a node address.
            EXPECT_EQ(console_.out,
                      kEventHi +
                          (f.flags == ACL_TCAM_FLAG_NODE_ADDR
                               ? fmt("Choosing LC(addr): %d as the node address\n", i.if_index)
                               : "") +
                          assembly_text(q.sizes()) +
                          field_lines(0, 1, 0, i.if_index, 1, f.flags, 1) +
                          "Header Size   : 38\nPayload Size  : 20\n");
            mts_drop(handle_, &ref);
        }
    }
}

TEST_F(ProgramTest, HighPrioritySendsEverythingInOneMessage) {
    EntryQueue q;
    q.add(19).add(48);
    mts_msg_ref ref{};
    acl_tcam_status st = 1;
    const Console console = captured([&] {
        st = acl_tcam_send_program_entries_hi_priority(handle_, 0x102, 4, kNode, 20,
                                                       ACL_TCAM_FLAG_NODE_ADDR, q.get(), 3, &ref);
    });
    ASSERT_EQ(st, 0u);
    EXPECT_EQ(console.out, kEventHi + kChooseNode + assembly_text(q.sizes()) +
                                 field_lines(2, 2, 4, kNode, 20, 1, 3) +
                                 "Header Size   : 38\nPayload Size  : 67\n");
    ASSERT_EQ(sent_count(), 1u);
    const swplat::SentMessage &m = msg(0);
    // The third word, the total, stays 0 although 67 entry bytes follow, and the message is marked
    // as segment 1 and final because there is never a second one.
    EXPECT_EQ(m.payload, cat({hex("00000003 00000001 00000000 00000001 02 04 00000001 00000000"
                                  "00000002 00030200 00000014"),
                              q.bytes()}));
    EXPECT_EQ(m.opcode, 701u);
    EXPECT_TRUE(m.has_ref);
    EXPECT_EQ(m.opts.segmented, 0u);
    EXPECT_EQ(m.opts.mode, 1u);
    mts_drop(handle_, &ref);
}

TEST_F(ProgramTest, HighPriorityDoesNotSegmentLargePayloads) {
    EntryQueue q;
    // The segmented sender would split this payload into three messages. Here it has to arrive
    // whole behind a single header.
    q.fill_to(2 * kSeg + 5);
    acl_tcam_status st = 1;
    captured([&] {
        st = acl_tcam_send_program_entries_hi_priority(handle_, 0, 0, kNode, 1,
                                                       ACL_TCAM_FLAG_NODE_ADDR, q.get(), 1, nullptr);
    });
    ASSERT_EQ(st, 0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).iov_element(0), program_header(1, 1, 0, 1, 0, 0, 1, q.count(), kNodeWire, 1));
    EXPECT_TRUE(msg(0).iov_element(1) == q.bytes());
}

TEST_F(ProgramTest, HighPriorityRefusesANullQueue) {
    acl_tcam_status st = 1;
    swplat::AllocStats a;
    captured([&] {
        swplat::alloc_window_begin();
        st = acl_tcam_send_program_entries_hi_priority(handle_, 0, 0, kNode, 1,
                                                       ACL_TCAM_FLAG_NODE_ADDR, nullptr, 1, nullptr);
        a = swplat::alloc_window_end();
    });
    // The null queue is refused before the payload is built, so there is neither an allocation nor
    // a message to undo.
    EXPECT_EQ(st, ACL_TCAM_ERR_INVALID_ARG);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(sent_count(), 0u);
}

// ------------------------------------------------------------ decoder, sync call

TEST_F(ProgramTest, DecoderReadsStatusSequenceAndTlvs) {
    // The status comes first and the sequence number third. The word between them has no output
    // parameter, and its conspicuous value would show up if the decoder read the wrong position.
    const swplat::Bytes prefix = cat({be32(0x11), be32(0xdeadbeef), be32(42)});
    struct Case {
        const char *name;
        swplat::Reply reply;
        acl_tcam_status result;
        // When the reply is too short, status and sequence number keep what the caller had in
        // them, while the two TLV outputs are still set to their defaults, 0xffffffff and 0.
        uint32_t status, seq, tlv0, tlv1;
    };
    // The fixed part is 12 bytes, so the 11-byte reply is refused. TLVs may come in any order: in
    // the case with both, type 7 is skipped, type 1 sets the second output and type 0 the first. A
    // value shorter than a word leaves its default in place without stopping the TLVs after it.
    const Case cases[] = {
        {"no payload", std::nullopt, ACL_TCAM_ERR_NO_PAYLOAD, 0xaaaa, 0xbbbb, 0xffffffff, 0},
        {"too short for the sequence number", hex("00000011 00000000 000000"),
         ACL_TCAM_ERR_NO_PAYLOAD, 0xaaaa, 0xbbbb, 0xffffffff, 0},
        {"fixed part only", prefix, 0, 0x11, 42, 0xffffffff, 0},
        // 16 bytes: what follows the sequence number is not looked at.
        {"16 bytes", cat({prefix, hex("0000 0001")}), 0, 0x11, 42, 0xffffffff, 0},
        {"both TLVs",
         cat({prefix, swplat::tlv_array({swplat::tlv_u32(7, 1), swplat::tlv_u32(1, 0x01020304),
                                         swplat::tlv_u32(0, 0xa0b0c0d0)})}),
         0, 0x11, 42, 0xa0b0c0d0, 0x01020304},
        {"later TLV overwrites",
         cat({prefix, swplat::tlv_array({swplat::tlv_u32(0, 5), swplat::tlv_u32(0, 6)})}), 0, 0x11,
         42, 6, 0},
        {"value too short for a word",
         cat({prefix, swplat::tlv_array({swplat::Tlv{0, {1, 2}}, swplat::tlv_u32(1, 9)})}), 0,
         0x11, 42, 0xffffffff, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mts_msg_ref reply = receive(c.reply);
        // These starting values differ from the defaults, so an output the decoder left untouched
        // can be told from one it set to its default.
        uint32_t status = 0xaaaa, seq = 0xbbbb, tlv0 = 1, tlv1 = 1;
        acl_tcam_status st = 1;
        const Console console = captured(
            [&] { st = acl_tcam_parse_program_entries(&reply, &seq, &tlv0, &tlv1, &status); });
        EXPECT_EQ(st, c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(seq, c.seq);
        EXPECT_EQ(tlv0, c.tlv0);
        EXPECT_EQ(tlv1, c.tlv1);
        // The sequence line is printed only for a reply that was decoded, so a refused one leaves
        // the console empty.
        EXPECT_EQ(console.out, c.result == 0 ? "Seq#   : 42\n" : "");
        mts_drop(handle_, &reply);
    }
}

TEST_F(ProgramTest, DecoderAcceptsEveryTruncationWithoutReadingPastTheReply) {
    const swplat::Bytes full =
        cat({be32(3), be32(0), be32(8),
             swplat::tlv_array({swplat::tlv_u32(0, 0x10), swplat::tlv_u32(1, 0x20)})});
    // The upper bound is included, so the last round decodes the complete reply and shows that the
    // shorter ones were cut from a valid message.
    for (size_t n = 0; n <= full.size(); ++n) {
        SCOPED_TRACE(n);
        mts_msg_ref reply = receive(slice(full, 0, n));
        uint32_t status = 0, seq = 0, tlv0 = 0, tlv1 = 0;
        acl_tcam_status st = 1;
        captured([&] { st = acl_tcam_parse_program_entries(&reply, &seq, &tlv0, &tlv1, &status); });
        // From 12 bytes on the call succeeds even if the TLV part is cut in the middle. For those
        // lengths only the status is checked, and the TLV values are compared for the full reply.
        EXPECT_EQ(st, n < 12 ? ACL_TCAM_ERR_NO_PAYLOAD : 0u);
        if (n == full.size()) {
            EXPECT_EQ(tlv0, 0x10u);
            EXPECT_EQ(tlv1, 0x20u);
        }
        mts_drop(handle_, &reply);
    }
}

TEST_F(ProgramTest, SynchronousCallRanksFailuresAndReturnsTheLinecardStatus) {
    struct Case {
        const char *name;
        // There are two levels of optional here: an empty outer one means that nothing arrives,
        // while an outer one holding an empty reply means that a message without payload arrives.
        std::optional<swplat::Reply> reply;  // nullopt: no reply at all
        int send_error;                      // 0: the send goes through
        acl_tcam_status result;
    };
    // The linecard's own status is returned only when sending, receiving and decoding all
    // succeeded. In the last case a reply with status 5 is waiting, but the refused send decides
    // the result, 0x804e006e.
    const Case cases[] = {
        {"linecard status", cat({be32(5), be32(0), be32(0)}), 0, 5},
        {"success with TLVs",
         cat({be32(0), be32(0), be32(0), swplat::tlv_array({swplat::tlv_u32(0, 1)})}), 0, 0},
        {"reply without payload", swplat::Reply{std::nullopt}, 0, ACL_TCAM_ERR_NO_PAYLOAD},
        {"no reply", std::nullopt, 0, 0x804e003e},
        {"send refused", cat({be32(5), be32(0), be32(0)}), 110, 0x804e006e},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        swplat::reset();
        if (c.reply) swplat::script_reply(*c.reply);
        if (c.send_error != 0) swplat::fail_send(1, c.send_error);
        EntryQueue q;
        q.add(20);
        acl_tcam_status st = 1;
        const Console console = captured([&] {
            st = acl_tcam_program_entries(handle_, 1, 2, kNode, 3, ACL_TCAM_FLAG_NODE_ADDR, q.get());
        });
        EXPECT_EQ(st, c.result);
        ASSERT_EQ(sent_count(), 1u);
        EXPECT_EQ(slice(msg(0).payload, 0, 4), be32(0));  // the synchronous call's sequence number
        // The caller passes no reference, so the synchronous call supplies its own in order to
        // wait for the answer.
        EXPECT_TRUE(msg(0).has_ref);
        // After a refused send there is nothing to wait for, so no receive may be attempted.
        EXPECT_EQ(swplat::recv_count(), c.send_error != 0 ? 0u : 1u);
        // Whichever way the call ends, it must have released its reference, since the caller never
        // sees it and could not do so.
        EXPECT_EQ(swplat::outstanding_refs(), 0u);
        if (!c.reply) {
            EXPECT_NE(console.out.find("Response TimedOut!... returning\n"), std::string::npos);
        }
    }
}

}  // namespace
