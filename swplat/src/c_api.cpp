// The C view of the software platform's controls, over the C++ ones.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "acl_tcam/swplat.h"
#include "acl_tcam/swplat_c.h"
#include "platform_common/one_platform.h"

// Lets C callers drive the software platform by turning plain pointers, lengths and flags into the
// C++ types and passing them on. A caller describes interfaces and sets answers or failures, lets
// the code under it send, then reads back what was recorded. The platform's state stays behind the
// C++ calls; the only state here is the one console capture, so its begin and end must be paired.
// Functions that allocate here open a PlatformScope first.
ACL_TCAM_PLATFORM_PART(swplat)

namespace {

// The capture between swplat_console_capture_begin and _end.
std::unique_ptr<swplat::ConsoleCapture> c_console;

// text into buf (cap bytes), cut and terminated.
void copy_text(const std::string &text, char *buf, size_t cap) {
    if (buf == nullptr || cap == 0) return;
    // One byte is kept for the terminator: with cap 5, "status" arrives as "stat".
    const size_t n = std::min(text.size(), cap - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

}  // namespace

extern "C" {

mts_handle swplat_open_handle(void) { return swplat::open_handle(); }

void swplat_close_handle(mts_handle handle) { swplat::close_handle(handle); }

void swplat_reset(void) { swplat::reset(); }

// A null reply still answers the request, but with a message that has no payload; a non-null reply
// with len 0 gives an empty payload. The bytes are copied into the responder, so the caller's
// buffer may go after the call.
void swplat_answer(uint32_t node, uint32_t sap, const void *reply, size_t len) {
    swplat::detail::PlatformScope scope;
    swplat::Reply answer;
    if (reply != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(reply);
        answer = swplat::Bytes(bytes, bytes + len);
    }
    swplat::set_responder(node, sap, [answer](uint32_t, std::span<const uint8_t>) {
        return std::optional<swplat::Reply>(answer);
    });
}

void swplat_answer_status(uint32_t node, uint32_t sap, uint32_t status) {
    // The status goes first, big-endian, and the other eight bytes are zero: 0x01020304 gives 01
    // 02 03 04, then zeros.
    const uint8_t reply[12] = {static_cast<uint8_t>(status >> 24), static_cast<uint8_t>(status >> 16),
                               static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status)};
    swplat_answer(node, sap, reply, sizeof reply);
}

void swplat_fail_next_send(int err) { swplat::fail_send(1, err); }

// Counts refused and unrecorded sends too, so it can exceed the number of indexes
// swplat_sent_message accepts.
size_t swplat_sent_count(void) { return swplat::sends_total(); }

void swplat_record_sent(size_t limit) { swplat::record_sent(limit); }

// Returns the full payload size even when cap cuts the copy: 40 bytes into a buffer of 16 copies
// 16 and returns 40. A result of 0 means either no such record or an empty payload.
size_t swplat_sent_message(size_t index, uint32_t *opcode, mts_addr *dst, void *buf, size_t cap) {
    swplat::detail::PlatformScope scope;
    const std::optional<swplat::SentMessage> m = swplat::sent_at(index);
    if (!m) return 0;
    if (opcode != nullptr) *opcode = m->opcode;
    if (dst != nullptr) *dst = m->dst;
    if (buf != nullptr && cap > 0 && !m->payload.empty())
        std::memcpy(buf, m->payload.data(), std::min(cap, m->payload.size()));
    return m->payload.size();
}

size_t swplat_outstanding_refs(void) { return swplat::outstanding_refs(); }

void swplat_add_linecard(uint8_t slot, uint16_t card_id) { swplat::add_module(slot, card_id); }

void swplat_interface_init(swplat_interface *intf, uint8_t type, uint8_t slot) {
    *intf = swplat_interface{};
    intf->type = type;
    intf->slot = slot;
    intf->eth_slot = slot;
    intf->idx_slot = slot;
    intf->in_idxmap = 1;
    // Slot 3 gives 0x402; the mask makes slot 255 wrap to 0x002.
    intf->node = ((uint32_t{slot} + 1u) & 0xffu) << 8 | 2u;
}

void swplat_add_interface(uint32_t if_index, const swplat_interface *intf) {
    swplat::Interface i;
    i.type = intf->type;
    i.pc_subtype = intf->pc_subtype;
    i.slot = intf->slot;
    i.eth_slot = intf->eth_slot;
    i.eth_field2 = intf->eth_field2;
    i.eth_field3 = intf->eth_field3;
    i.in_idxmap = intf->in_idxmap != 0;
    i.node = intf->node;
    i.idx_slot = intf->idx_slot;
    i.has_out_tcam_index = intf->has_out_tcam_index;
    i.out_tcam_index = intf->out_tcam_index;
    i.kestrin_out_tcam_index = intf->kestrin_out_tcam_index;
    swplat::add_interface(if_index, i);
}

void swplat_add_port_channel(uint32_t if_index, const swplat_member *members, size_t count) {
    swplat::detail::PlatformScope scope;
    std::vector<swplat::Member> list;
    list.reserve(count);
    for (size_t k = 0; k < count; ++k) list.push_back({members[k].if_index, members[k].member_byte});
    swplat::add_port_channel(if_index, list);
}

int swplat_console_capture_begin(void) {
    swplat::detail::PlatformScope scope;
    if (c_console) return -1;
    c_console = std::make_unique<swplat::ConsoleCapture>();
    return 0;
}

int swplat_console_capture_end(char *out, size_t out_cap, char *err, size_t err_cap) {
    swplat::detail::PlatformScope scope;
    if (!c_console) return -1;
    // The text must be read before the reset, which closes the files holding it.
    const std::string out_text = c_console->out(), err_text = c_console->err();
    c_console.reset();
    copy_text(out_text, out, out_cap);
    copy_text(err_text, err, err_cap);
    return 0;
}

}  // extern "C"
