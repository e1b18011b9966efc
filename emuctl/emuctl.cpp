// acl-tcam-emuctl: looks at and steers the chassis of a running
// acl-tcam-emud over its socket.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "acl_tcam.h"
#include "acl_tcam/decoder.h"
#include "emud/control.h"

namespace {

using emud::Bytes;

// A JSON string: the text with quotes, backslashes and control characters escaped.
std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (const char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string hex(const Bytes &b) {
    std::string out;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        out += buf;
    }
    return out;
}

std::string faults_text(const emud::FaultState &f) {
    std::string s;
    auto add = [&](const std::string &t) { s += (s.empty() ? "" : ", ") + t; };
    if (f.refuse_err != 0) {
        add("refuse " + std::to_string(f.refuse_err) +
            (f.refuse_count != 0 ? " x" + std::to_string(f.refuse_count) : std::string()));
    }
    if (f.silent) add("silent");
    if (f.late_ms != 0) add("late " + std::to_string(f.late_ms) + " ms");
    if (f.nth != 0) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "nth %u status 0x%x", f.nth, f.nth_status);
        add(buf);
    }
    return s.empty() ? "none" : s;
}

void print_show(const emud::ShowReply &s, bool json) {
    if (json) {
        std::printf("{\"chassis\":%s,\"clients\":%u,\"linecards\":[", json_string(s.chassis).c_str(), s.clients);
        for (size_t i = 0; i < s.linecards.size(); ++i) {
            const auto &l = s.linecards[i];
            const auto &f = l.faults;
            std::printf("%s{\"node\":%u,\"slot\":%u,\"card_id\":%u,\"faults\":{\"refuse\":%u,\"refuse_count\":%u,"
                        "\"silent\":%s,\"late_ms\":%u,\"nth\":%u,\"nth_status\":%u},\"regions\":[",
                        i ? "," : "", l.node, l.slot, l.card_id, f.refuse_err, f.refuse_count,
                        f.silent ? "true" : "false", f.late_ms, f.nth, f.nth_status);
            for (size_t k = 0; k < l.regions.size(); ++k) {
                const auto &g = l.regions[k];
                std::printf("%s{\"instance\":%u,\"region\":%u,\"kind\":%u,\"entries\":%u,\"capacity\":%u}",
                            k ? "," : "", g.instance, g.region, g.kind, g.entries, g.capacity);
            }
            std::printf("]}");
        }
        std::printf("]}\n");
        return;
    }
    std::printf("chassis %s: %zu linecards, %u clients connected\n", s.chassis.empty() ? "(unnamed)" : s.chassis.c_str(),
                s.linecards.size(), s.clients);
    for (const auto &l : s.linecards) {
        std::printf("linecard node 0x%x slot %u card 0x%x  faults: %s\n", l.node, l.slot, l.card_id,
                    faults_text(l.faults).c_str());
        for (const auto &g : l.regions) {
            std::printf("  instance %u region %3u: %u %s (capacity %u, entry kind %u)\n", g.instance, g.region,
                        g.entries, g.entries == 1 ? "entry" : "entries", g.capacity, g.kind);
        }
    }
}

// The records as the message decoder reads them: carried, like a program
// request does, behind a header (gen-6 records behind the gen-6 header).
std::string decoded(const std::vector<emud::DumpRecord> &records, uint8_t kind, bool gen6) {
    Bytes body;
    size_t n = 0;
    for (const auto &r : records) {
        if (r.gen6 != gen6) continue;
        body.insert(body.end(), r.bytes.begin(), r.bytes.end());
        ++n;
    }
    if (n == 0) return {};
    // Sequence number, segment 1, the total size (filled in below), the final
    // segment, instance, region, flags, the gen-6 word, a reserved word, the
    // number of entries, interface and VSAN.
    Bytes msg;
    emud::ByteWriter w(msg);
    w.u32(0).u32(1).u32(0).u32(1).u8(0).u8(0);
    w.u32(gen6 ? ACL_TCAM_GEN6_REQD_FLAG : 0);
    if (gen6) w.u32(0);
    w.u32(0).u32(static_cast<uint32_t>(n)).u32(0).u32(0);
    // The total size, at offset 8: the header and the records.
    const auto total = static_cast<uint32_t>(msg.size() + body.size());
    for (size_t i = 0; i < 4; ++i) msg[8 + i] = static_cast<uint8_t>(total >> (24 - 8 * i));
    w.bytes(body);
    acl::decoder::Message m;
    m.opcode = ACL_TCAM_OPC_PROGRAM_ENTRIES;
    m.bytes = msg;
    acl::decoder::Options o;
    o.entry_kind = kind;
    const std::string text = acl::decoder::decode(m, o).text;
    // The records, without the header the decoder was handed.
    const auto at = text.find("entry kind");
    return at == std::string::npos ? text : text.substr(text.rfind('\n', at) + 1);
}

