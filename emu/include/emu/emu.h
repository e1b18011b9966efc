// The old place of acl_tcam/emu.h, for code that still includes it here; not
// installed.  New code includes "acl_tcam/emu.h".
#pragma once
#include "acl_tcam/emu.h"
