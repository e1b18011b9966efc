// pcap writer of the software platform's message capture (libpcap's dumper).
#include <pcap/pcap.h>
#include <sys/time.h>

#include <atomic>
#include <vector>

#include "acl_tcam/capture.h"
#include "acl_tcam/swplat.h"

namespace swplat {
namespace {

// Written by the observer, whose calls the platform serialises; start and
// stop hand it over through set_observer, which waits for a call in progress.
struct Capture {
    pcap_t *pcap = nullptr;
    pcap_dumper_t *dumper = nullptr;
    // Atomic because capture_count reads it from other threads while the observer writes.
    std::atomic<size_t> count{0};
    std::vector<uint8_t> packet;
};

// Allocated once and never freed, so no static destructor can remove it under a late send.
Capture &capture() {
    static Capture *c = new Capture();
    return *c;
}

void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// Big-endian: put16 keeps the low 16 bits, so 0x01020304 goes out as 0x0102, then 0x0304.
void put32(uint8_t *p, uint32_t v) {
    put16(p, v >> 16);
    put16(p + 2, v);
}

void write_packet(const Carried &m) {
    namespace f = capture_format;
    Capture &c = capture();
    if (c.dumper == nullptr) return;
    // Drops the previous packet and zeroes the header, while the vector keeps its memory for the
    // next one.
    c.packet.assign(f::kHeaderLen, 0);
    c.packet[f::kVersionAt] = f::kVersion;
    c.packet[f::kDirectionAt] = m.reply ? 1 : 0;
    uint32_t flags = 0;
    if (!m.has_payload) flags |= f::kFlagNoPayload;
    if (m.refused) flags |= f::kFlagRefused;
    put16(&c.packet[f::kFlagsAt], flags);
    put32(&c.packet[f::kNodeAt], m.node);
    put32(&c.packet[f::kSapAt], m.sap);
    put32(&c.packet[f::kOpcodeAt], m.opcode);
    put32(&c.packet[f::kTokenAt], m.token);
    put32(&c.packet[f::kSegmentAt], m.segmented);
    c.packet.insert(c.packet.end(), m.payload.begin(), m.payload.end());

    pcap_pkthdr hdr{};
    gettimeofday(&hdr.ts, nullptr);
    hdr.len = static_cast<bpf_u_int32>(c.packet.size());
    // A 300000-byte payload gives len 300024 but caplen 262144, which tells readers the packet was
    // cut.
    hdr.caplen = hdr.len < kCaptureSnapLen ? hdr.len : kCaptureSnapLen;
    pcap_dump(reinterpret_cast<u_char *>(c.dumper), &hdr, c.packet.data());
    ++c.count;
}

}  // namespace

bool capture_start(const std::string &path, std::string *error) {
    capture_stop();
    Capture &c = capture();
    c.pcap = pcap_open_dead(kCaptureLinkType, static_cast<int>(kCaptureSnapLen));
    if (c.pcap == nullptr) {
        if (error != nullptr) *error = "cannot open a pcap writer";
        return false;
    }
    c.dumper = pcap_dump_open(c.pcap, path.c_str());
    if (c.dumper == nullptr) {
        // The error text lives in the pcap handle, so it is copied before pcap_close.
        if (error != nullptr) *error = pcap_geterr(c.pcap);
        pcap_close(c.pcap);
        c.pcap = nullptr;
        return false;
    }
    // Zeroed before the observer is set, or packets written at once would drop out of the count.
    c.count.store(0);
    set_observer(write_packet);
    return true;
}

void capture_stop() {
    Capture &c = capture();
    if (c.dumper == nullptr) return;
    // Must come before the closes: it waits for a write in progress, after which no write_packet
    // call can use the dumper.
    set_observer(nullptr);
    pcap_dump_close(c.dumper);
    pcap_close(c.pcap);
    c.dumper = nullptr;
    c.pcap = nullptr;
}

// Keeps its value after capture_stop; the next successful start zeroes it.
size_t capture_count() { return capture().count.load(); }

}  // namespace swplat
