// FCoE and fabric route requests: FCoE interface notifications, interop-4
// local routes and FIB notices.
#include "state.h"

namespace emu {

using namespace detail;
using wire::Reader;

Outcome Service::State::fcoe_interface(uint32_t node, std::span<const uint8_t> req) {
    if (req.size() != 12) return fail(Layout::basic, kMalformed, 0);
    // The request is kept byte for byte in arrival order; nothing in it is decoded, and a repeated
    // notice is stored again.
    fcoe[node].emplace_back(req.begin(), req.end());
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

Outcome Service::State::interop4(std::span<const uint8_t> req) {
    Reader r(req);
    const uint32_t program = r.u32();
    const uint32_t vsan = r.u32();
    const uint8_t domain = r.u8();
    const uint32_t flags = r.u32();
    if (!r.ok() || r.left() != 0) return fail(Layout::basic, kMalformed, 0);
    // Program 1 adds the route or overwrites the flags of the one already under this VSAN and
    // domain. Any other value removes it, and removing a route that is not there is answered with
    // kNotFound.
    if (program == 1) {
        routes[{vsan, domain}] = flags;
    } else if (routes.erase({vsan, domain}) == 0) {
        return fail(Layout::basic, kNotFound, 0);
    }
    return Outcome{0, reply(Layout::basic, 0, 0)};
}

Outcome Service::State::fib_notice(std::span<const uint8_t> req) { return keep_three_words(req, fib); }

}  // namespace emu
