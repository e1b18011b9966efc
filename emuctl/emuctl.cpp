// acl-tcam-emuctl: looks at and steers the chassis of a running
// acl-tcam-emud over its socket.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "acl_tcam.h"
#include "acl_tcam/decoder.h"
#include "acl_tcam/version.h"
#include "cli.h"
#include "text.h"
#include "emud/control.h"
#include "emuctl_doc.h"

namespace {

using emud::Bytes;

using clidoc::json_string;

// Two lowercase digits a byte with nothing between them: the bytes 0a ff give "0aff". The buffer
// needs three characters, the two digits and the closing NUL.
std::string hex(const Bytes &b) {
    std::string out;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        out += buf;
    }
    return out;
}

// An error number in words: "ECONNREFUSED: Connection refused".
std::string errno_words(uint32_t err) {
    // Numbers from 4096 up skip the name lookup and get the text of strerror alone. The lookup
    // gives null for a number without a name, which ends the same way.
    const char *name = err < 4096 ? strerrorname_np(static_cast<int>(err)) : nullptr;
    const std::string text = std::strerror(static_cast<int>(err));
    return name != nullptr ? std::string(name) + ": " + text : text;
}

// A status word and its meaning as the client library and the linecard
// service name it: "0x4c430001 (linecard status 0x4c430001: table full)".
std::string status_words(emud::ControlClient &cc, uint32_t status) {
    // The name is fetched first and kept in this local, because the callback below hands out a
    // pointer into it that has to stay valid while status_text runs. The callback ignores its
    // argument, as the name is already that of `status`; a missing or empty name becomes null.
    const std::optional<std::string> name = cc.status_name(status);
    return acl::decoder::status_text(status, [&](uint32_t) -> const char * {
        return name && !name->empty() ? name->c_str() : nullptr;
    });
}

// Active faults are joined with commas and "none" stands for an empty list. A refusal with error
// 111 and count 3 on a card that is also 50 ms late reads "refuse 111 (ECONNREFUSED: Connection
// refused) x3, late 50 ms". A count of 0 leaves out the "x" part.
std::string faults_text(emud::ControlClient &cc, const emud::FaultState &f) {
    std::string s;
    auto add = [&](const std::string &t) { s += (s.empty() ? "" : ", ") + t; };
    if (f.refuse_err != 0) {
        add("refuse " + std::to_string(f.refuse_err) + " (" + errno_words(f.refuse_err) + ")" +
            (f.refuse_count != 0 ? " x" + std::to_string(f.refuse_count) : std::string()));
    }
    if (f.silent) add("silent");
    if (f.late_ms != 0) add("late " + std::to_string(f.late_ms) + " ms");
    if (f.nth != 0) add("nth " + std::to_string(f.nth) + " status " + status_words(cc, f.nth_status));
    return s.empty() ? "none" : s;
}

