// The capture reader of msgdump and acl-tcam-replay: pcap in either byte
// order and time unit, pcapng in either byte order with its interfaces'
// names and time resolutions, records larger than libpcap takes, and every
// length a damaged file states checked before it is used.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds file bytes in the order `big` chooses. Each method appends to `out` and returns the
// writer, so a chain of calls reads in the order the bytes lie in the file.
struct Writer {
    bool big;
    Bytes out;
    // The casts keep the low 16 bits of v and drop the rest without a check.
    Writer &u16(uint32_t v) {
        if (big) {
            out.push_back(static_cast<uint8_t>(v >> 8));
            out.push_back(static_cast<uint8_t>(v));
        } else {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
        return *this;
    }
    // Two halves through u16, which orders the bytes within each half: 0x1a2b3c4d becomes 1a 2b 3c
    // 4d in big order and 4d 3c 2b 1a in little.
    Writer &u32(uint32_t v) { return big ? u16(v >> 16).u16(v & 0xffff) : u16(v & 0xffff).u16(v >> 16); }
    Writer &bytes(const Bytes &b) {
        out.insert(out.end(), b.begin(), b.end());
        return *this;
    }
    // Counts from the start of `out`, so it aligns an option correctly only because each block
    // body has a writer of its own.
    Writer &pad() {
        while (out.size() % 4 != 0) out.push_back(0);
        return *this;
    }
};

// A pcapng block: type, length, body (padded), length.
Bytes block(bool big, uint32_t type, Bytes body) {
    while (body.size() % 4 != 0) body.push_back(0);
    Writer w{big, {}};
    // The length covers the type, both length words and the padded body, so it is taken after
    // padding: a body of 5 bytes grows to 8 and gives 20.
    w.u32(type).u32(static_cast<uint32_t>(12 + body.size())).bytes(body).u32(static_cast<uint32_t>(12 + body.size()));
    return w.out;
}
Bytes shb(bool big) {
    Writer w{big, {}};
    // Byte-order magic, version 1.0, then a section length of all ones, which pcapng reads as not
    // stated. The block type 0x0a0d0d0a is the same bytes in either order, so only the magic tells
    // a reader which order the file has.
    w.u32(0x1a2b3c4d).u16(1).u16(0).u32(0xffffffff).u32(0xffffffff);
    return block(big, 0x0a0d0d0a, w.out);
}
// A negative tsresol leaves the resolution option out, and pcapng then counts in microseconds; 9
// means units of 10^-9 s.
Bytes idb(bool big, const std::string &name, int tsresol = -1) {
    Writer w{big, {}};
    w.u16(147).u16(0).u32(0);
    // The option states the name's length without its padding: "client 12" says 9 and takes 12
    // bytes.
    w.u16(2).u16(static_cast<uint32_t>(name.size())).bytes(Bytes(name.begin(), name.end())).pad();
    if (tsresol >= 0) w.u16(9).u16(1).bytes({static_cast<uint8_t>(tsresol)}).pad();
    w.u16(0).u16(0);
    return block(big, 1, w.out);
}
// The time goes as two words, high one first in either byte order: 7000000000 is 1 and 2705032704.
// `orig` is separate from the data's size so that a test can describe a packet kept only in part.
Bytes epb(bool big, uint32_t iface, uint64_t ts, const Bytes &data, uint32_t orig) {
    Writer w{big, {}};
    w.u32(iface).u32(static_cast<uint32_t>(ts >> 32)).u32(static_cast<uint32_t>(ts));
    w.u32(static_cast<uint32_t>(data.size())).u32(orig).bytes(data);
    return block(big, 6, w.out);
}
Bytes pcap(bool big, bool nanos, const std::vector<std::pair<Bytes, uint32_t>> &records) {
    Writer w{big, {}};
    // The file header is 24 bytes and each record header 16; the magic alone tells nanoseconds
    // from microseconds.
    w.u32(nanos ? 0xa1b23c4d : 0xa1b2c3d4).u16(2).u16(4).u32(0).u32(0).u32(262144).u32(147);
    uint32_t sec = 100;
    for (const auto &[data, orig] : records) {
        // Records start at second 100, one second apart. The fraction is 5 us in both units (5000
        // ns), so tests expect the same times from either kind of file.
        w.u32(sec++).u32(nanos ? 5000 : 5).u32(static_cast<uint32_t>(data.size())).u32(orig).bytes(data);
    }
    return w.out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The process id and a counter keep names apart between test processes and between calls. The
// caller removes the file.
std::string write(const Bytes &b) {
    static int n = 0;
    const std::string path = ::testing::TempDir() + "capture_file_test_" + std::to_string(getpid()) + "_" +
                             std::to_string(n++);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
    return path;
}

// `bytes[i]` holds the kept data of `records[i]`. Records read before an error stay in the result
// beside it.
struct Read {
    std::vector<capture_file::Record> records;
    std::vector<Bytes> bytes;
    std::string error;  // empty when the file read to its end
};

Read read_all(const Bytes &file) {
    const std::string path = write(file);
    capture_file::Reader r;
    Read out;
    if (!r.open(path)) {
        // The prefix lets a test tell a file refused at open from one that fails at a later
        // record.
        out.error = "open: " + r.error();
    } else {
        capture_file::Record rec;
        for (;;) {
            const auto got = r.next(rec);
            if (got == capture_file::Reader::Next::end) break;
            if (got == capture_file::Reader::Next::error) {
                out.error = r.error();
                break;
            }
            out.records.push_back(rec);
            // Copied on each turn, as the next call of next() fills the same `rec` again.
            out.bytes.emplace_back(rec.bytes.begin(), rec.bytes.end());
        }
        if (!out.records.empty()) {
            // Holds for files with at least one record, so a file made with another link type
            // cannot go through this helper.
            EXPECT_EQ(r.link_type(), 147);
        }
    }
    std::remove(path.c_str());
    return out;
}

TEST(CaptureFile, PcapInEitherByteOrderAndUnit) {
    // It is also over the 262144 that pcap() writes as the file's snap length, so the reader must
    // go by the record's own length.
    const Bytes big(300000, 0xab);  // larger than libpcap's 262144
    for (bool be : {false, true}) {
        for (bool nanos : {false, true}) {
            SCOPED_TRACE(std::string(be ? "big" : "little") + (nanos ? ", ns" : ", us"));
            const Read r = read_all(pcap(be, nanos, {{{1, 2, 3}, 3}, {big, 400000}}));
            ASSERT_EQ(r.error, "");
            ASSERT_EQ(r.records.size(), 2u);
            EXPECT_EQ(r.bytes[0], (Bytes{1, 2, 3}));
            // 100 s and 5 us; in the nanosecond files the 5000 is divided by 1000.
            EXPECT_EQ(r.records[0].time_us, 100000005u);
            EXPECT_FALSE(r.records[0].cut());
            EXPECT_FALSE(r.records[0].client.has_value());
            EXPECT_EQ(r.bytes[1], big);
            EXPECT_EQ(r.records[1].length, 400000u);
            // 300000 bytes kept of 400000 carried.
            EXPECT_TRUE(r.records[1].cut());
        }
    }
}

TEST(CaptureFile, PcapngInterfacesNameTheClients) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "big-endian" : "little-endian");
        // Two interfaces (clients 4 and 12), the second with nanoseconds; a
        // block of another type between them is skipped.
        const Bytes file = cat({shb(be), idb(be, "client 4"), block(be, 5, Bytes(8, 0)), idb(be, "client 12", 9),
                                epb(be, 1, 7000000000ull, {9, 9}, 2), epb(be, 0, 42, {1}, 5)});
        const Read r = read_all(file);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.records.size(), 2u);
        // The first packet names interface 1 and the second interface 0, so the client must come
        // from the packet's index, not from its place in the file. The skipped block takes no
        // index.
        EXPECT_EQ(r.records[0].client, 12u);
        // 7000000000 ns are 7000000 us; the other interface states no resolution, so its 42 stays
        // 42.
        EXPECT_EQ(r.records[0].time_us, 7000000u);
        EXPECT_EQ(r.bytes[0], (Bytes{9, 9}));
        EXPECT_EQ(r.records[1].client, 4u);
        EXPECT_EQ(r.records[1].time_us, 42u);
        EXPECT_TRUE(r.records[1].cut());
    }
    // The link type is known once the file is open, before any record.
    {
        Bytes eth = cat({shb(true), idb(true, "client 1"), epb(true, 0, 1, {1}, 1)});
        // The section block is 28 bytes and the interface block's type and length 8 more, so its
        // link type lies at 36 and 37; in big order the low byte is at 37.
        eth[shb(true).size() + 8 + 1] = 1;  // link type 1
        const std::string path = write(eth);
        // Opened directly because read_all() expects link type 147.
        capture_file::Reader r;
        ASSERT_TRUE(r.open(path));
        EXPECT_EQ(r.link_type(), 1);
        std::remove(path.c_str());
    }
    // An interface named otherwise names no client.
    const Read other = read_all(cat({shb(true), idb(true, "eth0"), epb(true, 0, 1, {1}, 1)}));
    ASSERT_EQ(other.records.size(), 1u);
    EXPECT_FALSE(other.records[0].client.has_value());
}

