// Frame writer and reader of the daemon's wire.
#include "emud/frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace emud {

void append_header(Bytes &out, const Header &h) {
    ByteWriter w(out);
    w.u8(kVersion).u8(static_cast<uint8_t>(h.kind)).u16(h.flags);
    w.u32(h.node).u32(h.sap).u32(h.opcode).u32(h.token).u32(h.segment);
}

size_t append_head(Bytes &out, const Header &h, std::span<const std::span<const uint8_t>> payload) {
    size_t n = 0;
    for (const auto &p : payload) n += p.size();
    ByteWriter(out).u32(static_cast<uint32_t>(kHeaderLen + n));
    append_header(out, h);
    return n;
}

void append_frame(Bytes &out, const Header &h, std::span<const std::span<const uint8_t>> payload) {
    const size_t n = append_head(out, h, payload);
    out.reserve(out.size() + n);
    for (const auto &p : payload) out.insert(out.end(), p.begin(), p.end());
}

void append_frame(Bytes &out, const Header &h, std::span<const uint8_t> payload) {
    const std::span<const uint8_t> one[] = {payload};
    append_frame(out, h, one);
}

std::span<uint8_t> FrameReader::space(size_t want) {
    if (start_ > 0 && (start_ == end_ || start_ > buf_.size() / 2)) {
        std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (buf_.size() - end_ < want) buf_.resize(end_ + want);
    return std::span<uint8_t>(buf_.data() + end_, buf_.size() - end_);
}

void FrameReader::commit(size_t n) { end_ += n; }

void FrameReader::append(std::span<const uint8_t> bytes) {
    auto room = space(bytes.size());
    if (!bytes.empty()) std::memcpy(room.data(), bytes.data(), bytes.size());
    commit(bytes.size());
}

FrameReader::Result FrameReader::fail(const char *why) {
    error_ = why;
    return Result::error;
}

size_t FrameReader::wanted() const {
    const size_t held = end_ - start_;
    if (held < kLengthLen) return kLengthLen - held;
    ByteReader r(std::span<const uint8_t>(buf_.data() + start_, kLengthLen));
    // A length next() refuses asks for no more than the largest frame, so
    // that room made before next() has looked stays bounded.
    const size_t total = kLengthLen + std::min<size_t>(r.u32(), kHeaderLen + kMaxPayload);
    return total > held ? total - held : 0;
}

FrameReader::Result FrameReader::next(Frame &out) {
    if (error_ != nullptr) return Result::error;
    const size_t held = end_ - start_;
    if (held < kLengthLen) return Result::need_more;
    const std::span<const uint8_t> data(buf_.data() + start_, held);
    ByteReader len_reader(data.first(kLengthLen));
    const uint32_t len = len_reader.u32();
    if (len < kHeaderLen) {
        std::snprintf(detail_, sizeof detail_, "frame length %u, shorter than its header", len);
        return fail(detail_);
    }
    if (len - kHeaderLen > kMaxPayload) {
        std::snprintf(detail_, sizeof detail_, "oversized frame (%u bytes, at most %u)", len,
                      static_cast<unsigned>(kHeaderLen + kMaxPayload));
        return fail(detail_);
    }
    if (held < kLengthLen + kHeaderLen) return Result::need_more;
    ByteReader r(data.subspan(kLengthLen, kHeaderLen));
    const uint8_t version = r.u8();
    const uint8_t kind = r.u8();
    const uint16_t flags = r.u16();
    if (version != kVersion) {
        std::snprintf(detail_, sizeof detail_, "frame of version %u (expected %u)", version, kVersion);
        return fail(detail_);
    }
    if (kind >= 32 || (kinds_ & (1u << kind)) == 0) {
        std::snprintf(detail_, sizeof detail_, "frame of unknown kind %u", kind);
        return fail(detail_);
    }
    if ((flags & ~flags_) != 0) {
        std::snprintf(detail_, sizeof detail_, "frame with unknown flags 0x%x", flags);
        return fail(detail_);
    }
    if (held < kLengthLen + len) return Result::need_more;
    out.header.kind = static_cast<Kind>(kind);
    out.header.flags = flags;
    out.header.node = r.u32();
    out.header.sap = r.u32();
    out.header.opcode = r.u32();
    out.header.token = r.u32();
    out.header.segment = r.u32();
    const auto body = data.subspan(kLengthLen + kHeaderLen, len - kHeaderLen);
    out.payload.assign(body.begin(), body.end());
    start_ += kLengthLen + len;
    return Result::frame;
}

}  // namespace emud
