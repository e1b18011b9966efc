// msgdump: prints a capture of the software platform's messages with the
// message decoder.
//
//   msgdump [--node N] [--opcode N] [--direction request|reply] [--kind K]
//           [--region-kind NODE:INSTANCE:REGION=K ...] [--summary] FILE
//
// Numbers may be decimal or 0x-prefixed hex.  --kind reads every entry as
// kind K; --region-kind (repeatable) names the kind of one region, as the
// linecard knows it, for the requests to that node, instance and region; the
// kind of any other region is inferred from the entry sizes.  --summary prints, per request
// family, the number of requests and replies, the reply statuses and the time
// between each request and its reply instead of the messages.  A message the
// capture cut at its snap length is counted as cut, not as malformed.
//
// Exit status: 0 when the file was read to its end, 1 when it is not a
// capture of this platform or is damaged (with a message on standard error),
// 2 for a usage error.
#include <pcap/pcap.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "acl_decoder/decoder.h"
#include "swplat/capture.h"

namespace {

namespace fmt = swplat::capture_format;
using acl::decoder::Direction;

struct Args {
    std::optional<uint32_t> node, opcode;
    std::optional<Direction> direction;
    std::optional<int32_t> kind;
    std::map<std::array<uint32_t, 3>, int32_t> region_kinds;  // (node, instance, region)
    bool summary = false;
    const char *file = nullptr;
};

int usage(const char *why) {
    std::fprintf(stderr,
                 "msgdump: %s\n"
                 "usage: msgdump [--node N] [--opcode N] [--direction request|reply] [--kind K] "
                 "[--region-kind NODE:INSTANCE:REGION=K ...] [--summary] FILE\n",
                 why);
    return 2;
}

bool number(const char *text, uint32_t &out) {
    errno = 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v > 0xffffffffUL) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// NODE:INSTANCE:REGION=KIND into the table.
bool region_kind(const std::string &text, std::map<std::array<uint32_t, 3>, int32_t> &kinds) {
    std::array<uint32_t, 3> key{};
    uint32_t kind = 0;
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        const char sep = i < 2 ? ':' : i == 2 ? '=' : '\0';
        const size_t end = sep == '\0' ? text.size() : text.find(sep, at);
        if (end == std::string::npos) return false;
        if (!number(text.substr(at, end - at).c_str(), i < 3 ? key[i] : kind)) return false;
        at = end + 1;
    }
    kinds[key] = static_cast<int32_t>(kind);
    return true;
}

