// Fuzz target for the chassis daemon's frame reader: the input is a byte
// stream as a client could write it, handed to the reader in pieces whose
// sizes the input's first byte chooses.  Every frame the reader gives must
// be exactly the bytes it consumed (written again, they are the same), of a
// kind a client may send, within the size bound; a control frame's
// arguments are read with the daemon's bounded decoders.  Once the reader
// fails it stays failed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "emud/chassis.h"
#include "emud/control.h"
#include "emud/frame.h"

namespace {

void require(bool ok, const char *rule) {
    if (!ok) {
        std::fprintf(stderr, "fuzz target: %s\n", rule);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = size_t{data[0]} % 61 + 1;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    emud::FrameReader reader(emud::kClientKinds, 0);
    emud::Bytes consumed;  // every frame given, written again
    size_t fed = 0;
    bool failed = false;
    emud::Frame f;
    while (!failed) {
        const auto r = reader.next(f);
        if (r == emud::FrameReader::Result::frame) {
            require(f.header.kind == emud::Kind::request || f.header.kind == emud::Kind::control,
                    "a frame of a kind clients do not send");
            require(f.header.flags == 0, "a frame with flags from a client");
            require(f.payload.size() <= emud::kMaxPayload, "an oversized frame");
            emud::append_frame(consumed, f.header, f.payload);
            if (f.header.kind == emud::Kind::control) {
                (void)emud::decode_fault(f.payload);
                (void)emud::decode_dump(f.payload);
                (void)emud::decode_hello(f.payload);
            }
            continue;
        }
        if (r == emud::FrameReader::Result::error) {
            require(reader.error() != nullptr, "a failure without a reason");
            failed = true;
            break;
        }
        if (fed == stream.size()) break;
        const size_t n = std::min(piece, stream.size() - fed);
        reader.append(stream.subspan(fed, n));
        fed += n;
    }
    // The frames taken are the stream's first bytes, unchanged.
    require(consumed.size() <= stream.size() &&
                std::equal(consumed.begin(), consumed.end(), stream.begin()),
            "frames that are not the bytes read");
    // Read to the end without a failure: every byte is in a frame taken or
    // still held for the next one.
    if (!failed) require(consumed.size() + reader.held() == stream.size(), "bytes lost");
    if (failed) require(reader.next(f) == emud::FrameReader::Result::error, "a failed reader that recovered");
    return 0;
}