void print_show(emud::ControlClient &cc, const emud::ShowReply &s, bool json) {
    if (json) {
        // The JSON is written by hand on one line: json_string adds the quotes itself, so its
        // values go in as a bare %s, and each list puts its comma before every element but the
        // first.
        std::printf("{\"chassis\":%s,\"clients\":%u,\"linecards\":[", json_string(s.chassis).c_str(), s.clients);
        for (size_t i = 0; i < s.linecards.size(); ++i) {
            const auto &l = s.linecards[i];
            const auto &f = l.faults;
            const char *err_name = f.refuse_err != 0 ? strerrorname_np(static_cast<int>(f.refuse_err)) : nullptr;
            // Every fault key is printed whether or not the fault is set, with empty text where
            // there is nothing to name, so a reader can rely on the keys. The strings made by
            // json_string live until the end of this statement, which keeps their c_str() pointers
            // valid for the call.
            std::printf("%s{\"node\":%u,\"slot\":%u,\"card_id\":%u,\"faults\":{\"refuse\":%u,\"refuse_name\":%s,"
                        "\"refuse_text\":%s,\"refuse_count\":%u,\"silent\":%s,\"late_ms\":%u,\"nth\":%u,"
                        "\"nth_status\":%u,\"nth_status_text\":%s},\"regions\":[",
                        i ? "," : "", l.node, l.slot, l.card_id, f.refuse_err,
                        json_string(err_name != nullptr ? err_name : "").c_str(),
                        json_string(f.refuse_err != 0 ? std::strerror(static_cast<int>(f.refuse_err)) : "").c_str(),
                        f.refuse_count, f.silent ? "true" : "false", f.late_ms, f.nth, f.nth_status,
                        json_string(f.nth != 0 ? status_words(cc, f.nth_status) : "").c_str());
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
                    faults_text(cc, l.faults).c_str());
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
        // One message has a single flags word and so a single record layout. Records of the other
        // layout are left out here, and print_dump calls once for each layout.
        if (r.gen6 != gen6) continue;
        body.insert(body.end(), r.bytes.begin(), r.bytes.end());
        ++n;
    }
    // Without this a region lacking records of one layout would still print the decoding of an
    // empty request.
    if (n == 0) return {};
    // Sequence number, segment 1, the total size (filled in below), the final
    // segment, instance, region, flags, the gen-6 word, a reserved word, the
    // number of entries, interface and VSAN.
    Bytes msg;
    // The order and widths of these writes are the header layout the decoder expects. They come to
    // 38 bytes, or 42 with the gen-6 word. Instance and region can stay 0, since the header's text
    // is cut off again below.
    emud::ByteWriter w(msg);
    w.u32(0).u32(1).u32(0).u32(1).u8(0).u8(0);
    w.u32(gen6 ? ACL_TCAM_GEN6_REQD_FLAG : 0);
    if (gen6) w.u32(0);
    w.u32(0).u32(static_cast<uint32_t>(n)).u32(0).u32(0);
    // The total size, at offset 8: the header and the records.
    const auto total = static_cast<uint32_t>(msg.size() + body.size());
    // Writes the size over its placeholder, high byte first. It is worked out before the body is
    // appended, or the body would count twice: a 38-byte header and 28 bytes of records give 66,
    // stored as 00 00 00 42. The gen-6 word comes later in the header, so offset 8 holds for both
    // layouts.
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
    // Cuts at the start of the line holding "entry kind". When that is the first line, rfind gives
    // npos and adding 1 wraps to 0, so the whole text stays. Text without those words is returned
    // uncut, which keeps whatever the decoder said instead.
    return at == std::string::npos ? text : text.substr(text.rfind('\n', at) + 1);
}

