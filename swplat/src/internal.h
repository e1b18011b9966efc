// Shared pieces of the software platform.
#pragma once

#include <cstddef>

namespace swplat::detail {

// Marks code of the platform itself, so that its own heap use is not counted
// as the library's.
class PlatformScope {
public:
    PlatformScope();
    ~PlatformScope();
    PlatformScope(const PlatformScope &) = delete;
    PlatformScope &operator=(const PlatformScope &) = delete;
};

// Depth of platform code on this thread's stack.
int platform_depth();

void reset_mts();
void reset_chassis();

}  // namespace swplat::detail
