/*
 * Prints the event line of a request and reads replies within their bounds. reply_payload exposes
 * the message's own bytes as a span without copying them, and decode_status_seq loads its two
 * words through it. tlv_word checks a value pointer against such a span before loading.
 */
#include "transport/request.h"

#include <cstdint>

#include "transport/bytes.h"
#include "transport/console.h"

namespace acl::request {

void print_event(const Family &family) { console::line("ACL TCAM Event! %s\n", family.name); }

bool reply_payload(mts_msg_ref *reply, size_t min_len, std::span<const std::byte> &out) {
    const void *data = mts_payload_get(reply);
    if (data == nullptr) return false;
    const uint32_t size = mts_payload_size(reply);
    if (size < min_len) return false;
    out = std::span<const std::byte>(static_cast<const std::byte *>(data), size);
    return true;
}

bool tlv_word(std::span<const std::byte> payload, const void *value, uint16_t len,
              uint32_t &word) {
    if (value == nullptr || len < 4) return false;
    const auto begin = reinterpret_cast<uintptr_t>(payload.data());
    const auto at = reinterpret_cast<uintptr_t>(value);
    // Subtracting only after the earlier tests keeps the unsigned arithmetic from wrapping. In a
    // 12-byte payload a value at offset 8 passes, while one at offset 9 leaves 3 bytes and is
    // refused.
    if (at < begin || at - begin > payload.size() || payload.size() - (at - begin) < 4) {
        return false;
    }
    word = bytes::load32(static_cast<const std::byte *>(value));
    return true;
}

acl_tcam_status decode_status_seq(mts_msg_ref *reply, uint32_t *seq_num, uint32_t *status) {
    std::span<const std::byte> payload;
    if (!reply_payload(reply, 12, payload)) return ACL_TCAM_ERR_NO_PAYLOAD;
    *status = bytes::load32(payload.data());
    *seq_num = bytes::load32(payload.data() + 8);
    console::line("Seq#   : %d\n", static_cast<int>(*seq_num));
    return ACL_TCAM_OK;
}

}  // namespace acl::request
