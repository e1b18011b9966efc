// What the capture and msgdump tests share: temporary files, captures read
// and written straight through libpcap, pseudo-headers, and msgdump run as a
// program.
#pragma once

#include <pcap/pcap.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform_fixture.h"
#include "acl_tcam/capture.h"

namespace {

std::string temp_path(const char *name) {
    return ::testing::TempDir() + "capture_test_" + std::to_string(getpid()) + "_" + name;
}

struct Packet {
    swplat::Bytes bytes;
    uint32_t len;
};

// Every packet of a capture file, and its link type.
std::vector<Packet> read_capture(const std::string &path, int &link) {
    char err[PCAP_ERRBUF_SIZE];
    pcap_t *p = pcap_open_offline(path.c_str(), err);
    EXPECT_NE(p, nullptr) << err;
    std::vector<Packet> out;
    if (p == nullptr) return out;
    link = pcap_datalink(p);
    pcap_pkthdr *h;
    const u_char *d;
    while (pcap_next_ex(p, &h, &d) == 1) out.push_back({swplat::Bytes(d, d + h->caplen), h->len});
    pcap_close(p);
    return out;
}

swplat::Bytes pseudo(uint8_t dir, uint16_t flags, uint32_t node, uint32_t sap, uint32_t opcode,
                     uint32_t token, uint32_t segment) {
    return cat({swplat::Bytes{1, dir, static_cast<uint8_t>(flags >> 8), static_cast<uint8_t>(flags)},
                be32(node), be32(sap), be32(opcode), be32(token), be32(segment)});
}

// msgdump with args (a shell's words), run in folder dir when given.
ToolRun msgdump_in(const std::string &dir, const std::string &args) {
    const std::string out = temp_path("out"), err = temp_path("err");
    const std::string cmd = (dir.empty() ? "" : "cd '" + dir + "' && ") + std::string(MSGDUMP_PATH) +
                            " " + args + " >" + out + " 2>" + err;
    const int rc = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(out), read_file(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

ToolRun msgdump(const std::string &args) { return msgdump_in("", args); }

// Writes a capture with the given link type and packets straight through
// libpcap, for files the platform would not write.  With keep_last, the
// file keeps only that many bytes of the last packet, as a snap length would.
void write_raw(const std::string &path, int link, const std::vector<swplat::Bytes> &packets,
               size_t keep_last = 0) {
    pcap_t *p = pcap_open_dead(link, static_cast<int>(swplat::kCaptureSnapLen));
    pcap_dumper_t *d = pcap_dump_open(p, path.c_str());
    ASSERT_NE(d, nullptr);
    for (const auto &b : packets) {
        pcap_pkthdr h{};
        h.len = static_cast<bpf_u_int32>(b.size());
        h.caplen = h.len;
        if (keep_last != 0 && &b == &packets.back()) h.caplen = static_cast<bpf_u_int32>(keep_last);
        pcap_dump(reinterpret_cast<u_char *>(d), &h, b.data());
    }
    pcap_dump_close(d);
    pcap_close(p);
}

}  // namespace
