// The old place of acl_tcam/swplat.h, for code that still includes it here; not
// installed.  New code includes "acl_tcam/swplat.h".
#pragma once
#include "acl_tcam/swplat.h"
