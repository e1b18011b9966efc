// Fuzz target for one reply decoder (ACL_FUZZ_DECODER names it): the input is
// the payload of a received reply.  The decoder must stay inside the payload
// (the sanitizers see the platform's buffer at its exact size), report a clean
// status, leave its outputs alone when the reply is short, and leave no
// message reference behind.
#include <cstdint>

#include "fuzz_support.h"
#include "reply_decoders.h"

#ifndef ACL_FUZZ_DECODER
#error "ACL_FUZZ_DECODER names the decoder of this target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const acl_test::ReplyDecoder *decoder = acl_test::find_reply_decoder(ACL_FUZZ_DECODER);
    acl_fuzz::require(decoder != nullptr, "no such decoder");
    constexpr uint32_t kUntouched = 0xa5a5a5a5u;
    uint32_t out[acl_test::kMaxOutputs];
    for (uint32_t &o : out) o = kUntouched;

    mts_msg_ref reply = acl_fuzz::receive(data, size);
    const acl_tcam_status result = decoder->decode(&reply, out);
    const char *broken =
        acl_test::check_decoded(*decoder, size > 0 ? data : nullptr, size, result, out, kUntouched);
    acl_fuzz::release(&reply);
    if (broken != nullptr) acl_fuzz::broken(broken);
    return 0;
}
