// The capture's C interface (acl_tcam/capture_c.h), over the C++ one.
#include <algorithm>
#include <cstring>
#include <string>

#include "acl_tcam/capture_c.h"
#include "acl_tcam/capture.h"

extern "C" {

int swplat_capture_start(const char *path, char *error, size_t error_cap) {
    std::string why;
    // A null path never reaches capture_start, so a capture already running goes on; any other
    // failed start has closed it by then.
    if (path != nullptr && swplat::capture_start(path, &why)) return 0;
    if (path == nullptr) why = "no path";
    if (error != nullptr && error_cap > 0) {
        // A longer reason is cut: with error_cap 8, 7 bytes and the terminator.
        const size_t n = std::min(why.size(), error_cap - 1);
        std::memcpy(error, why.data(), n);
        error[n] = '\0';
    }
    return -1;
}

void swplat_capture_stop(void) { swplat::capture_stop(); }

size_t swplat_capture_count(void) { return swplat::capture_count(); }

}  // extern "C"
