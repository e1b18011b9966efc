// The chassis in the hello frame.  Every count is checked against the bytes
// that are left before anything is allocated for it.
#include "emud/chassis.h"

#include <algorithm>

namespace emud {
namespace {

// Serializes a Hello to a big-endian payload and back, and finds chassis records by key with a
// linear search. The encoder and decoder walk the same fields in the same order; nothing in the
// payload tags a field, so a change on one side needs the same change on the other and in the
// minimum sizes. Lists travel as a u32 count followed by their items, nested lists inside their
// parent. Decoding leans on the sticky reader: after a failure reads give 0, loops stop, and one
// final check rejects everything.
template <class T, class K, class Key>
const T *find_by(const std::vector<T> &v, K T::*field, Key key) {
    // The first match wins, so a later duplicate key is never found. The pointer refers into the
    // vector and dangles once that reallocates or is destroyed.
    auto it = std::find_if(v.begin(), v.end(), [&](const T &t) { return t.*field == key; });
    return it == v.end() ? nullptr : &*it;
}

// Smallest encoded size of one item, with a nested list counted as its u32 count alone: a linecard
// is 4 + 1 + 2 + 4 = 11. Too large a value here could reject valid payloads.
constexpr size_t kInterfaceLen = 24, kMemberLen = 5, kPortChannelLen = 12, kVfcLen = 10,
                 kPathLen = 8, kModuleLen = 3, kLinecardLen = 11, kRegionLen = 7;

void put_members(ByteWriter &w, const std::vector<Member> &ms) {
    w.u32(static_cast<uint32_t>(ms.size()));
    for (const Member &m : ms) w.u32(m.if_index).u8(m.member_byte);
}

bool get_members(ByteReader &r, std::vector<Member> &ms) {
    // With 12 bytes left after the count, at most 12 / 5 = 2 members fit; a count of 3 fails the
    // reader and yields 0, so the loop is skipped.
    const uint32_t n = r.count(kMemberLen);
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        Member m;
        m.if_index = r.u32();
        m.member_byte = r.u8();
        ms.push_back(m);
    }
    return r.ok();
}

}  // namespace

const Interface *Chassis::interface(uint32_t if_index) const {
    return find_by(interfaces, &Interface::if_index, if_index);
}
const PortChannel *Chassis::port_channel(uint32_t if_index) const {
    return find_by(port_channels, &PortChannel::if_index, if_index);
}
const Vfc *Chassis::vfc(uint32_t if_index) const { return find_by(vfcs, &Vfc::if_index, if_index); }
const Path *Chassis::path(uint32_t path_index) const {
    return find_by(paths, &Path::path_index, path_index);
}
const Module *Chassis::module(uint8_t slot) const { return find_by(modules, &Module::slot, slot); }

Bytes encode_hello(const Hello &hello) {
    Bytes out;
    ByteWriter w(out);
    const Chassis &c = hello.chassis;
    w.u32(hello.client).text(c.name);
    w.u32(static_cast<uint32_t>(c.linecards.size()));
    for (const Linecard &l : c.linecards) {
        w.u32(l.node).u8(l.slot).u16(l.card_id).u32(static_cast<uint32_t>(l.regions.size()));
        for (const RegionConfig &g : l.regions) w.u8(g.instance).u8(g.region).u32(g.capacity).u8(g.kind);
    }
    w.u32(static_cast<uint32_t>(c.interfaces.size()));
    for (const Interface &i : c.interfaces) {
        w.u32(i.if_index).u8(i.type).u8(i.pc_subtype).u8(i.slot).u8(i.eth_slot).u8(i.eth_field2);
        w.u8(i.eth_field3).u8(i.in_idxmap ? 1 : 0).u8(i.idx_slot).u32(i.node).u32(i.has_out_tcam_index);
        w.u16(i.out_tcam_index).u16(i.kestrin_out_tcam_index);
    }
    w.u32(static_cast<uint32_t>(c.port_channels.size()));
    for (const PortChannel &p : c.port_channels) {
        // The reported number is sent apart from the member count, so the two may differ and both
        // survive the round trip.
        w.u32(p.if_index).u32(p.reported);
        put_members(w, p.members);
    }
    w.u32(static_cast<uint32_t>(c.vfcs.size()));
    for (const Vfc &v : c.vfcs) {
        w.u32(v.if_index).u16(v.reported);
        put_members(w, v.bindings);
    }
    w.u32(static_cast<uint32_t>(c.paths.size()));
    for (const Path &p : c.paths) w.u32(p.path_index).u32(p.if_index);
    w.u32(static_cast<uint32_t>(c.modules.size()));
    for (const Module &m : c.modules) w.u8(m.slot).u16(m.card_id);
    return out;
}

std::optional<Hello> decode_hello(std::span<const uint8_t> payload) {
    ByteReader r(payload);
    Hello h;
    Chassis &c = h.chassis;
    h.client = r.u32();
    c.name = r.text();
    for (uint32_t n = r.count(kLinecardLen), i = 0; i < n && r.ok(); ++i) {
        Linecard l;
        l.node = r.u32();
        l.slot = r.u8();
        l.card_id = r.u16();
        // Regions make a linecard longer than its minimum, so the outer count can pass and the
        // bytes still run out here; r.ok() then ends both loops.
        for (uint32_t k = r.count(kRegionLen), j = 0; j < k && r.ok(); ++j) {
            RegionConfig g;
            g.instance = r.u8();
            g.region = r.u8();
            g.capacity = r.u32();
            g.kind = r.u8();
            l.regions.push_back(g);
        }
        c.linecards.push_back(std::move(l));
    }
    for (uint32_t n = r.count(kInterfaceLen), i = 0; i < n && r.ok(); ++i) {
        Interface f;
        f.if_index = r.u32();
        f.type = r.u8();
        f.pc_subtype = r.u8();
        f.slot = r.u8();
        f.eth_slot = r.u8();
        f.eth_field2 = r.u8();
        f.eth_field3 = r.u8();
        f.in_idxmap = r.u8() != 0;
        f.idx_slot = r.u8();
        f.node = r.u32();
        f.has_out_tcam_index = r.u32();
        f.out_tcam_index = r.u16();
        f.kestrin_out_tcam_index = r.u16();
        c.interfaces.push_back(f);
    }
    for (uint32_t n = r.count(kPortChannelLen), i = 0; i < n && r.ok(); ++i) {
        PortChannel p;
        p.if_index = r.u32();
        p.reported = r.u32();
        // The result can be ignored because the reader remembers the failure; a partly filled item
        // never reaches the caller.
        get_members(r, p.members);
        c.port_channels.push_back(std::move(p));
    }
    for (uint32_t n = r.count(kVfcLen), i = 0; i < n && r.ok(); ++i) {
        Vfc v;
        v.if_index = r.u32();
        v.reported = r.u16();
        get_members(r, v.bindings);
        c.vfcs.push_back(std::move(v));
    }
    for (uint32_t n = r.count(kPathLen), i = 0; i < n && r.ok(); ++i) {
        Path p;
        p.path_index = r.u32();
        p.if_index = r.u32();
        c.paths.push_back(p);
    }
    for (uint32_t n = r.count(kModuleLen), i = 0; i < n && r.ok(); ++i) {
        Module m;
        m.slot = r.u8();
        m.card_id = r.u16();
        c.modules.push_back(m);
    }
    // Leftover bytes are refused as well as short reads, so a payload with extra fields at its end
    // does not decode.
    if (!r.done()) return std::nullopt;
    return h;
}

}  // namespace emud
