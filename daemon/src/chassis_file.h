// Reads a chassis file (TOML) into the chassis the daemon emulates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "emud/chassis.h"

namespace emud {

// The most entries a region of the daemon holds (what a client may make it
// take); an emulator in a program's own process may be given more.
inline constexpr uint32_t kDaemonMostCapacity = 65536;

// The chassis described by the file at path, or no value with *error set to
// "FILE:LINE: KEY: what is wrong" (or "FILE: ..." where no line applies).
// A region's capacity is at most most_capacity.
std::optional<Chassis> read_chassis_file(const std::string &path, std::string *error,
                                         uint32_t most_capacity = kDaemonMostCapacity);
// The same from text, with `name` standing for the file in errors.
std::optional<Chassis> read_chassis_text(const std::string &text, const std::string &name,
                                         std::string *error, uint32_t most_capacity = kDaemonMostCapacity);

}  // namespace emud
