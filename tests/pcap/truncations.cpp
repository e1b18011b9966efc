// Writes every truncation of every message of a capture as a capture of its
// own: each record cut after its pseudo-header at every length short of its
// own (the first 256 lengths of a longer one), as a message that short, not
// as one the capture cut.  The dissector's test reads it with tshark and
// msgdump alike: no short message may throw either off.
//   capture_truncations IN.pcap OUT.pcap
#include <pcap/pcap.h>

#include <cstdio>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: capture_truncations IN.pcap OUT.pcap\n");
        return 2;
    }
    char err[PCAP_ERRBUF_SIZE] = {0};
    pcap_t *in = pcap_open_offline(argv[1], err);
    if (in == nullptr) {
        std::fprintf(stderr, "capture_truncations: %s: %s\n", argv[1], err);
        return 1;
    }
    pcap_t *dead = pcap_open_dead(pcap_datalink(in), 262144);
    pcap_dumper_t *out = pcap_dump_open(dead, argv[2]);
    if (out == nullptr) {
        std::fprintf(stderr, "capture_truncations: %s: %s\n", argv[2], pcap_geterr(dead));
        return 1;
    }
    constexpr uint32_t kHeader = 24, kLengths = 256;
    pcap_pkthdr *h = nullptr;
    const u_char *d = nullptr;
    while (pcap_next_ex(in, &h, &d) == 1) {
        if (h->caplen < kHeader) continue;
        const uint32_t last = h->caplen - kHeader < kLengths ? h->caplen : kHeader + kLengths;
        for (uint32_t n = kHeader; n < last; ++n) {
            pcap_pkthdr cut = *h;
            cut.caplen = cut.len = n;
            pcap_dump(reinterpret_cast<u_char *>(out), &cut, d);
        }
    }
    pcap_dump_close(out);
    pcap_close(dead);
    pcap_close(in);
    return 0;
}
