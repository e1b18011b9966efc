// The text a decoder writes: lines with an indent of two spaces per depth,
// marks ("!! ") that make the message malformed, and hex dumps.  Each line
// is formatted once, straight into the text (or into a reused buffer for
// printf-style lines); without text, nothing is formatted at all and only the
// result's values are kept.  With a sink, the text leaves in pieces of whole
// lines.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "acl_decoder/decoder.h"

namespace acl::decoder {

class Out {
public:
    Out(bool text, const TextSink *sink) : text_(text), sink_(sink != nullptr && *sink ? sink : nullptr) {}
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;

    // False when no text is wanted: callers skip building lines.
    bool text() const { return text_; }

    [[gnu::format(printf, 3, 4)]] void line(int depth, const char *fmt, ...);
    // A line that marks the message malformed.
    [[gnu::format(printf, 3, 4)]] void mark(int depth, const char *fmt, ...);
    // The bytes in hex, at most 32 of them on one line: "label+at: xx xx".
    void hex(int depth, const char *label, std::span<const uint8_t> b);

    // A line built piece by piece: begin() writes the indent, the appenders
    // the pieces, end() the newline.  Only when text() is true.
    Out &begin(int depth) {
        buf().append(static_cast<size_t>(depth) * 2, ' ');
        return *this;
    }
    Out &str(std::string_view s) {
        buf().append(s);
        return *this;
    }
    // s, then spaces up to width characters (printf's "%-*s").
    Out &padded(std::string_view s, size_t width) {
        buf().append(s);
        if (s.size() < width) buf().append(width - s.size(), ' ');
        return *this;
    }
    Out &dec(uint64_t v);
    Out &dec_signed(int64_t v) {
        if (v < 0) {
            buf() += '-';
            return dec(uint64_t{0} - static_cast<uint64_t>(v));
        }
        return dec(static_cast<uint64_t>(v));
    }
    // v as `digits` lowercase hex digits, zero-padded (printf's "%0*x").
    Out &hex_digits(uint64_t v, int digits);
    // " xx xx ..." for each byte.
    Out &bytes(std::span<const uint8_t> b);
    // Decimal v, then spaces up to width characters (printf's "%-*zu").
    Out &dec_padded(uint64_t v, size_t width);
    void end() {
        buf() += '\n';
        flush_if_large();
    }

    // Hands the text to the sink (if any) and returns the result.
    Result finish();

    Result result;

private:
    std::string &buf() { return result.text; }
    void add(int depth, const char *prefix, const char *fmt, va_list ap);
    void flush_if_large() {
        if (sink_ != nullptr && result.text.size() >= kFlushAt) flush();
    }
    void flush();

    static constexpr size_t kFlushAt = 1u << 16;
    bool text_;
    const TextSink *sink_;
    std::string scratch_;  // a printf-style line too long for the stack
};

}  // namespace acl::decoder
