// Unconditional byte reversal.  On the big-endian target this is the
// conversion between a host word and its little-endian form in a record;
// the codec itself does not rely on it (it writes the record's byte orders
// explicitly, whatever the host).
#include <cstdint>
#include <cstring>

#include "acl_tcam.h"
#include "transport/bytes.h"

namespace {

using acl::bytes::Order;

template <class T>
constexpr T reversed(T v) {
    std::byte b[sizeof(T)]{};
    acl::bytes::store_n(b, sizeof(T), v, Order::big);
    return static_cast<T>(acl::bytes::load_n(b, sizeof(T), Order::little));
}

static_assert(reversed<uint64_t>(0x0102030405060708u) == 0x0807060504030201u);
static_assert(reversed<uint32_t>(0x00fffcffu) == 0xfffcff00u);

}  // namespace

extern "C" {

ACL_TCAM_API uint64_t acl_tcam_hton64_force(uint64_t value) { return reversed(value); }

ACL_TCAM_API uint32_t acl_tcam_htonl_force(uint32_t value) { return reversed(value); }

ACL_TCAM_API uint32_t *acl_tcam_hton_fcid_force(uint32_t *out, uint32_t fcid) {
    const uint32_t v = reversed(fcid);
    std::memcpy(out, &v, sizeof v);
    return out;
}

ACL_TCAM_API uint32_t acl_tcam_ntoh_fcid_force(const uint32_t *in) {
    uint32_t v;
    std::memcpy(&v, in, sizeof v);
    return reversed(v);
}

ACL_TCAM_API uint32_t acl_tcam_ntoh_fcid_force_kestrin(const uint32_t *in) {
    return acl_tcam_ntoh_fcid_force(in);
}

}  // extern "C"
