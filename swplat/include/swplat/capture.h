// The old place of acl_tcam/capture.h, for code that still includes it here; not
// installed.  New code includes "acl_tcam/capture.h".
#pragma once
#include "acl_tcam/capture.h"
