// Reads a chassis file (TOML) into the chassis the daemon emulates.
#pragma once

#include <optional>
#include <string>

#include "emud/chassis.h"

namespace emud {

// The chassis described by the file at path, or no value with *error set to
// "FILE:LINE: KEY: what is wrong" (or "FILE: ..." where no line applies).
std::optional<Chassis> read_chassis_file(const std::string &path, std::string *error);
// The same from text, with `name` standing for the file in errors.
std::optional<Chassis> read_chassis_text(const std::string &text, const std::string &name,
                                         std::string *error);

}  // namespace emud
