// The daemon's wire (the frame header, the chassis a client receives on
// connect and the control requests) is written and read with the tools'
// shared big-endian writer and bounded, sticky reader.
#pragma once

#include "platform_common/bytes.h"

namespace emud {

using Bytes = platform_common::Bytes;
using ByteWriter = platform_common::ByteWriter;
using ByteReader = platform_common::ByteReader;

}  // namespace emud
