// pcap and pcapng, read in place from a mapping of the file.
#include "capture_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace capture_file {
namespace {

// These are compared with words already loaded in one byte order. kSectionHeader's bytes 0a 0d 0d
// 0a read the same from either end, so that type is recognised before the byte order is known.
constexpr uint32_t kPcapMicros = 0xa1b2c3d4, kPcapNanos = 0xa1b23c4d;
constexpr uint32_t kSectionHeader = 0x0a0d0d0a, kByteOrderMagic = 0x1a2b3c4d;
constexpr uint32_t kInterfaceDescription = 1, kSimplePacket = 3, kEnhancedPacket = 6;
constexpr uint16_t kOptEnd = 0, kOptIfName = 2, kOptIfTsresol = 9;
constexpr size_t kPcapHeader = 24, kPcapRecordHeader = 16;

// Built byte by byte, so p needs no alignment and the host's own byte order does not matter. The
// caller makes sure that four bytes are there.
uint32_t load32(const uint8_t *p, bool big) {
    return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
               : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

// "client N" names the daemon's client N.
std::optional<uint32_t> client_of(std::string_view name) {
    constexpr std::string_view prefix = "client ";
    // The bare prefix is refused too: without a digit the loop below would not run and the name
    // would pass as client 0.
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) return std::nullopt;
    uint64_t v = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so v is at most 0xffffffff before the next multiplication and
        // cannot overflow 64 bits. "client 4294967296" gives no client, "client 007" gives 7.
        if (v > 0xffffffffu) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace

Reader::~Reader() {
    // An empty file or a failed mmap leaves data_ null, and then there is nothing to unmap. The
    // spans handed out in records point into this mapping and end with it.
    if (data_ != nullptr && size_ != 0) munmap(const_cast<uint8_t *>(data_), size_);
}

// Neither this nor u16 checks bounds: callers compare at with size_ first, and big_ must already
// hold the byte order in force.
uint32_t Reader::u32(size_t at) const { return load32(data_ + at, big_); }
uint16_t Reader::u16(size_t at) const {
    const uint8_t *p = data_ + at;
    return static_cast<uint16_t>(big_ ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

// Returns false so that open and section can end with it directly; the next functions call it for
// the message and return Next::error themselves.
bool Reader::fail(const std::string &why) {
    error_ = why;
    return false;
}

bool Reader::open(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        // Saved because close may overwrite errno before the message is made.
        const int err = errno;
        ::close(fd);
        return fail(std::strerror(err));
    }
    size_ = static_cast<size_t>(st.st_size);
    // mmap refuses a length of zero, so an empty file skips the mapping and is reported by the
    // size check below.
    if (size_ != 0) {
        void *m = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            size_ = 0;
            return fail(std::strerror(err));
        }
        // The mapping stays valid after the descriptor is closed.
        data_ = static_cast<const uint8_t *>(m);
        madvise(m, size_, MADV_SEQUENTIAL);
    }
    ::close(fd);
    if (size_ < 4) return fail("too short for a capture file's header");
    const uint32_t magic = load32(data_, true);
    // The order in which the magic comes out right is the file's: bytes d4 c3 b2 a1 match
    // kPcapMicros only when read little-endian, so big_ becomes false.
    for (bool big : {true, false}) {
        const uint32_t m = load32(data_, big);
        if (m == kPcapMicros || m == kPcapNanos) {
            big_ = big;
            nanos_ = m == kPcapNanos;
            if (size_ < kPcapHeader) return fail("too short for a pcap file's header");
            // Only the low 16 bits of this header word are the link type; the upper ones are
            // masked off.
            link_type_ = static_cast<int>(u32(20) & 0xffff);
            at_ = kPcapHeader;
            return true;
        }
    }
    if (magic == kSectionHeader) {
        pcapng_ = true;
        // Reading starts at the section header itself, which next_pcapng takes as an ordinary
        // block and checks in full.
        at_ = 0;
        if (size_ < 28) return fail("too short for a pcapng section header");
        // The link type is the first interface's: looked up ahead, so that
        // the caller can check it before reading a record.
        big_ = load32(data_ + 8, true) == kByteOrderMagic;
        // A block with a bad length ends the search without an error: open still returns true and
        // link_type_ stays -1. Requiring at least 12 bytes keeps the loop moving, and the limit to
        // what remains keeps size_ - at from wrapping.
        for (size_t at = 0; size_ - at >= 12;) {
            const uint32_t type = u32(at), len = u32(at + 4);
            if (len < 12 || len % 4 != 0 || len > size_ - at) break;
            if (type == kInterfaceDescription && len >= 20) {
                link_type_ = u16(at + 8);
                break;
            }
            at += len;
        }
        return true;
    }
    return fail("not a pcap or pcapng file");
}

Reader::Next Reader::next(Record &out) {
    return pcapng_ ? next_pcapng(out) : next_pcap(out);
}

Reader::Next Reader::next_pcap(Record &out) {
    if (at_ == size_) return Next::end;
    if (size_ - at_ < kPcapRecordHeader) {
        fail("the last record's header is cut (" + std::to_string(size_ - at_) + " of 16 bytes)");
        return Next::error;
    }
    const uint32_t sec = u32(at_), frac = u32(at_ + 4), incl = u32(at_ + 8), orig = u32(at_ + 12);
    // Compared with what remains rather than added to at_, so a huge length cannot wrap. In a
    // 100-byte file with at_ at 24, a record may hold at most 100 - 24 - 16 = 60 bytes.
    if (incl > size_ - at_ - kPcapRecordHeader) {
        fail("a record says " + std::to_string(incl) + " bytes, the file holds " +
             std::to_string(size_ - at_ - kPcapRecordHeader) + " more");
        return Next::error;
    }
    if (incl > orig) {
        fail("a record keeps " + std::to_string(incl) + " bytes of a packet of " + std::to_string(orig));
        return Next::error;
    }
    // sec is widened before it is multiplied, since the product exceeds 32 bits. Nanoseconds are
    // rounded down: 1500 become 1.
    out.time_us = uint64_t{sec} * 1000000u + (nanos_ ? frac / 1000u : frac);
    out.length = orig;
    out.bytes = std::span<const uint8_t>(data_ + at_ + kPcapRecordHeader, incl);
    // Cleared because the caller may pass the same Record again.
    out.client = std::nullopt;
    // Moved only on success, so after an error another call meets the same record and fails again.
    at_ += kPcapRecordHeader + incl;
    return Next::record;
}

// A new section (its block of len bytes): its interfaces are its own.
bool Reader::section(size_t len) {
    if (len < 28) return fail("a pcapng section header of " + std::to_string(len) + " bytes");
    // Packets number interfaces from 0 within their section, so old entries would lend them the
    // wrong client and time units. link_type_ is kept: later sections must match it as well.
    interfaces_.clear();
    return true;
}

Reader::Next Reader::next_pcapng(Record &out) {
    for (;;) {
        if (at_ == size_) return Next::end;
        if (size_ - at_ < 12) {
            fail("the last pcapng block is cut (" + std::to_string(size_ - at_) + " bytes)");
            return Next::error;
        }
        // big_ may still be that of the previous section here, so the type is read in a fixed
        // order, which kSectionHeader allows.
        const uint32_t type = load32(data_ + at_, true);
        if (type == kSectionHeader) {
            // The byte order is the section's own.
            if (size_ - at_ < 28) {
                fail("a pcapng section header is cut");
                return Next::error;
            }
            const uint32_t bom = load32(data_ + at_ + 8, true);
            if (bom == kByteOrderMagic) {
                big_ = true;
            } else if (load32(data_ + at_ + 8, false) == kByteOrderMagic) {
                big_ = false;
            } else {
                fail("a pcapng section header without the byte-order magic");
                return Next::error;
            }
        }
        const uint32_t btype = u32(at_), len = u32(at_ + 4);
        if (len < 12 || len % 4 != 0 || len > size_ - at_) {
            fail("a pcapng block (type " + std::to_string(btype) + ") of " + std::to_string(len) +
                 " bytes where " + std::to_string(size_ - at_) + " remain");
            return Next::error;
        }
        // Each block repeats its length at its end; a mismatch means that the block boundaries
        // cannot be relied on.
        if (u32(at_ + len - 4) != len) {
            fail("a pcapng block (type " + std::to_string(btype) + ") whose two lengths differ");
            return Next::error;
        }
        const size_t body = at_ + 8, body_len = len - 12;
        // Moved before the body is examined: after an error in the body, another call goes on with
        // the following block, whereas the errors above come back.
        at_ += len;
        if (btype == kSectionHeader) {
            if (!section(len)) return Next::error;
            continue;
        }
        if (btype == kInterfaceDescription) {
            if (body_len < 8) {
                fail("a pcapng interface description of " + std::to_string(len) + " bytes");
                return Next::error;
            }
            Interface i;
            i.link_type = u16(body);
            size_t o = body + 8;
            const size_t end = body + body_len;
            // end - o cannot wrap: the block length is a multiple of 4 and so is every step, so
            // rounding an option that fits up to 4 bytes never passes end.
            while (end - o >= 4) {
                const uint16_t code = u16(o), olen = u16(o + 2);
                if (code == kOptEnd) break;
                if (olen > end - o - 4) {
                    fail("a pcapng interface option runs past its block");
                    return Next::error;
                }
                const auto *v = data_ + o + 4;
                if (code == kOptIfName) {
                    i.client = client_of(std::string_view(reinterpret_cast<const char *>(v), olen));
                } else if (code == kOptIfTsresol && olen >= 1) {
                    const uint8_t r = v[0] & 0x7f;
                    // The top bit chooses powers of two over powers of ten. The limits keep
                    // units_per_second at 10^9 or 2^30 at most, which the time conversion for
                    // packets depends on.
                    if (r > ((v[0] & 0x80) != 0 ? 30 : 9)) {
                        fail("a pcapng interface's time resolution is out of range");
                        return Next::error;
                    }
                    // Starting from 1 keeps the later divisor above zero even for r = 0. A byte of
                    // 0x06 gives 10^6 units a second, 0x8a gives 2^10 = 1024.
                    uint64_t units = 1;
                    for (uint8_t k = 0; k < r; ++k) units *= (v[0] & 0x80) != 0 ? 2 : 10;
                    i.units_per_second = units;
                }
                // Values are padded to 4 bytes: one of 5 bytes takes 8, so o moves by 12.
                o += 4 + (size_t{olen} + 3) / 4 * 4;
            }
            interfaces_.push_back(i);
            continue;
        }
        if (btype == kEnhancedPacket) {
            if (body_len < 20) {
                fail("a pcapng packet block of " + std::to_string(len) + " bytes");
                return Next::error;
            }
            const uint32_t iface = u32(body), cap = u32(body + 12), orig = u32(body + 16);
            if (iface >= interfaces_.size()) {
                fail("a packet of interface " + std::to_string(iface) + ", which no block describes");
                return Next::error;
            }
            // The 20 fixed bytes come off first; body_len was checked above, so this cannot wrap.
            // What is left may exceed cap by padding, which the span leaves out.
            if (cap > body_len - 20 || cap > orig) {
                fail("a pcapng packet of " + std::to_string(cap) + " bytes kept, " + std::to_string(orig) +
                     " carried, in a block of " + std::to_string(len));
                return Next::error;
            }
            const Interface &i = interfaces_[iface];
            // Checked per packet, so an interface of another link type does no harm until a packet
            // uses it.
            if (i.link_type != link_type_) {
                fail("records of link types " + std::to_string(link_type_) + " and " +
                     std::to_string(i.link_type) + " in one capture");
                return Next::error;
            }
            const uint64_t ts = uint64_t{u32(body + 4)} << 32 | u32(body + 8);
            // At most 2^30 units a second: the remainder's product stays in range.
            const uint64_t u = i.units_per_second;
            // Whole seconds and remainder are converted apart, as ts * 1000000 could overflow.
            // With u = 1000 and ts = 1234567: 1234 * 1000000 + 567 * 1000000 / 1000 = 1234567000.
            out.time_us = ts / u * 1000000u + ts % u * 1000000u / u;
            out.length = orig;
            out.bytes = std::span<const uint8_t>(data_ + body + 20, cap);
            out.client = i.client;
            return Next::record;
        }
        // Other blocks (statistics, name resolution ...) say nothing here.
        if (btype == kSimplePacket) {
            fail("a simple packet block: the capture does not name the packet's interface");
            return Next::error;
        }
    }
}

}  // namespace capture_file