TEST(CaptureFile, DamagedFilesSayWhatIsWrong) {
    const Bytes head = cat({shb(true), idb(true, "client 1")});
    Bytes lengths_differ = cat({head, epb(true, 0, 1, {1, 2, 3, 4}, 4)});
    // The last byte is the low one of the trailing length: 36 (0x24) becomes 32 (0x20), while the
    // leading length still says 36.
    lengths_differ[lengths_differ.size() - 1] ^= 4;
    Bytes cut_pcap = pcap(false, false, {{{1, 2, 3, 4}, 4}});
    // One data byte goes, the record header stays: it says 4 and 3 are left.
    cut_pcap.resize(cut_pcap.size() - 1);
    Bytes kept_more = pcap(false, false, {{{1, 2, 3, 4}, 2}});
    const Bytes epb_room = [&] {
        Bytes b = cat({head, epb(true, 0, 1, {1, 2, 3, 4}, 4)});
        // The packet's kept length says 8 in a block with room for 4.
        b[head.size() + 8 + 12 + 3] = 8;
        return b;
    }();
    // Each error is the whole text. Those beginning "open: " stop the file at its header; the
    // others come from reading on after a good open.
    const struct {
        const char *what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"empty", {}, "open: too short for a capture file's header"},
        {"no magic", {1, 2, 3, 4, 5, 6}, "open: not a pcap or pcapng file"},
        {"pcap record cut", cut_pcap, "a record says 4 bytes, the file holds 3 more"},
        {"pcap record keeps more than it carried", kept_more, "a record keeps 4 bytes of a packet of 2"},
        {"pcap record header cut", cat({pcap(true, false, {}), Bytes(7, 0)}),
         "the last record's header is cut (7 of 16 bytes)"},
        {"block lengths differ", lengths_differ, "a pcapng block (type 6) whose two lengths differ"},
        {"block past the end", cat({head, Bytes{0, 0, 0, 6, 0, 0, 1, 0, 0, 0, 0, 0}}),
         "a pcapng block (type 6) of 256 bytes where 12 remain"},
        {"packet of no interface", cat({shb(true), epb(true, 0, 1, {1}, 1)}),
         "a packet of interface 0, which no block describes"},
        {"packet larger than its block", epb_room, "a pcapng packet of 8 bytes kept, 4 carried, in a block of 36"},
    };
    // EXPECT and not ASSERT, so one wrong message does not hide the cases after it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_all(c.file).error, c.error);
    }
}

}  // namespace
