// Diagnostics and table requests: entry dump, location query, shadow TCAM
// print, usage report and table download.
#include <algorithm>
#include <cstdio>

#include "state.h"

namespace emu {

using namespace detail;
using wire::Reader;
using wire::put32;

// Answers the requests that inspect tables, and stores the usage and download messages for the
// accessors. Each handler decodes its fields in wire order and refuses a payload that is too short
// or too long before it looks at any state. The table queries then check instance and linecard,
// and use find_region, which adds nothing, so a region not yet named reads as empty with default
// capacity. The State's mutex is already held by the caller, and each reply owns its bytes, so it
// stays valid when the record arena is compacted afterwards.
Outcome Service::State::shadow(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint32_t print_all = r.u32();
    const uint8_t vemra = r.u8();
    const uint8_t instance = r.u8();
    r.skip(4);  // flags
    const uint32_t value = r.u32();
    if (!r.ok() || r.left() != 0) return fail(Layout::shadow, kMalformed, seq);
    if (instance > 1) return fail(Layout::shadow, kBadInstance, seq);
    // The dispatcher passes node 0 for a request that came through the fixed node; the linecard is
    // then the one in the slot given by this byte. A request sent to a linecard keeps that node
    // and ignores the byte.
    if (node == 0) node = Service::node_of_slot(vemra);
    if (!has_linecard(node)) return fail(Layout::shadow, kNotFound, seq);

    std::string text;
    char line[96];
    std::snprintf(line, sizeof line, "shadow TCAM: node 0x%x, TCAM instance %u\n",
                  static_cast<unsigned>(node), static_cast<unsigned>(instance));
    text += line;
    size_t shown = 0;
    // One region's line and its records; `reg` null for a region that no
    // request or setting has named (empty, of the default kind and capacity).
    const auto show = [&](unsigned region_id, const Region *reg) {
        ++shown;
        const int kind = reg != nullptr ? reg->kind : 0;
        std::snprintf(line, sizeof line, "region %u (kind %d): %zu of %zu entries\n", region_id, kind,
                      reg != nullptr ? reg->table.size() : 0, reg != nullptr ? reg->capacity : kDefaultCapacity);
        text += line;
        if (reg == nullptr) return;
        const Table &table = reg->table;
        size_t i = 0;
        // Follows the table's order by its links, with i only numbering the lines. An empty region
        // can get here when it is asked for by number, so the loop relies on at(0) giving kNone
        // then.
        for (uint32_t n = table.at(0); n != Table::kNone; n = table.next(n), ++i) {
            std::snprintf(line, sizeof line, "  [%zu] ", i);
            text += line;
            wire::describe(text, kind, table.bytes(n), table.loc(n).gen6 != 0);
            text += '\n';
        }
    };
    // A region number above 255 prints no region and still succeeds, with the text "no entries";
    // without the range check the cast would turn 256 into region 0.
    if (print_all == 0) {
        // Region `value` whatever came before: whether a request (even one
        // that failed, or a dump) made room for it changes nothing it holds.
        if (value <= 0xff) show(value, find_region(node, instance, static_cast<uint8_t>(value)));
    } else {
        for (const auto &[key, reg] : regions) {
            if (key.node != node || key.instance != instance || reg->table.size() == 0) continue;
            show(key.region, reg.get());
        }
    }
    if (shown == 0) text += "no entries\n";
    // The layout is 21 bytes, the last being the NUL of an empty text. That byte is replaced by
    // the text and a new NUL, so 100 characters of text make a reply of 121 bytes.
    Bytes out = reply(Layout::shadow, 0, seq);
    out.pop_back();  // the empty text's NUL
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return Outcome{0, std::move(out)};
}

Outcome Service::State::dump(std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t slot = r.u8();
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    const uint32_t first = r.u32();
    const uint32_t most = r.u32();
    if (!r.ok() || r.left() != 0) return fail(Layout::dump, kMalformed, seq);
    if (instance > 1) return fail(Layout::dump, kBadInstance, seq);
    const uint32_t node = Service::node_of_slot(slot);
    if (!has_linecard(node)) return fail(Layout::dump, kNotFound, seq);
    const Region *reg = find_region(node, instance, region_id);
    const size_t size = reg == nullptr ? 0 : reg->table.size();
    // A missing region counts as size 0, and the copy below relies on the page then being empty,
    // since it dereferences reg.
    const auto [from, n] = page_of(size, first, most);
    Bytes out;
    put32(out, 0);
    put32(out, 0);
    put32(out, seq);
    // Three words make 12 bytes, padded to 28; the page's count and the table's full size follow,
    // so records start at offset 36, the length of a failed dump's reply.
    out.resize(28, 0);
    put32(out, static_cast<uint32_t>(n));
    put32(out, static_cast<uint32_t>(size));
    if (n > 0) {
        // Records are at most a few hundred bytes; reserve for the common case.
        out.reserve(out.size() + n * 32);
        uint32_t at = reg->table.at(from);
        for (size_t i = 0; i < n; ++i, at = reg->table.next(at)) {
            const auto b = reg->table.bytes(at);
            out.insert(out.end(), b.begin(), b.end());
        }
    }
    return Outcome{0, std::move(out)};
}

Outcome Service::State::sloc(std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t seq = r.u32();
    const uint8_t instance = r.u8();
    const uint8_t region_id = r.u8();
    const uint32_t slot = r.u32();
    r.skip(4);
    // The slot is a full word here, but slot numbers are bytes: 256 is refused rather than cut
    // down to slot 0.
    if (!r.ok() || r.left() != 0 || slot > 0xff) return fail(Layout::sloc, kMalformed, seq);
    if (instance > 1) return fail(Layout::sloc, kBadInstance, seq);
    const uint32_t node = Service::node_of_slot(static_cast<uint8_t>(slot));
    if (!has_linecard(node)) return fail(Layout::sloc, kNotFound, seq);
    const Region *reg = find_region(node, instance, region_id);
    // The 12-byte basic reply plus size and capacity comes to 20 bytes, the same length as this
    // request's failure layout.
    Bytes out = reply(Layout::basic, 0, seq);
    put32(out, static_cast<uint32_t>(reg == nullptr ? 0 : reg->table.size()));
    put32(out, static_cast<uint32_t>(reg == nullptr ? kDefaultCapacity : reg->capacity));
    return Outcome{0, std::move(out)};
}

Outcome Service::State::usage_msg(uint32_t node, std::span<const uint8_t> req) {
    Reader r(req);
    Usage u;
    u.slot = r.u8();
    u.value = r.u32();
    const uint32_t one = r.u32();
    if (!r.ok() || r.left() != 0 || one != 1) return fail(Layout::basic, kMalformed, 0);
    // A later report from the same node replaces the earlier one. The request carries no sequence
    // number, hence the 0 in both replies.
    usage[node] = u;
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

Outcome Service::State::download(std::span<const uint8_t> req) {
    Reader r(req);
    Download d;
    d.arg1 = r.u32();
    const uint32_t twelve = r.u32();
    d.arg2 = r.u32();
    if (!r.ok() || r.left() != 0 || twelve != 12) return fail(Layout::basic, kMalformed, 0);
    // Appended rather than keyed, so repeated downloads are kept in order of arrival until the
    // service is cleared.
    downloads.push_back(d);
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

}  // namespace emu
