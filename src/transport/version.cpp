// The library's own version, fixed when it was built.
#include "acl_tcam.h"

extern "C" const char *acl_tcam_version(void) { return ACL_TCAM_VERSION_STRING; }
