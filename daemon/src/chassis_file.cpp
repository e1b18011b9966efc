// Chassis files:
//
//   name = "demo"                      # optional, shown by acl-tcam-emuctl
//   [[linecard]]                       # an emulated linecard and its module (one at least)
//   slot = 0                           #   0-255
//   card_id = 0x05                     #   the module database's card identifier
//   node = 0x0102                      #   optional: ((slot + 1) & 0xff) << 8 | 2
//   [[linecard.region]]                #   optional, per region
//   instance = 0                       #     0 or 1
//   region = 1                         #     0-255
//   capacity = 8192                    #     optional (1-4194304): the emulator's default
//   kind = 0                           #     optional: entry kind 0 or 1
//   [[module]]                         # a module without an emulated linecard
//   slot = 9
//   card_id = 0x17
//   [[interface]]
//   if_index = 0x01000000
//   type = 1                           # interface type code
//   slot = 0                           # if_index_get_slot; the defaults below follow it
//   pc_subtype, eth_slot, eth_field2, eth_field3, idx_slot, node,
//   in_idxmap (bool), has_out_tcam_index, out_tcam_index, kestrin_out_tcam_index
//   [[port_channel]]
//   if_index = 0x04000001
//   members = [{ if_index = 0x01000000, member_byte = 1 }]
//   reported_count = 2                 # optional: what num_members says
//   [[vfc]]                            # the same with bindings
//   [[path]]
//   path_index = 7
//   if_index = 0x04000001
#include "chassis_file.h"

#include <toml++/toml.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>

#include "acl_tcam/emu.h"

namespace emud {
namespace {

// The first error wins; later checks do nothing.
class Reader {
public:
    // `error` may be null: failures are then still tracked in failed_, only the text is lost. The
    // Reader keeps the pointer, so the string must outlive it.
    Reader(std::string file, std::string *error) : file_(std::move(file)), error_(error) {}

    bool failed() const { return failed_; }

    void fail(const toml::node *at, const std::string &key, const std::string &what) {
        if (failed_) return;
        // Set before the null check, so that a caller that passed no error string still gets no
        // chassis.
        failed_ = true;
        if (error_ == nullptr) return;
        std::ostringstream s;
        s << file_;
        if (at != nullptr && at->source().begin.line > 0) s << ':' << at->source().begin.line;
        s << ": " << key << ": " << what;
        *error_ = s.str();
    }

    // Every key of `t` must be one of `known`.
    void only(const toml::table &t, const std::string &where, std::initializer_list<const char *> known) {
        // toml++ keeps a table sorted by key, so of two unknown keys the one reported is the first
        // by name, not the first in the file.
        for (const auto &[k, v] : t) {
            bool ok = false;
            for (const char *n : known) ok = ok || k.str() == n;
            // The root table passes an empty `where`, so its keys stand alone ("colour"), while
            // nested ones carry their path ("linecard[0].colour").
            if (!ok) fail(&v, where.empty() ? std::string(k.str()) : where + "." + std::string(k.str()), "unknown key");
        }
    }

