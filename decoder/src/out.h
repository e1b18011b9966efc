// The text a decoder writes: lines with an indent of two spaces per depth,
// marks ("!! ") that make the message malformed, and hex dumps.  Each line
// is formatted once, straight into the text (printf-style lines through a
// buffer on the stack); without text, nothing is formatted at all and only
// the result's values are kept.  With a sink, the text leaves in pieces of
// whole lines.
//
// The lines of entries, a million to a request, are written by the put_*
// functions below into room() that the text keeps for them: no call checks
// the room but room() itself.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "acl_tcam/decoder.h"

namespace acl::decoder {

namespace put {

inline char *str(char *p, std::string_view s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Two spaces per depth, up to depth 8.  Writes 16 bytes whatever the depth:
// room() always leaves that many.
inline char *indent(char *p, int depth) {
    std::memcpy(p, "                ", 16);
    return p + static_cast<size_t>(depth) * 2;
}

// A string of at most 32 bytes kept with its length, copied as 32 bytes (the
// room taken for granted) and then counted as what it is.
struct Short {
    char text[32];
    uint8_t size;
};

inline char *short_str(char *p, const Short &s) {
    std::memcpy(p, s.text, sizeof s.text);
    return p + s.size;
}

// Number of decimal digits of v.
inline size_t digits(uint64_t v) {
    size_t n = 1;
    for (; v >= 10000; v /= 10000) n += 4;
    return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v, written from the last.
template <class U>
inline char *dec(char *p, U v) {
    const size_t n = digits(v);
    char *s = p + n;
    while (v >= 100) {
        const auto r = static_cast<size_t>(v % 100);
        v = static_cast<U>(v / 100);
        s -= 2;
        std::memcpy(s, kPairs + 2 * r, 2);
    }
    if (v >= 10) {
        std::memcpy(s - 2, kPairs + 2 * static_cast<size_t>(v), 2);
    } else {
        s[-1] = static_cast<char>('0' + v);
    }
    return p + n;
}

inline char *dec_signed(char *p, int64_t v) {
    if (v < 0) {
        *p++ = '-';
        return dec(p, uint64_t{0} - static_cast<uint64_t>(v));
    }
    return dec(p, static_cast<uint64_t>(v));
}

inline constexpr char kHex[] = "0123456789abcdef";

// "00" to "ff".
inline constexpr auto kHexPairs = [] {
    std::array<char, 512> t{};
    for (size_t i = 0; i < 256; ++i) {
        t[2 * i] = kHex[i >> 4];
        t[2 * i + 1] = kHex[i & 0xfu];
    }
    return t;
}();

// v as `digits` lowercase hex digits, zero-padded (printf's "%0*x"); digits
// is even.
inline char *hex(char *p, uint64_t v, int digits) {
    for (int i = digits - 2; i >= 0; i -= 2) {
        std::memcpy(p + i, &kHexPairs[2 * (v & 0xffu)], 2);
        v >>= 8;
    }
    return p + digits;
}

// " xx" for each byte.
inline char *bytes(char *p, std::span<const uint8_t> b) {
    for (uint8_t x : b) {
        p[0] = ' ';
        p[1] = kHex[x >> 4];
        p[2] = kHex[x & 0xfu];
        p += 3;
    }
    return p;
}

}  // namespace put

class Out {
public:
    Out(bool text, const TextSink *sink);
    ~Out();
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    // False when no text is wanted: callers skip building lines.
    bool text() const { return text_; }
    // Entries in the JSON writer's lines (Options::json_entries).
    bool json() const { return json_; }
    void set_json(bool on) { json_ = on; }

    [[gnu::format(printf, 3, 4)]] void line(int depth, const char *fmt, ...);
    // A line that marks the message malformed.
    [[gnu::format(printf, 3, 4)]] void mark(int depth, const char *fmt, ...);
    // The bytes in hex, at most 32 of them on one line: "label+at: xx xx".
    void hex(int depth, const char *label, std::span<const uint8_t> b);

    // Room for n more bytes of text, where the put functions write; end()
    // takes the text up to where they ended and adds the newline.
    char *room(size_t n) {
        if (cap_ - len_ < n + kSlack) grow(n + kSlack);
        return buf_.get() + len_;
    }
    // Takes the text up to p with no newline: a line continues.
    void extend(char *p) { len_ = static_cast<size_t>(p - buf_.get()); }
    // The same, and a long line may leave in pieces (a JSON writer's run of
    // entries, which ends with its newline).
    void extend_piece(char *p) {
        extend(p);
        if (sink_ != nullptr && len_ >= kFlushAt) flush();
    }
    void end(char *p) {
        *p++ = '\n';
        len_ = static_cast<size_t>(p - buf_.get());
        if (sink_ != nullptr && len_ >= kFlushAt) flush();
    }

    // A line built piece by piece, for pieces of any length: begin()
    // writes the indent, the appenders the pieces, end() the newline.
    Out &begin(int depth) {
        len_ = static_cast<size_t>(put::indent(room(static_cast<size_t>(depth) * 2), depth) - buf_.get());
        return *this;
    }
    Out &str(std::string_view s) {
        len_ = static_cast<size_t>(put::str(room(s.size()), s) - buf_.get());
        return *this;
    }
    // s, then spaces up to width characters (printf's "%-*s").
    Out &padded(std::string_view s, size_t width) {
        str(s);
        if (s.size() < width) {
            std::memset(room(width - s.size()), ' ', width - s.size());
            len_ += width - s.size();
        }
        return *this;
    }
    Out &dec(uint64_t v) {
        len_ = static_cast<size_t>(put::dec(room(20), v) - buf_.get());
        return *this;
    }
    Out &bytes(std::span<const uint8_t> b) {
        len_ = static_cast<size_t>(put::bytes(room(3 * b.size()), b) - buf_.get());
        return *this;
    }
    void end() { end(room(0)); }

    // Hands the text to the sink (if any) and returns the result.
    Result finish();

    Result result;

private:
    void add(int depth, const char *prefix, const char *fmt, va_list ap);
    void grow(size_t n);
    void flush();

    static constexpr size_t kFlushAt = 1u << 16;
    // Beyond what room() is asked for: the newline, and the bytes that
    // put::indent and put::short_str write past where they end.
    static constexpr size_t kSlack = 48;
    bool text_;
    bool json_ = false;
    const TextSink *sink_;
    std::unique_ptr<char[]> buf_;
    size_t len_ = 0, cap_ = 0;
    std::string scratch_;  // a printf-style line too long for the stack
};

}  // namespace acl::decoder