std::optional<int> parse_args(int argc, char **argv, Args &a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool takes_value =
            arg == "--node" || arg == "--opcode" || arg == "--direction" || arg == "--kind" ||
            arg == "--region-kind";
        if (takes_value && i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        uint32_t v = 0;
        if (arg == "--summary") {
            a.summary = true;
        } else if (arg == "--direction") {
            const std::string d = argv[++i];
            if (d == "request") a.direction = Direction::request;
            else if (d == "reply") a.direction = Direction::reply;
            else return usage("--direction takes request or reply");
        } else if (arg == "--region-kind") {
            if (!region_kind(argv[++i], a.region_kinds)) {
                return usage("--region-kind takes NODE:INSTANCE:REGION=KIND");
            }
        } else if (takes_value) {
            if (!number(argv[++i], v)) return usage(("bad number after " + arg).c_str());
            if (arg == "--node") a.node = v;
            else if (arg == "--opcode") a.opcode = v;
            else a.kind = static_cast<int32_t>(v);
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (a.file != nullptr) {
            return usage("one capture file only");
        } else {
            a.file = argv[i];
        }
    }
    if (a.file == nullptr) return usage("no capture file");
    return std::nullopt;
}

// One packet's pseudo-header.
struct Record {
    Direction direction;
    uint16_t flags;
    uint32_t node, sap, opcode, token, segment;
};

uint32_t be(const u_char *p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Reads the pseudo-header of a packet of caplen bytes; a reason on failure.
std::optional<std::string> parse_record(const u_char *data, uint32_t caplen, Record &r) {
    if (caplen < fmt::kHeaderLen) {
        return "record of " + std::to_string(caplen) + " bytes is shorter than the " +
               std::to_string(fmt::kHeaderLen) + "-byte pseudo-header";
    }
    if (data[fmt::kVersionAt] != fmt::kVersion) {
        return "pseudo-header version " + std::to_string(data[fmt::kVersionAt]) + " (expected " +
               std::to_string(fmt::kVersion) + ")";
    }
    const uint8_t dir = data[fmt::kDirectionAt];
    if (dir > 1) return "direction " + std::to_string(dir) + " (expected 0 or 1)";
    r.direction = dir == 0 ? Direction::request : Direction::reply;
    r.flags = static_cast<uint16_t>(be(data + fmt::kFlagsAt, 2));
    r.node = be(data + fmt::kNodeAt, 4);
    r.sap = be(data + fmt::kSapAt, 4);
    r.opcode = be(data + fmt::kOpcodeAt, 4);
    r.token = be(data + fmt::kTokenAt, 4);
    r.segment = be(data + fmt::kSegmentAt, 4);
    return std::nullopt;
}

struct Family {
    size_t requests = 0, replies = 0, malformed = 0, cut = 0;
    std::map<std::string, size_t> statuses;
    size_t timed = 0;
    double total_us = 0, min_us = 0, max_us = 0;
};

double micros(const timeval &t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); }

int run(const Args &a) {
    char err[PCAP_ERRBUF_SIZE] = {0};
    pcap_t *p = pcap_open_offline(a.file, err);
    if (p == nullptr) {
        std::fprintf(stderr, "msgdump: %s: not a readable capture: %s\n", a.file, err);
        return 1;
    }
    if (pcap_datalink(p) != swplat::kCaptureLinkType) {
        std::fprintf(stderr, "msgdump: %s: link type %d, not the message capture's %d\n", a.file,
                     pcap_datalink(p), swplat::kCaptureLinkType);
        pcap_close(p);
        return 1;
    }

    acl::decoder::Options options;
    options.entry_kind = a.kind;
    if (!a.region_kinds.empty()) {
        options.region_kind = [&a](uint32_t node, uint32_t instance, uint32_t region) {
            const auto it = a.region_kinds.find({node, instance, region});
            return it == a.region_kinds.end() ? std::nullopt : std::optional<int32_t>(it->second);
        };
    }
    std::map<std::string, Family> families;
    std::map<uint32_t, timeval> sent_at;  // token -> time of the request
    size_t index = 0, shown = 0, malformed = 0, cut = 0;
    std::optional<timeval> start;
    int rc = 0;
    for (;;) {
        pcap_pkthdr *hdr = nullptr;
        const u_char *data = nullptr;
        const int got = pcap_next_ex(p, &hdr, &data);
        if (got == -2) break;  // end of file
        if (got != 1) {
            std::fprintf(stderr, "msgdump: %s: damaged after record %zu: %s\n", a.file, index,
                         pcap_geterr(p));
            rc = 1;
            break;
        }
        ++index;
        Record r{};
        if (const auto why = parse_record(data, hdr->caplen, r)) {
            std::fprintf(stderr, "msgdump: %s: record %zu: %s\n", a.file, index, why->c_str());
            rc = 1;
            break;
        }
        if (!start) start = hdr->ts;
        if ((a.node && *a.node != r.node) || (a.opcode && *a.opcode != r.opcode) ||
            (a.direction && *a.direction != r.direction)) {
            continue;
        }
        ++shown;

        acl::decoder::Message m;
        m.opcode = r.opcode;
        m.direction = r.direction;
        m.bytes = std::span<const uint8_t>(data + fmt::kHeaderLen, hdr->caplen - fmt::kHeaderLen);
        m.has_payload = (r.flags & fmt::kFlagNoPayload) == 0;
        m.node = r.node;
        const acl::decoder::Result res = acl::decoder::decode(m, options);
        // What the decoder finds wrong with a cut message may be the cut.
        const bool was_cut = hdr->caplen < hdr->len;
        if (was_cut) ++cut;
        else if (res.malformed) ++malformed;

        const char *name = acl::decoder::request_name(r.opcode);
        char unknown[32];
        if (name == nullptr) {
            std::snprintf(unknown, sizeof unknown, "opcode %" PRIu32, r.opcode);
            name = unknown;
        }
        Family &fam = families[name];
        if (was_cut) ++fam.cut;
        else if (res.malformed) ++fam.malformed;
        if (r.direction == Direction::request) {
            ++fam.requests;
            if (r.token != 0) sent_at[r.token] = hdr->ts;
        } else {
            ++fam.replies;
            fam.statuses[res.status ? acl::decoder::status_text(*res.status) : "no status"]++;
            const auto it = sent_at.find(r.token);
            if (r.token != 0 && it != sent_at.end()) {
                const double us = micros(hdr->ts) - micros(it->second);
                fam.min_us = fam.timed == 0 || us < fam.min_us ? us : fam.min_us;
                fam.max_us = fam.timed == 0 || us > fam.max_us ? us : fam.max_us;
                fam.total_us += us;
                ++fam.timed;
                sent_at.erase(it);
            }
        }
        if (a.summary) continue;

        std::printf("#%zu %.6fs %s node 0x%" PRIx32 " sap %" PRIu32 " token %" PRIu32, index,
                    (micros(hdr->ts) - micros(*start)) / 1e6,
                    r.direction == Direction::request ? "request" : "reply", r.node, r.sap, r.token);
        if (r.segment != 0) std::printf(" segmented");
        if ((r.flags & fmt::kFlagRefused) != 0) std::printf(" (refused by the service)");
        std::printf("\n");
        if (was_cut) {
            std::printf("!! the capture keeps %" PRIu32 " of the packet's %" PRIu32 " bytes\n",
                        hdr->caplen, hdr->len);
        }
        std::fputs(res.text.c_str(), stdout);
        std::printf("\n");
    }
    pcap_close(p);

    if (a.summary) {
        std::printf("%zu records, %zu shown, %zu malformed messages", index, shown, malformed);
        if (cut != 0) std::printf(", %zu cut by the capture", cut);
        std::printf("\n");
        for (const auto &[name, f] : families) {
            std::printf("%s: %zu requests, %zu replies", name.c_str(), f.requests, f.replies);
            if (f.malformed != 0) std::printf(", %zu malformed", f.malformed);
            if (f.cut != 0) std::printf(", %zu cut by the capture", f.cut);
            std::printf("\n");
            for (const auto &[st, n] : f.statuses) std::printf("  status %s: %zu\n", st.c_str(), n);
            if (f.timed != 0) {
                std::printf("  request to reply: %zu timed, min %.0f us, mean %.0f us, max %.0f us\n",
                            f.timed, f.min_us, f.total_us / double(f.timed), f.max_us);
            }
        }
    }
    std::fflush(stdout);
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    Args a;
    if (const auto rc = parse_args(argc, argv, a)) return *rc;
    return run(a);
}