    // An integer in [lo, hi]; `fallback` when absent and not required.
    template <class T>
    T integer(const toml::table &t, const std::string &where, const char *key, int64_t lo, int64_t hi,
              std::optional<T> fallback = std::nullopt) {
        // After a failure the result is T{}, which callers store and go on with; this is harmless
        // because read_table discards the whole chassis once the reader has failed.
        const std::string name = where + "." + key;
        const toml::node *n = t.get(key);
        if (n == nullptr) {
            // There is no node to point at, so the error takes the line of the enclosing table.
            // The fallback is returned without a range check, which lets a caller use a value that
            // the file itself may not give.
            if (!fallback) fail(&t, name, "missing");
            return fallback.value_or(T{});
        }
        // value_exact does no conversion: 1.0 or true is refused here rather than turned into 1.
        const auto v = n->value_exact<int64_t>();
        if (!v) {
            fail(n, name, "not an integer");
            return T{};
        }
        // Checked in 64 bits before the cast: slot = 256 with a limit of 255 is refused, where the
        // cast alone would turn it into 0. The limits passed in must therefore fit T.
        if (*v < lo || *v > hi) {
            fail(n, name, std::to_string(*v) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
            return T{};
        }
        return static_cast<T>(*v);
    }

    bool boolean(const toml::table &t, const std::string &where, const char *key, bool fallback) {
        const toml::node *n = t.get(key);
        if (n == nullptr) return fallback;
        const auto v = n->value_exact<bool>();
        if (!v) fail(n, where + "." + key, "not true or false");
        return v.value_or(fallback);
    }

    // Calls each(table, "key[i]") for every table of the array `key`.
    void tables(const toml::table &t, const char *key, const std::string &prefix,
                const std::function<void(const toml::table &, const std::string &)> &each) {
        const toml::node *n = t.get(key);
        // An absent array is no error and simply yields no calls; a caller that needs an entry
        // must check that itself, as read_table does for linecards.
        if (n == nullptr) return;
        const toml::array *a = n->as_array();
        const std::string name = prefix.empty() ? key : prefix + "." + key;
        // This is what a single-bracket header gives: [linecard] makes a table, and only
        // [[linecard]] makes an array. An inline array such as members = [{ ... }] passes as well.
        if (a == nullptr) {
            fail(n, name, "not an array of tables");
            return;
        }
        // Stops after the first item whose callback failed. Indexes count from 0, so the second
        // linecard is reported as "linecard[1]".
        for (size_t i = 0; i < a->size() && !failed_; ++i) {
            const toml::table *item = (*a)[i].as_table();
            const std::string where = name + "[" + std::to_string(i) + "]";
            if (item == nullptr) {
                fail(&(*a)[i], where, "not a table");
                return;
            }
            each(*item, where);
        }
    }

private:
    std::string file_;
    std::string *error_;
    bool failed_ = false;
};

// Upper limits for Reader::integer, signed and 64 bits wide like the TOML integers they are
// compared with.
constexpr int64_t kU8 = 0xff, kU16 = 0xffff, kU32 = 0xffffffff;

// Shared by a port channel's members and a vfc's bindings, which have the same two keys. Entries
// keep the order of the file; an absent key gives an empty list.
std::vector<Member> members(Reader &rd, const toml::table &t, const std::string &where, const char *key) {
    std::vector<Member> out;
    rd.tables(t, key, where, [&](const toml::table &m, const std::string &w) {
        rd.only(m, w, {"if_index", "member_byte"});
        Member x;
        x.if_index = rd.integer<uint32_t>(m, w, "if_index", 0, kU32);
        x.member_byte = rd.integer<uint8_t>(m, w, "member_byte", 0, kU8, uint8_t{0});
        out.push_back(x);
    });
    return out;
}

// Sections are read in the fixed order below, so with several mistakes the one reported is the
// first in this order, not the first in the file. The chassis is filled even past an error and
// returned only if none occurred.
std::optional<Chassis> read_table(const toml::table &root, const std::string &file, std::string *error) {
    Reader rd(file, error);
    Chassis c;
    rd.only(root, "", {"name", "linecard", "module", "interface", "port_channel", "vfc", "path"});
    if (const toml::node *n = root.get("name")) {
        if (const auto s = n->value_exact<std::string>()) {
            c.name = *s;
        } else {
            rd.fail(n, "name", "not a string");
        }
    }
    // `slots` is shared by [[linecard]] and [[module]], so a slot named in both is refused;
    // `nodes` covers linecards alone.
    std::set<uint8_t> slots;
    std::set<uint32_t> nodes;
    // Linecards come through here too, so c.modules ends up holding a module for every linecard,
    // followed by those without one.
    auto add_module = [&](const toml::table &t, const std::string &w, uint8_t slot, uint16_t card) {
        // t.get("slot") is null when the key is missing, but the reader has then already failed
        // and this call does nothing.
        if (!slots.insert(slot).second) rd.fail(t.get("slot"), w + ".slot", "slot " + std::to_string(slot) + " is described twice");
        c.modules.push_back(Module{slot, card});
    };
    rd.tables(root, "linecard", "", [&](const toml::table &t, const std::string &w) {
        rd.only(t, w, {"slot", "card_id", "node", "region"});
        Linecard l;
        l.slot = rd.integer<uint8_t>(t, w, "slot", 0, kU8);
        l.card_id = rd.integer<uint16_t>(t, w, "card_id", 0, kU16);
        add_module(t, w, l.slot, l.card_id);
        // The slot has to be read first, as the default derives from it: slot 0 gives 0x0102 and
        // slot 4 gives 0x0502.
        l.node = rd.integer<uint32_t>(t, w, "node", 0, kU32, node_of_slot(l.slot));
        // Requests, faults and region settings find a linecard by its node, so two may not share
        // one. A default can collide with a given value: slot 0 without a node and another
        // linecard with node = 0x0102. The error points at the table because the node key may be
        // absent.
        if (!nodes.insert(l.node).second) rd.fail(&t, w + ".node", "node " + std::to_string(l.node) + " is described twice");
        // All nodes with a top byte of 0xff are refused, 0xff000001 for example, along with the
        // two fixed ones. The daemon answers for such nodes apart from any linecard.
        if ((l.node & 0xff000000u) == 0xff000000u || l.node == emu::kFixedNode || l.node == emu::kDownloadNode) {
            rd.fail(&t, w + ".node", "a group or fixed node cannot be a linecard");
        }
        // Made anew for each linecard: two linecards may both describe instance 0, region 1, but
        // one linecard may not do so twice. Region 1 of instance 1 is a different region.
        std::set<std::pair<uint8_t, uint8_t>> seen;
        rd.tables(t, "region", w, [&](const toml::table &g, const std::string &gw) {
            rd.only(g, gw, {"instance", "region", "capacity", "kind"});
            RegionConfig r;
            r.instance = rd.integer<uint8_t>(g, gw, "instance", 0, 1);
            r.region = rd.integer<uint8_t>(g, gw, "region", 0, kU8);
            // The fallback 0 lies below the allowed minimum of 1, so 0 can only mean "not given".
            // The daemon's configure_regions relies on this and then leaves the emulator's default
            // capacity in place.
            r.capacity =
                rd.integer<uint32_t>(g, gw, "capacity", 1, static_cast<uint32_t>(emu::kMostCapacity), uint32_t{0});
            r.kind = rd.integer<uint8_t>(g, gw, "kind", 0, 1, uint8_t{0});
            if (!seen.insert({r.instance, r.region}).second) rd.fail(&g, gw, "region described twice");
            l.regions.push_back(r);
        });
        // Moved only after its regions have been read, since the callback above appends to
        // l.regions.
        c.linecards.push_back(std::move(l));
    });
    rd.tables(root, "module", "", [&](const toml::table &t, const std::string &w) {
        rd.only(t, w, {"slot", "card_id"});
        // The highest slot here is 254, whereas a linecard may also take 255.
        const auto slot = rd.integer<uint8_t>(t, w, "slot", 0, 0xfe);
        add_module(t, w, slot, rd.integer<uint16_t>(t, w, "card_id", 0, kU16));
    });
    std::set<uint32_t> ifs;
    rd.tables(root, "interface", "", [&](const toml::table &t, const std::string &w) {
        rd.only(t, w, {"if_index", "type", "pc_subtype", "slot", "eth_slot", "eth_field2", "eth_field3",
                       "in_idxmap", "idx_slot", "node", "has_out_tcam_index", "out_tcam_index",
                       "kestrin_out_tcam_index"});
        Interface i;
        i.if_index = rd.integer<uint32_t>(t, w, "if_index", 0, kU32);
        if (!ifs.insert(i.if_index).second) rd.fail(t.get("if_index"), w + ".if_index", "interface described twice");
        i.type = rd.integer<uint8_t>(t, w, "type", 0, kU8);
        i.pc_subtype = rd.integer<uint8_t>(t, w, "pc_subtype", 0, kU8, uint8_t{0});
        // Must be read before eth_slot, idx_slot and node, whose defaults follow it: slot = 3
        // alone also makes eth_slot and idx_slot 3.
        i.slot = rd.integer<uint8_t>(t, w, "slot", 0, kU8);
        i.eth_slot = rd.integer<uint8_t>(t, w, "eth_slot", 0, kU8, i.slot);
        i.eth_field2 = rd.integer<uint8_t>(t, w, "eth_field2", 0, kU8, uint8_t{0});
        i.eth_field3 = rd.integer<uint8_t>(t, w, "eth_field3", 0, kU8, uint8_t{0});
        i.in_idxmap = rd.boolean(t, w, "in_idxmap", true);
        i.idx_slot = rd.integer<uint8_t>(t, w, "idx_slot", 0, kU8, i.slot);
        i.node = rd.integer<uint32_t>(t, w, "node", 0, kU32, node_of_slot(i.slot));
        i.has_out_tcam_index = rd.integer<uint32_t>(t, w, "has_out_tcam_index", 0, kU32, uint32_t{0});
        i.out_tcam_index = rd.integer<uint16_t>(t, w, "out_tcam_index", 0, kU16, uint16_t{0});
        i.kestrin_out_tcam_index = rd.integer<uint16_t>(t, w, "kestrin_out_tcam_index", 0, kU16, uint16_t{0});
        c.interfaces.push_back(i);
    });
    rd.tables(root, "port_channel", "", [&](const toml::table &t, const std::string &w) {
        rd.only(t, w, {"if_index", "members", "reported_count"});
        PortChannel p;
        p.if_index = rd.integer<uint32_t>(t, w, "if_index", 0, kU32);
        p.members = members(rd, t, w, "members");
        // Read after the members, as their number is the default. A given count is not compared
        // with the list, so a file can describe a channel that reports 2 members and lists one.
        p.reported = rd.integer<uint32_t>(t, w, "reported_count", 0, kU32, static_cast<uint32_t>(p.members.size()));
        c.port_channels.push_back(std::move(p));
    });
    rd.tables(root, "vfc", "", [&](const toml::table &t, const std::string &w) {
        rd.only(t, w, {"if_index", "bindings", "reported_count"});
        Vfc v;
        v.if_index = rd.integer<uint32_t>(t, w, "if_index", 0, kU32);
        v.bindings = members(rd, t, w, "bindings");
        // As for a port channel, except that this count is 16 bits wide, so a given value ends at
        // 65535.
        v.reported = rd.integer<uint16_t>(t, w, "reported_count", 0, kU16, static_cast<uint16_t>(v.bindings.size()));
        c.vfcs.push_back(std::move(v));
    });
    rd.tables(root, "path", "", [&](const toml::table &t, const std::string &w) {
        rd.only(t, w, {"path_index", "if_index"});
        Path p;
        p.path_index = rd.integer<uint32_t>(t, w, "path_index", 0, kU32);
        p.if_index = rd.integer<uint32_t>(t, w, "if_index", 0, kU32);
        c.paths.push_back(p);
    });
    // Without a linecard the daemon would answer no request at all.
    if (!rd.failed() && c.linecards.empty()) {
        // No node stands for something that is absent, so this message carries the file name
        // without a line.
        rd.fail(nullptr, "linecard", "none described: a chassis with no linecard serves nothing");
    }
    if (rd.failed()) return std::nullopt;
    return c;
}

// Gives syntax errors the same "FILE:LINE: " start as the Reader's messages, but without a key.
std::string parse_error_text(const toml::parse_error &e, const std::string &name) {
    std::ostringstream s;
    s << name;
    if (e.source().begin.line > 0) s << ':' << e.source().begin.line;
    s << ": " << e.description();
    return s.str();
}

}  // namespace

std::optional<Chassis> read_chassis_text(const std::string &text, const std::string &name, std::string *error) {
    try {
        // toml++ throws on a syntax error, hence the catch below; errors in the content come back
        // from read_table as an empty optional instead.
        const toml::table root = toml::parse(text, name);
        return read_table(root, name, error);
    } catch (const toml::parse_error &e) {
        if (error != nullptr) *error = parse_error_text(e, name);
        return std::nullopt;
    }
}

std::optional<Chassis> read_chassis_file(const std::string &path, std::string *error) {
    try {
        // A file that cannot be opened also arrives as a parse_error, so the catch below covers
        // it; it has no line, and the message is then "FILE: ...".
        const toml::table root = toml::parse_file(path);
        return read_table(root, path, error);
    } catch (const toml::parse_error &e) {
        if (error != nullptr) *error = parse_error_text(e, path);
        return std::nullopt;
    }
}

}  // namespace emud
