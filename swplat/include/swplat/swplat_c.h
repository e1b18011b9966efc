/* The old place of acl_tcam/swplat_c.h, for code that still includes it
 * here; not installed.  New code includes "acl_tcam/swplat_c.h". */
#include "acl_tcam/swplat_c.h"
