// msgdump: prints a capture of the software platform's messages with the
// message decoder.  The command line and its documentation: doc.h (also the
// source of the manual page, msgdump(1)).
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
#include "capture_file.h"
#include "cli.h"
#include "text.h"
#include "doc.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/capture.h"
#include "acl_tcam/version.h"


namespace {

namespace fmt = swplat::capture_format;
using acl::decoder::Direction;

// Chooses what run() writes for each message; diff goes to run_diff() instead. Only messages and
// json need the decoder's text, the others work from its counts and status.
enum class Mode { messages, summary, fields, json, csv, diff };

// Filled by parse_args() and only read afterwards. A filter without a value lets every message
// through, which is not the same as the value 0: --opcode 0 shows the messages of opcode 0 alone.
struct Args {
    std::optional<uint32_t> node, opcode;
    std::optional<Direction> direction;
    std::optional<int32_t> kind;
    std::map<std::array<uint32_t, 3>, int32_t> region_kinds;  // (node, instance, region)
    bool emulator_names = false;
    bool strict = false;
    std::optional<uint32_t> client;
    Mode mode = Mode::messages;
    // Set in every mode but diff, which has its two names in the next member.
    std::string file;
    std::vector<std::string> diff;  // with --diff: the two captures
};

// ------------------------------------------------------------ command line

int usage_error(const std::string &why) { return clidoc::usage_error(msgdump_doc::kPage, why); }

// Decimal, or hex after 0x, at most 32 bits.
bool number(std::string_view text, uint32_t &out) {
    // The limit makes the cast below lossless: 0x100000000 is refused, not cut down to 0. On
    // failure out keeps its old value.
    const std::optional<uint64_t> v = clidoc::number(text, 0xffffffffu);
    if (v) out = static_cast<uint32_t>(*v);
    return v.has_value();
}

// NODE:INSTANCE:REGION=KIND into the table; false when it does not parse or
// KIND is not 0 or 1.
bool region_kind(const std::string &text, std::map<std::array<uint32_t, 3>, int32_t> &kinds) {
    std::array<uint32_t, 3> key{};
    uint32_t kind = 0;
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
        // The pieces end at ':', ':', '=' and the end of the text. "0x102:0:3=1" gives the key
        // {258, 0, 3} and kind 1. The last piece takes all that is left, so anything after the
        // kind makes number() fail.
        const char sep = i < 2 ? ':' : i == 2 ? '=' : '\0';
        const size_t end = sep == '\0' ? text.size() : text.find(sep, at);
        // A missing separator ends here; an empty piece, as in "1::3=0", is refused by number().
        if (end == std::string::npos) return false;
        if (!number(std::string_view(text).substr(at, end - at), i < 3 ? key[i] : kind)) return false;
        // With nothing after the '=', at equals the size, which substr() still accepts and returns
        // as an empty piece. It passes the size only after the last round, when it is no longer
        // used.
        at = end + 1;
    }
    if (kind > 1) return false;
    // A region given twice keeps the kind given last.
    kinds[key] = static_cast<int32_t>(kind);
    return true;
}

