// Frame writer and reader of the daemon's wire.
#include "emud/frame.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace emud {

// Encodes a header and payload spans behind a 32-bit length word, and cuts a byte stream back into
// such frames. A reader keeps its unread bytes between start_ and end_ in one buffer of cap_
// bytes: space() hands out room, commit() counts what was put there, and next() takes a frame off
// the front. The capacity is charged to a ReadBudget when there is one, so each change of cap_
// goes with a take or a give. The first error sticks and frees the buffer.
void append_header(Bytes &out, const Header &h) {
    ByteWriter w(out);
    w.u8(kVersion).u8(static_cast<uint8_t>(h.kind)).u16(h.flags);
    w.u32(h.node).u32(h.sap).u32(h.opcode).u32(h.token).u32(h.segment);
}

// The length word counts header and payload but not itself. The payload bytes are not appended
// here: the caller must send exactly the returned number of them next.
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

// Takes all of n or nothing. The limit test subtracts so that the sum cannot wrap: with limit 100
// and 70 used, 40 is refused because 70 > 60. A lost exchange reloads the count, and the test runs
// again.
bool ReadBudget::take(size_t n) {
    size_t used = used_.load(std::memory_order_relaxed);
    do {
        if (n > limit_ || used > limit_ - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
}

FrameReader::~FrameReader() { release(); }

FrameReader::FrameReader(FrameReader &&o) noexcept
    : kinds_(o.kinds_), flags_(o.flags_), max_payload_(o.max_payload_), budget_(o.budget_),
      buf_(std::move(o.buf_)), cap_(std::exchange(o.cap_, 0)), start_(std::exchange(o.start_, 0)),
      end_(std::exchange(o.end_, 0)), error_(o.error_) {
    std::memcpy(detail_, o.detail_, sizeof detail_);
    // A formatted message lives inside the reader itself, so the pointer must follow the copy into
    // the new object.
    if (error_ == o.detail_) error_ = detail_;
}

FrameReader &FrameReader::operator=(FrameReader &&o) noexcept {
    if (this == &o) return *this;
    // Must come before budget_ is overwritten: the old buffer is counted in the old budget.
    release();
    kinds_ = o.kinds_;
    flags_ = o.flags_;
    max_payload_ = o.max_payload_;
    budget_ = o.budget_;
    buf_ = std::move(o.buf_);
    cap_ = std::exchange(o.cap_, 0);
    start_ = std::exchange(o.start_, 0);
    end_ = std::exchange(o.end_, 0);
    std::memcpy(detail_, o.detail_, sizeof detail_);
    error_ = o.error_ == o.detail_ ? detail_ : o.error_;
    return *this;
}

// Leaves start_ and end_ alone, so callers zero them as well. With cap_ at 0 a second call gives
// back nothing.
void FrameReader::release() {
    if (budget_ != nullptr) budget_->give(cap_);
    buf_.reset();
    cap_ = 0;
}

FrameReader::Storage::Storage(Storage &&o) noexcept
    : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)), mapped_(std::exchange(o.mapped_, false)) {}

FrameReader::Storage &FrameReader::Storage::operator=(Storage &&o) noexcept {
    if (this != &o) {
        reset();
        p_ = std::exchange(o.p_, nullptr);
        n_ = std::exchange(o.n_, 0);
        mapped_ = std::exchange(o.mapped_, false);
    }
    return *this;
}

// Sizes above kKeptRoom become whole pages: ten pages and one byte make eleven. Rounding a rounded
// size changes nothing, so the reader can round first for its budget and resize() may do so again.
size_t FrameReader::Storage::rounded(size_t n) {
    if (n <= kKeptRoom) return n;
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return (n + page - 1) / page * page;
}

void FrameReader::Storage::reset() {
    if (mapped_) {
        munmap(p_, n_);
    } else {
        delete[] p_;
    }
    p_ = nullptr;
    n_ = 0;
    mapped_ = false;
}

// The new block is obtained before the old one goes, so a failure leaves the old contents in
// place. The caller must not ask to keep more than the old block holds.
bool FrameReader::Storage::resize(size_t n, size_t keep) {
    n = rounded(n);
    keep = std::min(keep, n);
    if (n > kKeptRoom) {
        // A fresh mapping and a copy of what is kept (not mremap, which the
        // thread sanitizer does not follow).
        void *q = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q == MAP_FAILED) return false;
        if (keep != 0) std::memcpy(q, p_, keep);
        reset();
        p_ = static_cast<uint8_t *>(q);
        n_ = n;
        mapped_ = true;
        return true;
    }
    auto *q = new (std::nothrow) uint8_t[n == 0 ? 1 : n];
    if (q == nullptr) return false;
    if (keep != 0) std::memcpy(q, p_, keep);
    reset();
    p_ = q;
    n_ = n;
    return true;
}