// One record as JSON, from the decoder's reading of it: its size and masks,
// its fields by the decoder's numbers and type names, and what the decoder
// finds wrong with it.
std::string entry_json(const emud::DumpRecord &r, uint8_t kind) {
    // The fields are recovered by parsing the decoder's printed text, so the patterns below must
    // change together with its wording. A line that fits none of them ends up in the notes instead
    // of being lost.
    const std::string text = decoded({r}, kind, r.gen6);
    std::string head, fields, added, problems, notes;
    auto item = [](std::string &list, const std::string &json) { list += (list.empty() ? "" : ",") + json; };
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline runs to the end of the text; `at` then lands past the end
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // On a line of spaces only, find_first_not_of gives npos and the erase empties the line,
        // which is skipped further down.
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("!! ", 0) == 0) {
            item(problems, json_string(line.substr(3)));
            continue;
        }
        bool additional = false;
        if (line.rfind("additional field ", 0) == 0) {
            additional = true;
            // Drops "additional " (11 characters) and leaves "field ...", so one pattern below
            // reads both sorts of field and the flag picks the list.
            line.erase(0, 11);
        }
        unsigned size = 0;
        // Room for the 16 hex digits of a 64-bit mask and a NUL, matching the width in the
        // pattern.
        char mask[17] = {}, amask[17] = {};
        // The entry number is skipped by %*u and not counted, so 2 means size and field mask were
        // read and 3 that an additional mask followed. With 2, `amask` stays empty and its key is
        // left out.
        if (std::sscanf(line.c_str(), "entry %*u: %u bytes, field_mask 0x%16[0-9a-f], additional_mask 0x%16[0-9a-f]",
                        &size, mask, amask) >= 2) {
            head = "\"size\":" + std::to_string(size) + ",\"field_mask\":\"" + mask + "\"";
            if (amask[0] != '\0') head += std::string(",\"additional_mask\":\"") + amask + "\"";
            continue;
        }
        unsigned bit = 0;
        char type[16] = {};
        int value_at = 0;
        // %n stores how many characters were read and does not add to the result, hence the test
        // for 2. In "field 3 u16 80" it gives 12, and the value is the rest, "80", which may
        // itself hold spaces. Should the scan stop before %n, `value_at` stays 0 and the line is
        // not taken as a field.
        if (std::sscanf(line.c_str(), "field %u %15s %n", &bit, type, &value_at) == 2 && value_at > 0) {
            item(additional ? added : fields, "{\"field\":" + std::to_string(bit) + ",\"type\":" + json_string(type) +
                                                  ",\"value\":" + json_string(line.substr(static_cast<size_t>(value_at))) +
                                                  "}");
            continue;
        }
        if (line.rfind("entry kind ", 0) == 0 || line == "entries:" || line.empty()) continue;
        item(notes, json_string(line));
    }
    // The comma after the head depends on a size line having been found, so the object stays valid
    // JSON without one. "fields" and "problems" are present even when empty, "additional_fields"
    // for gen-6 records only, and "notes" only when there are some.
    std::string out = "{" + head + (head.empty() ? "" : ",") + "\"fields\":[" + fields + "]";
    if (r.gen6) out += ",\"additional_fields\":[" + added + "]";
    out += ",\"problems\":[" + problems + "]";
    if (!notes.empty()) out += ",\"notes\":[" + notes + "]";
    return out + "}";
}

// A slice (a first record other than 0, or fewer records than the region
// holds) says where it is in the region.
void print_dump(const emud::DumpReply &d, uint32_t node, unsigned instance, unsigned region, uint32_t first,
                bool json) {
    // With 300 records in the region, a reply of 100 from index 0 is a slice, and one of all 300
    // from index 0 is not.
    const bool slice = first != 0 || d.records.size() != d.total;
    if (json) {
        std::printf("{\"node\":%u,\"instance\":%u,\"region\":%u,\"kind\":%u,\"capacity\":%u,", node, instance,
                    region, d.kind, d.capacity);
        if (slice) std::printf("\"first\":%u,\"total\":%u,", first, d.total);
        std::printf("\"records\":[");
        for (size_t i = 0; i < d.records.size(); ++i) {
            std::printf("%s{\"gen6\":%s,\"bytes\":\"%s\",\"entry\":%s}", i ? "," : "",
                        d.records[i].gen6 ? "true" : "false", hex(d.records[i].bytes).c_str(),
                        entry_json(d.records[i], d.kind).c_str());
        }
        std::printf("]}\n");
        return;
    }
    std::printf("node 0x%x instance %u region %u: %zu %s", node, instance, region, d.records.size(),
                d.records.size() == 1 ? "record" : "records");
    if (slice) std::printf(" from index %u of %u", first, d.total);
    std::printf(" (capacity %u, entry kind %u)\n", d.capacity, d.kind);
    // The text groups the records by layout, gen-6 ones last, so a mixed region is not shown in
    // table order here. The JSON form above keeps the order of the reply and marks each record.
    std::fputs(decoded(d.records, d.kind, false).c_str(), stdout);
    std::fputs(decoded(d.records, d.kind, true).c_str(), stdout);
}

// An argument of a command as typed, read as a number from lo to hi.
struct Argument {
    // Also the word the usage error puts in front of the bad value.
    const char *name;  // "NODE"
    std::string text;  // as typed; empty when not given
    // Both bounds are inclusive.
    uint32_t lo = 0, hi = 0xffffffffu;
    uint32_t value = 0;
};