// The parsed command line, or the exit status when there is nothing to read.
std::optional<int> parse_args(int argc, char **argv, Args &a) {
    CLI::App app;
    // The values are taken as text and converted below, so that all numbers follow the same rule,
    // decimal or 0x hex, with their range checked.
    std::string node, opcode, direction, kind;
    std::vector<std::string> region_kinds;
    bool summary = false, fields = false, json = false, csv = false;
    std::string client;
    std::vector<std::string> files;
    app.add_option("--node", node);
    app.add_option("--opcode", opcode);
    app.add_option("--direction", direction);
    app.add_option("--kind", kind);
    // One value per occurrence: without allow_extra_args(false) the option could take the FILE
    // after it as a second region. TakeAll collects the values when the option is repeated.
    app.add_option("--region-kind", region_kinds)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--emulator-status-names", a.emulator_names);
    auto *sum = app.add_flag("--summary", summary);
    // CLI11 makes an exclusion hold in both directions, so each of these listing flags names only
    // the ones declared before it.
    auto *fld = app.add_flag("--fields", fields)->excludes(sum);
    auto *js = app.add_flag("--json", json)->excludes(sum)->excludes(fld);
    app.add_flag("--csv", csv)->excludes(sum)->excludes(fld)->excludes(js);
    app.add_option("--client", client);
    bool diff = false;
    app.add_flag("--diff", diff)->excludes(sum)->excludes(fld)->excludes(js);
    app.add_flag("--strict", a.strict);
    app.add_option("FILE", files)->required();
    if (const std::optional<int> code =
            clidoc::parse(app, msgdump_doc::kPage, ACL_TCAM_VERSION_STRING, argc, argv)) {
        return code;
    }

    uint32_t v = 0;
    // An empty text means that the option was not given, and the filter then stays without a
    // value.
    for (const auto &[text, name, out] : {std::tuple{&node, "--node", &a.node},
                                          std::tuple{&opcode, "--opcode", &a.opcode}}) {
        if (text->empty()) continue;
        if (!number(*text, v)) return usage_error(std::string("bad number after ") + name);
        *out = v;
    }
    if (!kind.empty()) {
        // The order matters: v holds this option's number only after number() has succeeded.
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
    if (!client.empty()) {
        if (!number(client, v)) return usage_error("bad number after --client");
        a.client = v;
    }
    // Decided before the check for a single FILE, which two captures would fail.
    if (diff) {
        if (files.size() != 2) return usage_error("--diff compares two captures: --diff A B");
        a.diff = files;
        a.mode = Mode::diff;
        return std::nullopt;
    }
    // FILE is required, so a count other than one is at least two and files[1] exists.
    if (files.size() != 1) return usage_error("unexpected argument '" + files[1] + "'");
    a.file = files.front();
    a.mode = summary ? Mode::summary : fields ? Mode::fields : json ? Mode::json : csv ? Mode::csv : Mode::messages;
    return std::nullopt;
}

// --------------------------------------------------------------- the file

// One packet's pseudo-header.
struct Record {
    // Filled by parse_record(), with the numbers already in the host's byte order.
    Direction direction;
    uint16_t flags;
    uint32_t node, sap, opcode, token, segment;
};

// Reads n bytes, the most significant first: 01 02 gives 0x0102, or 258. n is at most 4; with
// more, the first bytes would be shifted out.
uint32_t be(const uint8_t *p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// Reads the pseudo-header of a packet of caplen bytes; a reason on failure.
std::optional<std::string> parse_record(const uint8_t *data, size_t caplen, Record &r) {
    // Has to come first: all the reads below are at fixed places within the header. The fields of
    // r are set only after the last check, so a failure leaves r as it was.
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

// A capture opened and checked: its reader, or the exit status with the
// reason on standard error.
std::optional<int> open_capture(capture_file::Reader &reader, const std::string &file, const Args &a) {
    if (!reader.open(file)) {
        std::fprintf(stderr, "msgdump: %s: not a readable capture: %s\n", file.c_str(), reader.error().c_str());
        return 1;
    }
    if (reader.link_type() >= 0 && reader.link_type() != swplat::kCaptureLinkType) {
        std::fprintf(stderr, "msgdump: %s: link type %d, not the message capture's %d\n", file.c_str(),
                     reader.link_type(), swplat::kCaptureLinkType);
        return 1;
    }
    // Client numbers come only with a pcapng capture. The status is 2, not 1, because the file is
    // good and the option does not fit it.
    if (a.client && !reader.pcapng()) {
        std::fprintf(stderr, "msgdump: %s: --client: the capture names no clients (not a daemon's)\n", file.c_str());
        return 2;
    }
    return std::nullopt;
}

// The totals of one request name, requests and replies together. entries stays without a value
// until a message reports a count, so that the summary can leave it out instead of printing 0.
// min_us and max_us mean something only when timed is not 0.
struct Family {
    size_t requests = 0, replies = 0, malformed = 0, cut = 0;
    std::optional<size_t> entries;
    std::map<std::string, size_t> statuses;
    size_t timed = 0;
    double total_us = 0, min_us = 0, max_us = 0;
};

// Written by length, since a view need not end in a null. It goes through stdout like the printf
// calls, so the two keep their order.
void write_out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// ------------------------------------------------------------------- JSON

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// The decoder's text of one message as one JSON object's members, line by
// line as the text arrives: the first line as "message", header fields by
// name in "fields", each entry as an object of "entries" (its head and its
// fields as an array), the marks ("!! ") in "marks" and the other lines
// (TLVs, dumped bytes, texts) in "lines".
class JsonMessage {
public:
    // Starts a message; then come any number of text() calls and one end(). head is a JSON object
    // still without its closing brace, which end() writes.
    void begin(const std::string &head) {
        out_.assign(head);  // the room of the messages before stays
        fields_.clear();
        names_.clear();
        marks_.clear();
        lines_.clear();
        first_ = true;
        in_entries_ = false;
        entry_open_ = false;
        in_run_ = false;
        entries_ = 0;
    }
    void text(std::string_view chunk) {
        while (!chunk.empty()) {
            const size_t nl = chunk.find('\n');
            const bool whole_line = nl != std::string_view::npos;
            // The decoder's run of whole entries, as it is (it may come in
            // pieces): most of a large message.
            if (in_run_ || chunk[0] == '\x03') {
                // Only the first piece of a run carries the marker byte. in_run_ remembers across
                // calls that the following pieces belong to it.
                if (!in_run_) {
                    // An entry opened by line() still lacks its end. The run holds whole objects,
                    // so entry_open_ is false after it and whatever comes next needs only a comma.
                    if (entry_open_) out_ += "]}";
                    out_ += in_entries_ ? ", " : ", \"entries\": [";
                    in_entries_ = true;
                    entry_open_ = false;
                    chunk.remove_prefix(1);
                }
                // Searched again because nl was counted before the marker was removed and would
                // now be one too far.
                const size_t end = whole_line ? chunk.find('\n') : chunk.size();
                raw(chunk.substr(0, end));
                // A run ends at its newline; without one it goes on in the next chunk.
                in_run_ = !whole_line;
                if (!whole_line) return;
                chunk.remove_prefix(end + 1);
                continue;
            }
            line(chunk.substr(0, nl));
            // A last piece without a newline has just been taken as a complete line. Only a run
            // may be split over chunks; other lines have to arrive whole.
            if (!whole_line) break;
            chunk.remove_prefix(nl + 1);
        }
        // A message of a million entries leaves in pieces.
        if (out_.size() > (1u << 20)) {
            // What is in out_ can go at any time: header fields, marks and other lines wait in
            // buffers of their own, and end() adds them behind the entries.
            write_out(out_);
            out_.clear();
        }
    }
    // The rest of the object and its end.
    void end(std::string tail) {
        // Closes what is still open from the inside out: the last entry, then the array.
        if (entry_open_) out_ += "]}";
        if (in_entries_) out_ += "]";
        // A message that had text but no entries gets an empty array, so a reader finds the key.
        // One without any text gets neither "message" nor "entries".
        if (!in_entries_ && !first_) out_ += ", \"entries\": []";
        out_ += ", \"fields\": {" + fields_ + "}";
        for (const auto &[name, list] : {std::pair{"marks", &marks_}, std::pair{"lines", &lines_}}) {
            out_ += std::string(", \"") + name + "\": [";
            for (size_t i = 0; i < list->size(); ++i) {
                if (i != 0) out_ += ", ";
                clidoc::append_json_string(out_, (*list)[i]);
            }
            out_ += "]";
        }
        // tail begins with a comma and carries the members known only after decoding, such as the
        // status.
        out_ += tail;
        out_ += "}\n";
        write_out(out_);
        out_.clear();
    }

private:
    void field(std::string_view name, std::string_view value) {
        std::string key(name);
        size_t n = 1;
        // Counts the earlier fields of the same name. A second "seq_num" gets the key "seq_num 2"
        // and a third "seq_num 3", as names_ keeps the names without their numbers. Without this
        // the object would have the same key twice.
        for (const std::string &k : names_) n += k == name;
        if (n > 1) key += " " + std::to_string(n);
        names_.emplace_back(name);
        if (!fields_.empty()) fields_ += ", ";
        clidoc::append_json_string(fields_, key);
        fields_ += ": ";
        clidoc::append_json_string(fields_, value);
    }
    // Sorts one line into its place. The first test that fits wins, so their order matters: marked
    // JSON, the message's first line, marks, entry heads, entry fields, header fields, and last
    // everything else.
    void line(std::string_view l) {
        // The decoder's own JSON of an entry's head, then of each field.
        if (!l.empty() && l[0] == '\x01') {
            // Nothing in the text marks the end of an entry, so the next one closes it, or end()
            // after the last.
            if (entry_open_) out_ += "]}";
            out_ += in_entries_ ? ", " : ", \"entries\": [";
            in_entries_ = entry_open_ = true;
            entry_fields_ = 0;
            ++entries_;
            // The text behind the marker is an object without its closing brace: the fields are
            // added to it and "]}" ends both.
            out_.append(l.data() + 1, l.size() - 1);
            out_ += ", \"fields\": [";
            return;
        }
        if (!l.empty() && l[0] == '\x02') {
            // entry_fields_ counts the parts written to the open entry; every part but the first
            // needs a comma before it.
            if (entry_fields_++ != 0) out_ += ", ";
            out_.append(l.data() + 1, l.size() - 1);
            return;
        }
        // Blank lines carry nothing and are dropped. l is kept beside t because the test for
        // header fields below needs the indentation.
        const std::string_view t = trim(l);
        if (t.empty()) return;
        if (first_) {
            out_ += ", \"message\": ";
            clidoc::append_json_string(out_, t);
            first_ = false;
            return;
        }
        if (t.substr(0, 3) == "!! ") {
            // This test stands before those for entries, so a mark inside an entry goes to "marks"
            // too and not among the entry's fields.
            marks_.emplace_back(t.substr(3));
            return;
        }
        // "entry 3: 25 bytes, field_mask 0x..." opens an entry.
        if (t.substr(0, 6) == "entry " && t.find(": ") != std::string_view::npos &&
            t.find(": ") < 16 && t[6] >= '0' && t[6] <= '9') {
            if (entry_open_) out_ += "]}";
            out_ += in_entries_ ? ", " : ", \"entries\": [";
            in_entries_ = entry_open_ = true;
            entry_fields_ = 0;
            ++entries_;
            // In "entry 3: 25 bytes" the colon is at 7: the characters from 6 up to it, "3", go
            // out as a bare number, and the head starts at 9.
            const size_t colon = t.find(": ");
            out_ += "{\"entry\": ";
            out_ += t.substr(6, colon - 6);
            out_ += ", \"head\": ";
            clidoc::append_json_string(out_, t.substr(colon + 2));
            out_ += ", \"fields\": [";
            return;
        }
        // "field 3  FCID    10.0.0 (0x000a0000)" inside an entry.
        if (entry_open_ && (t.substr(0, 6) == "field " || t.substr(0, 11) == "additional ")) {
            // Columns are at least two spaces apart and a single space belongs to the text: the
            // example above gives "field 3", "FCID" and "10.0.0 (0x000a0000)".
            const size_t sp1 = t.find("  ");
            const std::string_view name = t.substr(0, sp1);
            // A column that is not there becomes an empty string, so the array written below has
            // three members in any case.
            std::string_view rest = sp1 == std::string_view::npos ? "" : trim(t.substr(sp1));
            const size_t sp2 = rest.find("  ");
            const std::string_view type = rest.substr(0, sp2);
            const std::string_view value = sp2 == std::string_view::npos ? "" : trim(rest.substr(sp2));
            if (entry_fields_++ != 0) out_ += ", ";
            out_ += "[";
            clidoc::append_json_string(out_, name);
            out_ += ", ";
            clidoc::append_json_string(out_, type);
            out_ += ", ";
            clidoc::append_json_string(out_, value);
            out_ += "]";
            return;
        }
        // "  seq_num     0 (0x0)": a header field, at depth 1, before any entry.
        const bool depth1 = l.size() > 2 && l[0] == ' ' && l[1] == ' ' && l[2] != ' ';
        const size_t gap = t.find("  ");
        // A ": " before the gap means a sentence and not a name, and such a line goes to "lines".
        // Once an entry has been seen, no line counts as a header field.
        if (depth1 && !in_entries_ && gap != std::string_view::npos && t.substr(0, gap).find(": ") == std::string_view::npos) {
            field(t.substr(0, gap), trim(t.substr(gap)));
            return;
        }
        // The array gets a single member here, so a reader can tell it from a field's name, type
        // and value.
        if (entry_open_) {
            // A line of the entry that is not a field (a mark of its own is above).
            if (entry_fields_++ != 0) out_ += ", ";
            out_ += "[";
            clidoc::append_json_string(out_, t);
            out_ += "]";
            return;
        }
        lines_.emplace_back(t);
    }

    // Bytes of the object as they are: large ones leave at once, after what
    // is held.
    void raw(std::string_view b) {
        // Pieces under 64 KiB are gathered in out_ and leave with it.
        if (b.size() < (1u << 16)) {
            out_.append(b);
            return;
        }
        write_out(out_);
        out_.clear();
        write_out(b);
    }

    // out_ is the object as far as it is written; fields_ holds the members of "fields" as
    // finished JSON until end() puts them in.
    std::string out_, fields_;
    std::vector<std::string> names_, marks_, lines_;
    // in_entries_ means that the "entries" array has been opened; it stays set until the next
    // begin(). entry_open_ means that the last entry still needs its "]}".
    bool first_ = true, in_entries_ = false, entry_open_ = false, in_run_ = false;
    size_t entries_ = 0, entry_fields_ = 0;
};

// ------------------------------------------------------------------- runs

// What one message of a capture is, for the listings.
struct Shown {
    // Counts from 1 over all records of the file, those left out by a filter included, so a number
    // means the same record under any filter.
    size_t index;
    double seconds;
    std::optional<uint32_t> client;
    // A reference: the Record must live as long as this object, which run() makes anew for each
    // message.
    const Record &r;
    bool cut;
    // Both include the pseudo-header, unlike Kept::length.
    uint32_t caplen, len;
};

std::string json_head(const Shown &m) {
    char buf[384];
    // The strings made by to_string() live until this whole call ends, so their c_str() pointers
    // are good here; they must not be stored for later.
    std::snprintf(buf, sizeof buf,
                  "{\"record\": %zu, \"time\": %.6f, \"client\": %s, \"direction\": \"%s\", \"node\": %" PRIu32
                  ", \"sap\": %" PRIu32 ", \"opcode\": %" PRIu32 ", \"token\": %" PRIu32 ", \"segment\": %" PRIu32
                  ", \"refused\": %s, \"no_payload\": %s, \"cut\": %s, \"kept\": %" PRIu32 ", \"length\": %" PRIu32,
                  m.index, m.seconds, m.client ? std::to_string(*m.client).c_str() : "null",
                  m.r.direction == Direction::request ? "request" : "reply", m.r.node, m.r.sap, m.r.opcode,
                  m.r.token, m.r.segment, (m.r.flags & fmt::kFlagRefused) != 0 ? "true" : "false",
                  (m.r.flags & fmt::kFlagNoPayload) != 0 ? "true" : "false", m.cut ? "true" : "false",
                  m.caplen, m.len);
    // The object stays open: JsonMessage adds its members and end() closes it.
    std::string out = buf;
    const char *name = acl::decoder::request_name(m.r.opcode);
    out += ", \"name\": ";
    if (name != nullptr) {
        clidoc::append_json_string(out, name);
    } else {
        out += "null";
    }
    return out;
}

int run(const Args &a) {
    capture_file::Reader reader;
    if (const auto rc = open_capture(reader, a.file, a)) return *rc;

    acl::decoder::Options options;
    options.entry_kind = a.kind;
    if (!a.region_kinds.empty()) {
        // Returns no value for a region that was not given, so only the listed regions have their
        // kind fixed. It holds a by reference, and a outlives the session.
        options.region_kind = [&a](uint32_t node, uint32_t instance, uint32_t region) {
            const auto it = a.region_kinds.find({node, instance, region});
            return it == a.region_kinds.end() ? std::nullopt : std::optional<int32_t>(it->second);
        };
    }
    if (a.emulator_names) options.status_name = emu::status_name;
    // The text is written as it is made, and only when it is shown.
    JsonMessage json;
    // In the other modes no text is asked for, and only the result of decode() is used.
    options.text = a.mode == Mode::messages || a.mode == Mode::json;
    if (a.mode == Mode::messages) options.sink = write_out;
    if (a.mode == Mode::json) {
        // Holds json by reference, so json is declared before the session that calls it.
        options.sink = [&json](std::string_view t) { json.text(t); };
        options.json_entries = true;
    }
    // Made once the options are complete, and one for the whole file: the segments of a request
    // are spread over several messages and are joined in it.
    acl::decoder::Session session(options);

    std::map<std::string, Family> families;
    // The client is part of the key because two clients may use the same token. A capture without
    // clients uses 0 for all.
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> sent_at;  // (client, token) -> time of the request
    size_t index = 0, shown = 0, malformed = 0, cut = 0;
    std::optional<uint64_t> start;
    int rc = 0;
    if (a.mode == Mode::csv) std::printf("record,time,client,direction,node,sap,opcode,request,status,entries,malformed,cut\n");
    capture_file::Record rec;
    for (;;) {
        const auto got = reader.next(rec);
        if (got == capture_file::Reader::Next::end) break;
        if (got == capture_file::Reader::Next::error) {
            // Standard output may be buffered; flushed first, the listing so far comes before the
            // message about the damage.
            std::fflush(stdout);
            std::fprintf(stderr, "msgdump: %s: damaged after record %zu: %s\n", a.file.c_str(), index,
                         reader.error().c_str());
            // Leaves the loop but not the function, so the summary and the incomplete requests of
            // the part that was read are still printed.
            rc = 1;
            break;
        }
        ++index;
        Record r{};
        const uint8_t *data = rec.bytes.data();
        const auto caplen = static_cast<uint32_t>(rec.bytes.size());
        if (const auto why = parse_record(data, caplen, r)) {
            std::fflush(stdout);
            std::fprintf(stderr, "msgdump: %s: record %zu: %s\n", a.file.c_str(), index, why->c_str());
            rc = 1;
            break;
        }
        // Taken before the filters, so times count from the first record of the file even when
        // that record is not shown.
        if (!start) start = rec.time_us;
        // Messages left out here never reach the decoder or the counts. With --direction=request,
        // for example, the summary has no reply times.
        if ((a.node && *a.node != r.node) || (a.opcode && *a.opcode != r.opcode) ||
            (a.direction && *a.direction != r.direction) || (a.client && rec.client != a.client)) {
            continue;
        }
        ++shown;
        // What the decoder finds wrong with a cut message may be the cut.
        const bool was_cut = rec.cut();
        const Shown sm{index, double(rec.time_us - *start) / 1e6, rec.client, r, was_cut, caplen, rec.length};
        // The heading goes out before decode(), which writes its text through the sink while it
        // works. For the same reason json.begin() must come first.
        if (a.mode == Mode::messages) {
            std::printf("#%zu %.6fs %s", index, sm.seconds, r.direction == Direction::request ? "request" : "reply");
            if (rec.client) std::printf(" client %" PRIu32, *rec.client);
            std::printf(" node 0x%" PRIx32 " sap %" PRIu32 " token %" PRIu32, r.node, r.sap, r.token);
            if (r.segment != 0) std::printf(" segmented");
            if ((r.flags & fmt::kFlagRefused) != 0) std::printf(" (refused by the service)");
            std::printf("\n");
            if (was_cut) {
                std::printf("!! the capture keeps %" PRIu32 " of the packet's %" PRIu32 " bytes\n", caplen,
                            rec.length);
            }
        } else if (a.mode == Mode::json) {
            json.begin(json_head(sm));
        }

        acl::decoder::Message m;
        m.opcode = r.opcode;
        m.direction = r.direction;
        // parse_record() has made sure that the pseudo-header is there, so the subspan is in
        // range; it may be empty.
        m.bytes = rec.bytes.subspan(fmt::kHeaderLen);
        m.has_payload = (r.flags & fmt::kFlagNoPayload) == 0;
        m.node = r.node;
        // Must be the same for all segments of a request, as it is one of the things they are
        // joined by.
        m.sender = rec.client.value_or(0);
        m.record = index;
        const acl::decoder::Result res = session.decode(m);
        if (was_cut) ++cut;
        else if (res.malformed) ++malformed;

        const char *name = acl::decoder::request_name(r.opcode);
        // Declared outside the if because name may point into it until the end of this round. The
        // longest text, "opcode 4294967295", fits with room to spare.
        char unknown[32];
        if (name == nullptr) {
            std::snprintf(unknown, sizeof unknown, "opcode %" PRIu32, r.opcode);
            name = unknown;
        }
        // Counted by name and not by opcode, so opcodes that share a name share a line of the
        // summary.
        Family &fam = families[name];
        if (was_cut) ++fam.cut;
        else if (res.malformed) ++fam.malformed;
        // The first count turns the empty optional into a number; a family that never reports one
        // stays empty.
        if (res.entries) fam.entries = fam.entries.value_or(0) + *res.entries;
        const std::pair<uint32_t, uint32_t> key{rec.client.value_or(0), r.token};
        if (r.direction == Direction::request) {
            ++fam.requests;
            // Token 0 is not used for pairing. A later request with the same client and token
            // takes the place of an earlier one that had no reply.
            if (r.token != 0) sent_at[key] = rec.time_us;
        } else {
            ++fam.replies;
            fam.statuses[res.status ? acl::decoder::status_text(*res.status, options.status_name)
                                    : "no status word"]++;
            const auto it = sent_at.find(key);
            if (r.token != 0 && it != sent_at.end()) {
                // Converted before subtracting: the times are unsigned, and a reply stamped before
                // its request would wrap to a huge number instead of giving a small negative one.
                const double us = double(rec.time_us) - double(it->second);
                // The 0 that min_us starts with is no measurement, so the first reply sets both
                // ends whatever its time.
                fam.min_us = fam.timed == 0 || us < fam.min_us ? us : fam.min_us;
                fam.max_us = fam.timed == 0 || us > fam.max_us ? us : fam.max_us;
                fam.total_us += us;
                ++fam.timed;
                // Once answered, the request is forgotten, so a second reply with its token is not
                // timed against it.
                sent_at.erase(it);
            }
        }
        if (a.mode == Mode::messages) {
            std::printf("\n");
        } else if (a.mode == Mode::fields) {
            std::printf("%zu\t%s\t0x%08" PRIx32 "\t%" PRIu32 "\t%" PRIu32 "\t", index,
                        r.direction == Direction::request ? "request" : "reply", r.node, r.sap,
                        r.opcode);
            // A missing status or count leaves its column empty, but the tab is still printed, so
            // each line has the same number of columns.
            if (res.status) std::printf("0x%08" PRIx32, *res.status);
            std::printf("\t");
            if (res.entries) std::printf("%zu", *res.entries);
            std::printf("\n");
        } else if (a.mode == Mode::csv) {
            std::printf("%zu,%.6f,", index, sm.seconds);
            if (rec.client) std::printf("%" PRIu32, *rec.client);
            std::printf(",%s,0x%08" PRIx32 ",%" PRIu32 ",%" PRIu32 ",\"%s\",",
                        r.direction == Direction::request ? "request" : "reply", r.node, r.sap, r.opcode, name);
            if (res.status) std::printf("0x%08" PRIx32, *res.status);
            std::printf(",");
            if (res.entries) std::printf("%zu", *res.entries);
            std::printf(",%d,%d\n", !was_cut && res.malformed ? 1 : 0, was_cut ? 1 : 0);
        } else if (a.mode == Mode::json) {
            // These members depend on the result of decode(), so they cannot be in the head, which
            // was written before it.
            std::string tail = ", \"malformed\": ";
            tail += !was_cut && res.malformed ? "true" : "false";
            tail += ", \"status\": " + (res.status ? std::to_string(*res.status) : std::string("null"));
            tail += ", \"status_text\": ";
            if (res.status) {
                clidoc::append_json_string(tail, acl::decoder::status_text(*res.status, options.status_name));
            } else {
                tail += "null";
            }
            tail += ", \"entry_count\": " + (res.entries ? std::to_string(*res.entries) : std::string("null"));
            json.end(tail);
        }
    }

    // Asked only after the last record, when no further segment can complete a request.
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
            // Also keeps the mean from dividing by 0.
            if (f.timed != 0) {
                std::printf("  request to reply: %zu timed, min %.0f us, mean %.0f us, max %.0f us\n",
                            f.timed, f.min_us, f.total_us / double(f.timed), f.max_us);
            }
        }
    }
    if (a.mode == Mode::json) {
        for (const auto &pr : pending) {
            // A line and object of its own for each incomplete request, after those of the
            // messages, so that the output stays one object a line.
            std::string line = "{\"never_completed\": {\"opcode\": " + std::to_string(pr.opcode) +
                               ", \"node\": " + std::to_string(pr.node) + ", \"sender\": " + std::to_string(pr.sender) +
                               ", \"seq_num\": " + std::to_string(pr.seq_num) + ", \"segments\": " +
                               std::to_string(pr.segments) + ", \"entry_bytes\": " + std::to_string(pr.entry_bytes) +
                               ", \"whole_bytes\": " + std::to_string(pr.whole_bytes) + ", \"first_record\": " +
                               std::to_string(pr.first_record) + "}}\n";
            write_out(line);
        }
    } else if (a.mode != Mode::fields && a.mode != Mode::csv) {
        for (const auto &pr : pending) std::fputs(acl::decoder::Session::pending_text(pr).c_str(), stdout);
    }
    std::fflush(stdout);
    // Only a status of 0 is replaced: a damaged file keeps its 1 even with --strict.
    if (rc == 0 && a.strict && (malformed != 0 || !pending.empty())) rc = 3;
    return rc;
}

// ------------------------------------------------------------------- diff

// One message of a capture, for --diff.
struct Kept {
    size_t index;
    Record r;
    std::optional<uint32_t> client;
    // A copy, because the record's bytes are only a view and the reader goes on to the next record
    // while this message is kept.
    std::vector<uint8_t> bytes;  // the payload as kept
    uint32_t length;             // the payload as carried
};

struct Exchange {
    Kept request;
    std::optional<Kept> reply;
};

// The requests of a capture in order, each with its reply; false when the
// file does not read (said on standard error).
bool exchanges(const std::string &file, const Args &a, std::vector<Exchange> &out, int &rc) {
    capture_file::Reader reader;
    if (const auto bad = open_capture(reader, file, a)) {
        rc = *bad;
        return false;
    }
    // Holds positions in out and not pointers, since out moves its elements when it grows.
    std::map<std::pair<uint32_t, uint32_t>, size_t> waiting;
    capture_file::Record rec;
    for (size_t index = 1;; ++index) {
        const auto got = reader.next(rec);
        if (got == capture_file::Reader::Next::end) return true;
        if (got == capture_file::Reader::Next::error) {
            // index already counts the record that failed, so the last good one is index - 1.
            std::fprintf(stderr, "msgdump: %s: damaged after record %zu: %s\n", file.c_str(), index - 1,
                         reader.error().c_str());
            rc = 1;
            return false;
        }
        Kept k{index, {}, rec.client, {}, 0};
        if (const auto why = parse_record(rec.bytes.data(), rec.bytes.size(), k.r)) {
            std::fprintf(stderr, "msgdump: %s: record %zu: %s\n", file.c_str(), index, why->c_str());
            rc = 1;
            return false;
        }
        if (a.client && rec.client != a.client) continue;
        k.bytes.assign(rec.bytes.begin() + fmt::kHeaderLen, rec.bytes.end());
        // The header is taken off so that the length compares with bytes: a packet carried as 124
        // bytes has a payload of 100.
        k.length = rec.length - static_cast<uint32_t>(fmt::kHeaderLen);
        const std::pair<uint32_t, uint32_t> key{rec.client.value_or(0), k.r.token};
        if (k.r.direction == Direction::request) {
            // Done before the push_back, so out.size() is the position the request is about to
            // get; k is moved from there and must not be read afterwards.
            if (k.r.token != 0) waiting[key] = out.size();
            out.push_back({std::move(k), std::nullopt});
        } else if (const auto it = waiting.find(key); k.r.token != 0 && it != waiting.end()) {
            // A reply goes to its request by client and token, wherever it stands in the file. One
            // with token 0, or without a waiting request, is not kept.
            out[it->second].reply = std::move(k);
            waiting.erase(it);
        }
    }
}

// Two messages carry the same when their destination, opcode, segment word,
// flags and payload are the same (tokens and times are each run's own).
bool same(const Kept &x, const Kept &y) {
    // The carried length is compared besides the bytes: two messages cut by the capture can keep
    // the same bytes and still have had different lengths.
    return x.r.node == y.r.node && x.r.sap == y.r.sap && x.r.opcode == y.r.opcode && x.r.segment == y.r.segment &&
           x.r.flags == y.r.flags && x.length == y.length && x.bytes == y.bytes;
}
bool same(const std::optional<Kept> &x, const std::optional<Kept> &y) {
    // Two missing replies count as the same. The test of x comes before it is dereferenced, and
    // the first comparison has shown that y then has a value too.
    return x.has_value() == y.has_value() && (!x || same(*x, *y));
}

std::string brief(const std::optional<Kept> &k, bool reply) {
    if (!k) return reply ? "no reply" : "-";
    const char *name = acl::decoder::request_name(k->r.opcode);
    char buf[160];
    std::snprintf(buf, sizeof buf, "#%zu %s node 0x%" PRIx32 " sap %" PRIu32 " %" PRIu32 " bytes", k->index,
                  name != nullptr ? name : "unknown", k->r.node, k->r.sap, k->length);
    return buf;
}

void print_decoded(const char *which, const Kept &k, const acl::decoder::Options &options) {
    acl::decoder::Message m;
    m.opcode = k.r.opcode;
    m.direction = k.r.direction;
    m.bytes = k.bytes;
    m.has_payload = (k.r.flags & fmt::kFlagNoPayload) == 0;
    m.node = k.r.node;
    m.record = k.index;
    // Decoded alone and without a Session, so nothing from the messages before it is joined to it.
    std::printf("%s #%zu:\n%s", which, k.index, acl::decoder::decode(m, options).text.c_str());
}

int run_diff(const Args &a) {
    std::vector<Exchange> x, y;
    int rc = 0;
    // Both captures are read whole before anything is printed, so a bad file gives only its
    // message and its status, not part of a table.
    if (!exchanges(a.diff[0], a, x, rc) || !exchanges(a.diff[1], a, y, rc)) return rc;
    acl::decoder::Options options;
    options.entry_kind = a.kind;
    if (a.emulator_names) options.status_name = emu::status_name;
    // Goes to the end of the longer capture; positions past the end of the shorter one are marked
    // missing.
    const size_t n = std::max(x.size(), y.size());
    std::optional<size_t> first;
    size_t differ = 0;
    std::printf("%-6s %-8s %-60s %s\n", "", "", "A", "B");
    for (size_t i = 0; i < n; ++i) {
        const bool in_x = i < x.size(), in_y = i < y.size();
        // The range tests come first and keep the comparison from indexing past the end of the
        // shorter list.
        const bool req_same = in_x && in_y && same(x[i].request, y[i].request);
        const bool rep_same = in_x && in_y && same(x[i].reply, y[i].reply);
        const bool ok = req_same && rep_same;
        if (!ok) {
            ++differ;
            if (!first) first = i;
        }
        // The first cause that fits is named: when both the request and its reply differ, the row
        // says "request".
        const char *mark = ok ? "same" : !in_x || !in_y ? "missing" : !req_same ? "request" : "reply";
        std::printf("%-6zu %-8s %-60s %s\n", i + 1, mark,
                    in_x ? brief(x[i].request, false).c_str() : "-", in_y ? brief(y[i].request, false).c_str() : "-");
    }
    if (first) {
        const size_t i = *first;
        std::printf("\nfirst difference: request %zu\n", i + 1);
        // Worked out again because the loop kept only the position of the difference.
        const bool same_request = i < x.size() && i < y.size() && same(x[i].request, y[i].request);
        for (const auto &[which, list] : {std::pair{"A", &x}, std::pair{"B", &y}}) {
            if (i >= list->size()) {
                std::printf("%s: no request %zu\n", which, i + 1);
                continue;
            }
            const Exchange &e = (*list)[i];
            if (!same_request) {
                print_decoded((std::string(which) + " request").c_str(), e.request, options);
            } else if (list == &x) {
                print_decoded("request (the same in A and B), A", e.request, options);
            }
            if (e.reply) {
                print_decoded((std::string(which) + " reply").c_str(), *e.reply, options);
            } else {
                std::printf("%s reply: none in the capture\n", which);
            }
        }
    }
    // Missing rows count as different. With 5 requests in A, 7 in B and one difference among the
    // first 5, n is 7 and differ is 3, so 4 are the same.
    std::printf("\n%zu requests in A, %zu in B: %zu the same, %zu different\n", x.size(), y.size(), n - differ, differ);
    std::fflush(stdout);
    return differ == 0 ? 0 : 4;
}

}  // namespace

int main(int argc, char **argv) {
    Args a;
    if (const auto rc = parse_args(argc, argv, a)) return *rc;
    // Static because stdout still uses the buffer when it is flushed at exit, after main's own
    // variables are gone.
    static char out_buffer[1 << 16];
    // Has to be done before the first output of the listing. A terminal keeps its usual buffering,
    // so lines appear there as they are made.
    if (isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    return a.mode == Mode::diff ? run_diff(a) : run(a);
}
