// msgdump: prints a capture of the software platform's messages with the
// message decoder.  The command line and its documentation: doc.h (also the
// source of the manual page, msgdump(1)).
#include <pcap/pcap.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acl_tcam/decoder.h"
#include "cli.h"
#include "doc.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/capture.h"
#include "acl_tcam/version.h"


namespace {

namespace fmt = swplat::capture_format;
using acl::decoder::Direction;

enum class Mode { messages, summary, fields };

struct Args {
    std::optional<uint32_t> node, opcode;
    std::optional<Direction> direction;
    std::optional<int32_t> kind;
    std::map<std::array<uint32_t, 3>, int32_t> region_kinds;  // (node, instance, region)
    bool emulator_names = false;
    bool strict = false;
    Mode mode = Mode::messages;
    std::string file;
};

// ------------------------------------------------------------ command line

int usage_error(const std::string &why) { return clidoc::usage_error(msgdump_doc::kPage, why); }

// Decimal, or hex after 0x.
bool number(std::string_view text, uint32_t &out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : 99;
        if (d >= base) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > 0xffffffffu) return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// NODE:INSTANCE:REGION=KIND into the table; false when it does not parse or
// KIND is not 0 or 1.
bool region_kind(const std::string &text, std::map<std::array<uint32_t, 3>, int32_t> &kinds) {
    std::array<uint32_t, 3> key{};
    uint32_t kind = 0;
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        const char sep = i < 2 ? ':' : i == 2 ? '=' : '\0';
        const size_t end = sep == '\0' ? text.size() : text.find(sep, at);
        if (end == std::string::npos) return false;
        if (!number(std::string_view(text).substr(at, end - at), i < 3 ? key[i] : kind)) return false;
        at = end + 1;
    }
    if (kind > 1) return false;
    kinds[key] = static_cast<int32_t>(kind);
    return true;
}

// The parsed command line, or the exit status when there is nothing to read.
std::optional<int> parse_args(int argc, char **argv, Args &a) {
    CLI::App app;
    std::string node, opcode, direction, kind;
    std::vector<std::string> region_kinds;
    bool summary = false, fields = false;
    app.add_option("--node", node);
    app.add_option("--opcode", opcode);
    app.add_option("--direction", direction);
    app.add_option("--kind", kind);
    app.add_option("--region-kind", region_kinds)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--emulator-status-names", a.emulator_names);
    auto *sum = app.add_flag("--summary", summary);
    app.add_flag("--fields", fields)->excludes(sum);
    app.add_flag("--strict", a.strict);
    app.add_option("FILE", a.file)->required();
    if (const std::optional<int> code =
            clidoc::parse(app, msgdump_doc::kPage, ACL_TCAM_VERSION_STRING, argc, argv)) {
        return code;
    }

    uint32_t v = 0;
    for (const auto &[text, name, out] : {std::tuple{&node, "--node", &a.node},
                                          std::tuple{&opcode, "--opcode", &a.opcode}}) {
        if (text->empty()) continue;
        if (!number(*text, v)) return usage_error(std::string("bad number after ") + name);
        *out = v;
    }
    if (!kind.empty()) {
        if (!number(kind, v) || v > 1) return usage_error("--kind takes 0 or 1");
        a.kind = static_cast<int32_t>(v);
    }
    if (direction == "request") {
        a.direction = Direction::request;
    } else if (direction == "reply") {
        a.direction = Direction::reply;
    } else if (!direction.empty()) {
        return usage_error("--direction takes request or reply");
    }
    for (const std::string &r : region_kinds) {
        if (!region_kind(r, a.region_kinds)) {
            return usage_error("--region-kind takes NODE:INSTANCE:REGION=KIND, KIND 0 or 1");
        }
    }
    a.mode = summary ? Mode::summary : fields ? Mode::fields : Mode::messages;
    return std::nullopt;
}

// --------------------------------------------------------------- the file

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
    std::optional<size_t> entries;
    std::map<std::string, size_t> statuses;
    size_t timed = 0;
    double total_us = 0, min_us = 0, max_us = 0;
};

double micros(const timeval &t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); }