// The command's refusal of a request, in words that name what was refused.
std::string refusal(uint32_t status, uint32_t node, const std::string &command) {
    // This status has a meaning of its own; the others are put into words as error numbers.
    if (status == emud::kControlNoSuchNode) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "no linecard at node 0x%x", node);
        return buf;
    }
    return "the daemon refused '" + command + "': error " + std::to_string(status) + " (" + errno_words(status) + ")";
}

}  // namespace

int main(int argc, char **argv) {
    const clidoc::Page &doc = emuctl_doc::kPage;
    CLI::App app;
    // --socket and --json after the command too: a command's parser hands
    // what it does not know to the one above.
    app.fallthrough();
    std::string socket_path = emud::default_socket_path();
    bool json = false;
    app.add_option("--socket", socket_path);
    app.add_flag("--json", json);
    app.require_subcommand(1);

    // The upper bounds of 1 and 255 are what lets the dump request below narrow both values to
    // uint8_t without loss.
    Argument node{"NODE", {}}, instance{"INSTANCE", {}, 0, 1}, region{"REGION", {}, 0, 255};
    // ERRNO and N start at 1 because a zero in either field is how a linecard's state says that
    // fault is off. ERRNO may be left out and is then 111, ECONNREFUSED on Linux.
    Argument err{"ERRNO", "111", 1, 4095}, count{"COUNT", "0"}, ms{"MS", {}}, nth{"N", {}, 1}, status{"STATUS", {}};
    auto *show = app.add_subcommand("show");
    auto *dump = app.add_subcommand("dump");
    // `node` is bound to dump, fault and reload alike. Just one command is accepted per run, so
    // they never compete for it.
    dump->add_option("NODE", node.text)->required();
    dump->add_option("INSTANCE", instance.text)->required();
    dump->add_option("REGION", region.text)->required();
    Argument first{"--first", "0"}, dump_count{"--count", "0"};
    dump->add_option("--first", first.text);
    dump->add_option("--count", dump_count.text);

    auto *fault = app.add_subcommand("fault");
    fault->add_option("NODE", node.text)->required();
    // Exactly one kind of fault must follow, so one branch of the chain that fills the request
    // below is taken.
    fault->require_subcommand(1);
    auto *refuse = fault->add_subcommand("refuse");
    refuse->add_option("ERRNO", err.text);
    refuse->add_option("COUNT", count.text);
    auto *silent = fault->add_subcommand("silent");
    auto *late = fault->add_subcommand("late");
    late->add_option("MS", ms.text)->required();
    auto *nthc = fault->add_subcommand("nth");
    nthc->add_option("N", nth.text)->required();
    nthc->add_option("STATUS", status.text)->required();
    auto *clear = fault->add_subcommand("clear");

    auto *reset = app.add_subcommand("reset");
    auto *reload = app.add_subcommand("reload");
    reload->add_option("NODE", node.text)->required();

    if (const std::optional<int> code = clidoc::parse(app, doc, ACL_TCAM_VERSION_STRING, argc, argv)) return *code;
    // The arguments of all commands go through here. Those of commands not given are empty and
    // skipped, or hold a default that is in range; defaults get their value here too. ERRNO '0' is
    // refused with "is not a number from 1 to 4095". This comes before the connection, so a bad
    // argument never reaches the daemon.
    for (Argument *a : {&node, &instance, &region, &first, &dump_count, &err, &count, &ms, &nth, &status}) {
        if (a->text.empty()) continue;
        const std::optional<uint64_t> v = clidoc::number(a->text, a->hi);
        if (!v || *v < a->lo) {
            return clidoc::usage_error(doc, std::string(a->name) + " '" + a->text + "' is not a number from " +
                                                std::to_string(a->lo) + " to " + std::to_string(a->hi));
        }
        a->value = static_cast<uint32_t>(*v);
    }
    // The command as typed, for the daemon's refusals.
    std::string command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--json" || a.rfind("--socket", 0) == 0) {
            // "--socket PATH" is two arguments and the path has to go as well, while
            // "--socket=PATH" is one. "--socket /tmp/s dump 5 0 1 --json" leaves "dump 5 0 1".
            if (a == "--socket") ++i;
            continue;
        }
        command += (command.empty() ? "" : " ") + std::string(a);
    }

    emud::ControlClient cc;
    if (!cc.connect(socket_path)) {
        // Named by the socket it could not use.
        const std::string &why = cc.error();
        // The path is put in front only when the error does not already begin with it, so it is
        // not printed twice.
        std::fprintf(stderr, "%s: %s%s\n", doc.name, why.rfind(socket_path + ": ", 0) == 0 ? "" : (socket_path + ": ").c_str(),
                     why.c_str());
        return 1;
    }
    // A dump is asked for a slice at a time (a whole region's records do not
    // fit one answer); the others are one request each.
    if (dump->parsed()) {
        const auto d = cc.dump(node.value, static_cast<uint8_t>(instance.value), static_cast<uint8_t>(region.value),
                               first.value, dump_count.value);
        // A nonzero refused status means the daemon answered and said no; otherwise the failure is
        // described by the client's own error. This test has to come first, or refusals would be
        // reported without the command.
        if (!d && cc.refused_status() != 0) {
            std::fprintf(stderr, "%s: %s\n", doc.name, refusal(cc.refused_status(), node.value, command).c_str());
            return 1;
        }
        // The comma operator drops the result of fprintf and returns 1.
        if (!d) return std::fprintf(stderr, "%s: %s\n", doc.name, cc.error().c_str()), 1;
        print_dump(*d, node.value, instance.value, region.value, first.value, json);
        return 0;
    }
    emud::Bytes args, answer;
    // Dump has returned by now, so whatever is not fault, reset or reload below is show. Show and
    // reset send empty `args`.
    emud::Command c = emud::Command::show;
    if (fault->parsed()) {
        c = emud::Command::fault;
        // What `a` and `b` mean depends on the kind: error and count for refuse, milliseconds in
        // `a` for late, N and the status for nth. Silent and clear set neither.
        emud::FaultRequest f;
        f.node = node.value;
        if (refuse->parsed()) {
            f.kind = emud::FaultKind::refuse;
            f.a = err.value;
            f.b = count.value;
        } else if (silent->parsed()) {
            f.kind = emud::FaultKind::silent;
        } else if (late->parsed()) {
            f.kind = emud::FaultKind::late;
            f.a = ms.value;
        } else if (nthc->parsed()) {
            f.kind = emud::FaultKind::nth;
            f.a = nth.value;
            f.b = status.value;
        } else if (clear->parsed()) {
            f.kind = emud::FaultKind::clear;
        }
        args = emud::encode(f);
    } else if (reset->parsed()) {
        c = emud::Command::reset;
    } else if (reload->parsed()) {
        c = emud::Command::reload;
        // The writer is a temporary, but it appends to `args`, which keeps the bytes.
        emud::ByteWriter(args).u32(node.value);
    }
    // There are three outcomes: no value when the exchange itself failed, a nonzero status when
    // the daemon refused, and 0 when it was done. `answer` is read only after the last, and only
    // for show.
    const std::optional<uint32_t> st = cc.call(c, args, &answer);
    if (!st) {
        std::fprintf(stderr, "%s: %s\n", doc.name, cc.error().c_str());
        return 1;
    }
    if (*st != 0) {
        std::fprintf(stderr, "%s: %s\n", doc.name, refusal(*st, node.value, command).c_str());
        return 1;
    }
    if (show->parsed()) {
        const auto s = emud::decode_show(answer);
        if (s) print_show(cc, *s, json);
        if (!s) return std::fprintf(stderr, "%s: the daemon's answer to show does not parse\n", doc.name), 1;
    } else if (json) {
        // Without --json, the commands that change something print nothing on success and the exit
        // code 0 tells it.
        std::printf("{\"ok\":true}\n");
    }
    return 0;
}
