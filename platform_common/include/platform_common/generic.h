// What every platform here serves alike from the platform contract: the
// generic queue, the walk of a reply's TLV array once the platform has found
// how many bytes of the reply lie behind the array, and the answers of the
// interface and module databases made from a chassis record (each platform
// keeps records of its own type, with the same field names), and the index
// of live payloads those walks are bounded by.  Header only;
// the software platform and the socket platform each wrap these in their own
// exported functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "acl_tcam_platform.h"

namespace platform_common {

// What the interface and module databases answer for an unknown interface
// or record.
inline constexpr int kNotFound = 0x41;
// The error number of a receive whose reply did not come in time (ETIME).
inline constexpr int kErrTimerExpired = 62;

// The form of an interface index carried in request headers: a byte
// rotation, so that a missing or doubled conversion shows in the bytes of a
// message, and the same on every platform here, so that a linecard sees the
// bytes an in-process run sends.
constexpr uint32_t hton_if_index(uint32_t v) { return (v << 8) | (v >> 24); }

inline uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// TLV array: u16 reserved, u16 count, then items of u16 type, u16 length and
// the value, all big-endian; `avail` bytes of the reply from `base` on.
inline uint32_t tlv_count(const uint8_t *base, size_t avail) { return avail < 4 ? 0 : rd16(base + 2); }

// The item at *cursor (0 for the first), and the cursor moved past it; 1 when
// there is none.  An item whose value runs past the reply ends the walk
// unless `loose`.
inline int tlv_next(const uint8_t *base, size_t avail, bool loose, uint16_t *type, uint16_t *len,
                    const void **value, uint32_t *cursor) {
    const size_t at = 4 + size_t{*cursor};
    if (avail < at || avail - at < 4) return 1;
    const uint16_t l = rd16(base + at + 2);
    if (avail - at - 4 < l && !loose) return 1;
    if (type) *type = rd16(base + at);
    if (len) *len = l;
    if (value) *value = base + at + 4;
    *cursor += 4u + l;
    return 0;
}

inline int queue_traverse(gen_queue *queue, void *ctx, int (*cb)(void *, gen_queue_elem *)) {
    if (queue == nullptr) return 0;
    for (gen_queue_elem *e = queue->head; e != nullptr; e = e->link) {
        const int rc = cb(ctx, e);
        if (rc != 0) return rc;
    }
    return 0;
}

inline void enqueue_tail(gen_queue *queue, gen_queue_elem *elem) {
    elem->link = nullptr;
    if (queue->tail != nullptr) {
        queue->tail->link = elem;
    } else {
        queue->head = elem;
    }
    queue->tail = elem;
    ++queue->count;
}

inline gen_queue_elem *dequeue_head(gen_queue *queue) {
    gen_queue_elem *e = queue->head;
    if (e == nullptr) return nullptr;
    queue->head = e->link;
    if (queue->head == nullptr) queue->tail = nullptr;
    --queue->count;
    e->link = nullptr;
    return e;
}

// The payloads of the live messages by address, so that a read through a
// pointer into one (a TLV array in a reply) is bounded by it: the payload
// that holds a pointer is the last that starts at or before it.  The caller
// guards it with its own lock.
class PayloadIndex {
public:
    void add(const uint8_t *data, uint32_t size) { by_address_.emplace(reinterpret_cast<uintptr_t>(data), size); }
    void remove(const uint8_t *data) { by_address_.erase(reinterpret_cast<uintptr_t>(data)); }
    // How many bytes of its payload follow p; false when no payload holds p.
    bool bound_of(const void *p, size_t &avail) const {
        const auto at = reinterpret_cast<uintptr_t>(p);
        auto it = by_address_.upper_bound(at);
        if (it == by_address_.begin()) return false;
        --it;
        const uintptr_t into = at - it->first;
        if (into > it->second) return false;
        avail = it->second - into;
        return true;
    }

private:
    std::map<uintptr_t, uint32_t> by_address_;
};

// A port-channel index for number n: type code 4 in the top byte.
inline uint32_t port_channel_if_index(uint32_t number) { return 0x04000000u | (number & 0xffffffu); }

template <class Interface>
void put_eth_fields(const Interface &i, uint8_t *slot, uint8_t *field2, uint8_t *field3) {
    if (slot) *slot = i.eth_slot;
    if (field2) *field2 = i.eth_field2;
    if (field3) *field3 = i.eth_field3;
}

template <class Interface>
void put_idxmap_entry(idxmap_entry *entry, const Interface &i) {
    entry->slot = i.idx_slot;
    entry->has_out_tcam_index = i.has_out_tcam_index;
    entry->out_tcam_index = i.out_tcam_index;
    entry->kestrin_out_tcam_index = i.kestrin_out_tcam_index;
}

// Members (or bindings) into a contract struct's fixed array: as many as the
// array holds.
template <class Slot, size_t N, class Member>
void put_members(Slot (&slots)[N], const std::vector<Member> &members) {
    for (size_t k = 0; k < members.size() && k < N; ++k) {
        slots[k].if_index = members[k].if_index;
        slots[k].member_byte = members[k].member_byte;
    }
}

// The members a port channel reports: its count as recorded, at most 16 of
// them filled in.
template <class PortChannel>
void put_port_channel(pcmap_port_channel *pc, const PortChannel &p) {
    pc->num_members = p.reported;
    put_members(pc->members, p.members);
}

// The same for the bindings of a virtual FC interface.
template <class Vfc>
void put_vfc(mpmap_vfc_query *query, const Vfc &v) {
    query->num_bindings = v.reported;
    put_members(query->bindings, v.bindings);
}

}  // namespace platform_common
