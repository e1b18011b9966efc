// Shared pieces of the socket platform.
#pragma once

#include <memory>

#include "emud/chassis.h"

#define SOCKPLAT_EXPORT __attribute__((visibility("default")))

namespace sockplat {

// The chassis the database queries answer from (the latest hello's).
void set_chassis(std::shared_ptr<const emud::Chassis> chassis);

}  // namespace sockplat
