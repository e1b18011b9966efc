// The socket platform's mark: see platform_common/one_platform.h.
#include "platform_common/one_platform.h"

ACL_TCAM_PLATFORM_DEFINE(sockplat)