// A slice (a first record other than 0, or fewer records than the region
// holds) says where it is in the region.
void print_dump(const emud::DumpReply &d, uint32_t node, unsigned instance, unsigned region, uint32_t first,
                bool json) {
    const bool slice = first != 0 || d.records.size() != d.total;
    if (json) {
        std::printf("{\"node\":%u,\"instance\":%u,\"region\":%u,\"kind\":%u,\"capacity\":%u,", node, instance,
                    region, d.kind, d.capacity);
        if (slice) std::printf("\"first\":%u,\"total\":%u,", first, d.total);
        std::printf("\"records\":[");
        for (size_t i = 0; i < d.records.size(); ++i) {
            std::printf("%s{\"gen6\":%s,\"bytes\":\"%s\"}", i ? "," : "", d.records[i].gen6 ? "true" : "false",
                        hex(d.records[i].bytes).c_str());
        }
        std::printf("]}\n");
        return;
    }
    std::printf("node 0x%x instance %u region %u: %zu %s", node, instance, region, d.records.size(),
                d.records.size() == 1 ? "record" : "records");
    if (slice) std::printf(" from index %u of %u", first, d.total);
    std::printf(" (capacity %u, entry kind %u)\n", d.capacity, d.kind);
    std::fputs(decoded(d.records, d.kind, false).c_str(), stdout);
    std::fputs(decoded(d.records, d.kind, true).c_str(), stdout);
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Looks at and steers the emulated chassis of a running acl-tcam-emud.", "acl-tcam-emuctl"};
    app.set_version_flag("--version", "acl-tcam-emuctl " ACL_TCAM_VERSION_STRING);
    std::string socket_path = emud::default_socket_path();
    bool json = false;
    app.add_option("--socket", socket_path, "the daemon's socket")->capture_default_str();
    app.add_flag("--json", json, "answer in JSON, for scripts");
    app.require_subcommand(1);

    auto *show = app.add_subcommand("show", "linecards, their faults, regions and entry counts");
    uint32_t node = 0;
    unsigned instance = 0, region = 0;
    auto *dump = app.add_subcommand("dump", "the records of one region, decoded");
    dump->add_option("NODE", node, "linecard node (0x102 is slot 0)")->required();
    dump->add_option("INSTANCE", instance, "TCAM instance")->required()->check(CLI::Range(0, 1));
    dump->add_option("REGION", region, "region")->required()->check(CLI::Range(0, 255));
    uint32_t first = 0, dump_count = 0;
    dump->add_option("--first", first, "index of the first record to show (default 0)");
    dump->add_option("--count", dump_count, "the most records to show (default all from the first)");

    auto *fault = app.add_subcommand("fault", "inject a fault at a node, or clear its faults");
    fault->add_option("NODE", node, "node")->required();
    fault->require_subcommand(1);
    uint32_t err = 111, count = 0, ms = 0, nth = 0, status = 0;
    auto *refuse = fault->add_subcommand("refuse", "refuse sends with an error number");
    refuse->add_option("ERRNO", err, "error number (default 111)")->check(CLI::Range(1, 4095));
    refuse->add_option("COUNT", count, "how many sends (default every one)");
    auto *silent = fault->add_subcommand("silent", "take requests and never reply");
    auto *late = fault->add_subcommand("late", "answer after a delay");
    late->add_option("MS", ms, "milliseconds")->required();
    auto *nthc = fault->add_subcommand("nth", "answer the Nth request from now with a status");
    nthc->add_option("N", nth, "which request (1 = the next)")->required()->check(CLI::Range(1u, 0xffffffffu));
    nthc->add_option("STATUS", status, "status word")->required();
    auto *clear = fault->add_subcommand("clear", "clear the node's faults");

    auto *reset = app.add_subcommand("reset", "empty every linecard and clear every fault");
    auto *reload = app.add_subcommand("reload", "reload a linecard: tables emptied, requests in flight unanswered");
    reload->add_option("NODE", node, "linecard node")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    emud::ControlClient cc;
    if (!cc.connect(socket_path)) {
        std::fprintf(stderr, "acl-tcam-emuctl: %s\n", cc.error().c_str());
        return 1;
    }
    bool ok = true;
    if (show->parsed()) {
        const auto s = cc.show();
        if (s) print_show(*s, json);
        ok = s.has_value();
    } else if (dump->parsed()) {
        const auto d = cc.dump(node, static_cast<uint8_t>(instance), static_cast<uint8_t>(region), first, dump_count);
        if (d) print_dump(*d, node, instance, region, first, json);
        ok = d.has_value();
    } else if (fault->parsed()) {
        emud::FaultRequest f;
        f.node = node;
        if (refuse->parsed()) {
            f.kind = emud::FaultKind::refuse;
            f.a = err;
            f.b = count;
        } else if (silent->parsed()) {
            f.kind = emud::FaultKind::silent;
        } else if (late->parsed()) {
            f.kind = emud::FaultKind::late;
            f.a = ms;
        } else if (nthc->parsed()) {
            f.kind = emud::FaultKind::nth;
            f.a = nth;
            f.b = status;
        } else if (clear->parsed()) {
            f.kind = emud::FaultKind::clear;
        }
        ok = cc.fault(f);
    } else if (reset->parsed()) {
        ok = cc.reset();
    } else if (reload->parsed()) {
        ok = cc.reload(node);
    }
    if (!ok) {
        std::fprintf(stderr, "acl-tcam-emuctl: %s\n", cc.error().c_str());
        return 1;
    }
    if (json && !show->parsed() && !dump->parsed()) std::printf("{\"ok\":true}\n");
    return 0;
}