void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int run(const Args &a) {
    char err[PCAP_ERRBUF_SIZE] = {0};
    pcap_t *p = pcap_open_offline(a.file.c_str(), err);
    if (p == nullptr) {
        std::fprintf(stderr, "msgdump: %s: not a readable capture: %s\n", a.file.c_str(), err);
        return 1;
    }
    if (pcap_datalink(p) != swplat::kCaptureLinkType) {
        std::fprintf(stderr, "msgdump: %s: link type %d, not the message capture's %d\n",
                     a.file.c_str(), pcap_datalink(p), swplat::kCaptureLinkType);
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
    if (a.emulator_names) options.status_name = emu::status_name;
    // The text is written as it is made, and only when it is shown.
    options.text = a.mode == Mode::messages;
    if (options.text) options.sink = write_out;
    acl::decoder::Session session(options);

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
            std::fflush(stdout);
            std::fprintf(stderr, "msgdump: %s: damaged after record %zu: %s\n", a.file.c_str(),
                         index, pcap_geterr(p));
            rc = 1;
            break;
        }
        ++index;
        Record r{};
        if (const auto why = parse_record(data, hdr->caplen, r)) {
            std::fflush(stdout);
            std::fprintf(stderr, "msgdump: %s: record %zu: %s\n", a.file.c_str(), index, why->c_str());
            rc = 1;
            break;
        }
        if (!start) start = hdr->ts;
        if ((a.node && *a.node != r.node) || (a.opcode && *a.opcode != r.opcode) ||
            (a.direction && *a.direction != r.direction)) {
            continue;
        }
        ++shown;
        // What the decoder finds wrong with a cut message may be the cut.
        const bool was_cut = hdr->caplen < hdr->len;
        if (a.mode == Mode::messages) {
            std::printf("#%zu %.6fs %s node 0x%" PRIx32 " sap %" PRIu32 " token %" PRIu32, index,
                        (micros(hdr->ts) - micros(*start)) / 1e6,
                        r.direction == Direction::request ? "request" : "reply", r.node, r.sap,
                        r.token);
            if (r.segment != 0) std::printf(" segmented");
            if ((r.flags & fmt::kFlagRefused) != 0) std::printf(" (refused by the service)");
            std::printf("\n");
            if (was_cut) {
                std::printf("!! the capture keeps %" PRIu32 " of the packet's %" PRIu32 " bytes\n",
                            hdr->caplen, hdr->len);
            }
        }

        acl::decoder::Message m;
        m.opcode = r.opcode;
        m.direction = r.direction;
        m.bytes = std::span<const uint8_t>(data + fmt::kHeaderLen, hdr->caplen - fmt::kHeaderLen);
        m.has_payload = (r.flags & fmt::kFlagNoPayload) == 0;
        m.node = r.node;
        m.record = index;
        const acl::decoder::Result res = session.decode(m);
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
        if (res.entries) fam.entries = fam.entries.value_or(0) + *res.entries;
        if (r.direction == Direction::request) {
            ++fam.requests;
            if (r.token != 0) sent_at[r.token] = hdr->ts;
        } else {
            ++fam.replies;
            fam.statuses[res.status ? acl::decoder::status_text(*res.status, options.status_name)
                                    : "no status word"]++;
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
        if (a.mode == Mode::messages) {
            std::printf("\n");
        } else if (a.mode == Mode::fields) {
            std::printf("%zu\t%s\t0x%08" PRIx32 "\t%" PRIu32 "\t%" PRIu32 "\t", index,
                        r.direction == Direction::request ? "request" : "reply", r.node, r.sap,
                        r.opcode);
            if (res.status) std::printf("0x%08" PRIx32, *res.status);
            std::printf("\t");
            if (res.entries) std::printf("%zu", *res.entries);
            std::printf("\n");
        }
    }
    pcap_close(p);

    const auto pending = session.pending();
    if (a.mode == Mode::summary) {
        std::printf("%zu records, %zu shown, %zu malformed messages", index, shown, malformed);
        if (cut != 0) std::printf(", %zu cut by the capture", cut);
        if (!pending.empty()) std::printf(", %zu requests never completed", pending.size());
        std::printf("\n");
        for (const auto &[name, f] : families) {
            std::printf("%s: %zu requests, %zu replies", name.c_str(), f.requests, f.replies);
            if (f.entries) std::printf(", %zu entries", *f.entries);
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
    if (a.mode != Mode::fields) {
        for (const auto &pr : pending) std::fputs(acl::decoder::Session::pending_text(pr).c_str(), stdout);
    }
    std::fflush(stdout);
    if (rc == 0 && a.strict && (malformed != 0 || !pending.empty())) rc = 3;
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    Args a;
    if (const auto rc = parse_args(argc, argv, a)) return *rc;
    static char out_buffer[1 << 16];
    if (isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    return run(a);
}