// The buffer at `cap` bytes (rounded up for a mapped one) holding what is
// held now, its bytes counted in the budget first.
bool FrameReader::resize(size_t cap) {
    cap = Storage::rounded(cap);
    if (budget_ != nullptr && cap > cap_ && !budget_->take(cap - cap_)) {
        // Formatted before fail(), which gives this reader's own bytes back and would lower the
        // count shown.
        std::snprintf(detail_, sizeof detail_, "over the read budget (%zu bytes held by all clients, at most %zu)",
                      budget_->used(), budget_->limit());
        fail(detail_);
        return false;
    }
    const size_t held = end_ - start_;
    // Storage::resize() copies from the start of the block, so the held bytes must be moved there
    // first.
    if (start_ != 0 && held != 0) std::memmove(buf_.get(), buf_.get() + start_, held);
    start_ = 0;
    end_ = held;
    if (!buf_.resize(cap, held)) {
        // Only the growth is returned here; cap_ still has the old size, which fail() gives back
        // through release().
        if (budget_ != nullptr && cap > cap_) budget_->give(cap - cap_);
        fail("no memory for the frame");
        return false;
    }
    if (budget_ != nullptr && cap < cap_) budget_->give(cap_ - cap);
    cap_ = cap;
    return true;
}

// The span may be shorter than asked for, and comes back empty after an error. Making room can
// move or free the buffer, so payload views from next() must be used before this call.
std::span<uint8_t> FrameReader::space(size_t want, bool keep) {
    if (error_ != nullptr) return {};
    want = std::max<size_t>(want, 1);
    if (start_ == end_) {
        start_ = end_ = 0;
        // Nothing held: a buffer grown for a large frame goes back.
        if (cap_ > kKeptRoom && !keep) release();
    } else if (start_ > 0 && (cap_ - end_ < want || start_ > cap_ / 2)) {
        std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    // Room for at most as many bytes again as are held: the buffer grows
    // only when the bytes that arrived fill more than half of it (and then
    // at least doubles, so a large frame costs few copies), so it is at most
    // four times what it holds, or kStartRoom.
    const size_t held = end_ - start_;
    const size_t room = std::min(want, std::max(kStartRoom, held));
    if (cap_ - end_ < room && cap_ - end_ < std::max<size_t>(held, 1)) {
        // With 60 KiB held at the front of a 64 KiB buffer, 1 MiB wanted and kStartRoom no larger
        // than 60 KiB, room is 60 KiB but 4 KiB are free. The new size is the largest of 120 KiB,
        // 128 KiB and kStartRoom: 128 KiB.
        if (!resize(std::max({end_ + room, std::min(2 * cap_, end_ + want), kStartRoom}))) return {};
    }
    return std::span<uint8_t>(buf_.get() + end_, std::min(want, cap_ - end_));
}

void FrameReader::commit(size_t n) { end_ += std::min(n, cap_ - end_); }

bool FrameReader::append(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        auto room = space(bytes.size());
        if (room.empty()) return false;
        std::memcpy(room.data(), bytes.data(), room.size());
        commit(room.size());
        bytes = bytes.subspan(room.size());
    }
    return true;
}

// A failed reader takes nothing more: its buffer goes back at once.
FrameReader::Result FrameReader::fail(const char *why) {
    // The pointer is stored, not the text, so it must be a literal or detail_.
    error_ = why;
    release();
    start_ = end_ = 0;
    return Result::error;
}

// Asks in two steps: first for the rest of the length word, then for the rest of the frame. With a
// length of 124 and 50 bytes held, the total is 128 and 78 are wanted.
size_t FrameReader::wanted() const {
    const size_t held = end_ - start_;
    if (held < kLengthLen) return kLengthLen - held;
    ByteReader r(std::span<const uint8_t>(buf_.get() + start_, kLengthLen));
    // A length next() refuses asks for no more than the largest frame, so
    // that room made before next() has looked stays bounded.
    const size_t total = kLengthLen + std::min<size_t>(r.u32(), kHeaderLen + max_payload_);
    return total > held ? total - held : 0;
}

FrameReader::Result FrameReader::next(Frame &out) {
    FrameView v;
    const Result r = next(v);
    if (r == Result::frame) {
        out.header = v.header;
        out.payload.assign(v.payload.begin(), v.payload.end());
    }
    return r;
}

// Checks length and header as soon as they are there, so a bad frame is refused before its payload
// is buffered. Until the frame is complete nothing is consumed, and the header is checked again on
// the next call. The payload is a view into the buffer, valid until room is made or the reader
// fails.
FrameReader::Result FrameReader::next(FrameView &out) {
    if (error_ != nullptr) return Result::error;
    const size_t held = end_ - start_;
    if (held < kLengthLen) return Result::need_more;
    const std::span<const uint8_t> data(buf_.get() + start_, held);
    ByteReader len_reader(data.first(kLengthLen));
    const uint32_t len = len_reader.u32();
    // Must precede the size check below, whose unsigned subtraction would wrap for a shorter
    // length.
    if (len < kHeaderLen) {
        std::snprintf(detail_, sizeof detail_, "frame length %u, shorter than its header", len);
        return fail(detail_);
    }
    if (len - kHeaderLen > max_payload_) {
        std::snprintf(detail_, sizeof detail_, "oversized frame (%u bytes, at most %zu)", len,
                      kHeaderLen + max_payload_);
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
    // kinds_ has one bit per accepted kind: 0x6 accepts 1 and 2. The range test comes first
    // because shifting by 32 or more is undefined.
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
    out.payload = data.subspan(kLengthLen + kHeaderLen, len - kHeaderLen);
    start_ += kLengthLen + len;
    return Result::frame;
}

}  // namespace emud
