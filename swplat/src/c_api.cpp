// The C view of the software platform's controls, over the C++ ones.
#include <algorithm>
#include <cstring>

#include "internal.h"
#include "swplat/swplat.h"
#include "swplat/swplat_c.h"

extern "C" {

mts_handle swplat_open_handle(void) { return swplat::open_handle(); }

void swplat_close_handle(mts_handle handle) { swplat::close_handle(handle); }

void swplat_reset(void) { swplat::reset(); }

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
    const uint8_t reply[12] = {static_cast<uint8_t>(status >> 24), static_cast<uint8_t>(status >> 16),
                               static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status)};
    swplat_answer(node, sap, reply, sizeof reply);
}

void swplat_fail_next_send(int err) { swplat::fail_send(1, err); }

size_t swplat_sent_count(void) { return swplat::sends_total(); }

void swplat_record_sent(size_t limit) { swplat::record_sent(limit); }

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

}  // extern "C"
