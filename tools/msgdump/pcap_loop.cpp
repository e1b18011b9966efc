// The floor msgdump's speed is measured against: a plain libpcap loop that
// reads every record of a capture and touches every byte of it (a sum that
// is printed, so that no byte goes unread).
//   msgdump_pcap_loop FILE
#include <pcap/pcap.h>

#include <cinttypes>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: msgdump_pcap_loop FILE\n");
        return 2;
    }
    char err[PCAP_ERRBUF_SIZE] = {0};
    pcap_t *p = pcap_open_offline(argv[1], err);
    if (p == nullptr) {
        std::fprintf(stderr, "msgdump_pcap_loop: %s: %s\n", argv[1], err);
        return 1;
    }
    uint64_t records = 0, bytes = 0, sum = 0;
    pcap_pkthdr *hdr = nullptr;
    const u_char *data = nullptr;
    while (pcap_next_ex(p, &hdr, &data) == 1) {
        ++records;
        bytes += hdr->caplen;
        for (uint32_t i = 0; i < hdr->caplen; ++i) sum += data[i];
    }
    pcap_close(p);
    std::printf("%" PRIu64 " records, %" PRIu64 " bytes, byte sum %" PRIu64 "\n", records, bytes, sum);
    return 0;
}
