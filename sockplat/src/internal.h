// Shared pieces of the socket platform.
#pragma once

#include <cstddef>
#include <memory>

#include "acl_tcam_platform.h"
#include "emud/chassis.h"

#define SOCKPLAT_EXPORT __attribute__((visibility("default")))

namespace sockplat {

// The chassis the database queries answer from (the latest hello's).
void set_chassis(std::shared_ptr<const emud::Chassis> chassis);

// The live reply payload that holds p, and how many bytes follow p in it.
bool bound_of(const void *p, size_t &avail);

// What a handle keeps for replies (for tests): replies arrived and not yet
// taken, and tokens of requests whose reply is still awaited.
size_t replies_kept(mts_handle handle);
size_t replies_awaited(mts_handle handle);

}  // namespace sockplat
