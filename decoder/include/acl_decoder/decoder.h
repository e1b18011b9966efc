// The old place of acl_tcam/decoder.h, for code that still includes it here; not
// installed.  New code includes "acl_tcam/decoder.h".
#pragma once
#include "acl_tcam/decoder.h"
