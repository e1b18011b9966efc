// Text of a decoded message.
#include "out.h"

#include <cstdio>

namespace acl::decoder {

void Out::line(int depth, const char *fmt, ...) {
    if (!text_) return;
    va_list ap;
    va_start(ap, fmt);
    add(depth, "", fmt, ap);
    va_end(ap);
}

void Out::mark(int depth, const char *fmt, ...) {
    result.malformed = true;
    if (!text_) return;
    va_list ap;
    va_start(ap, fmt);
    add(depth, "!! ", fmt, ap);
    va_end(ap);
}

void Out::hex(int depth, const char *label, std::span<const uint8_t> b) {
    if (!text_) return;
    for (size_t at = 0; at < b.size(); at += 32) {
        begin(depth).str(label).str("+").dec(at).str(":");
        bytes(b.subspan(at, b.size() - at < 32 ? b.size() - at : 32));
        end();
    }
}

Out &Out::dec(uint64_t v) {
    char digits[20];
    size_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    buf().append(digits + sizeof digits - n, n);
    return *this;
}

Out &Out::dec_padded(uint64_t v, size_t width) {
    const size_t before = buf().size();
    dec(v);
    const size_t n = buf().size() - before;
    if (n < width) buf().append(width - n, ' ');
    return *this;
}

Out &Out::hex_digits(uint64_t v, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char text[16];
    const auto n = static_cast<size_t>(digits < 1 ? 1 : digits > 16 ? 16 : digits);
    for (size_t i = 0; i < n; ++i) text[n - 1 - i] = kDigits[(v >> (4 * i)) & 0xfu];
    buf().append(text, n);
    return *this;
}

Out &Out::bytes(std::span<const uint8_t> b) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string &t = buf();
    const size_t at = t.size();
    t.resize(at + 3 * b.size());
    char *p = t.data() + at;
    for (uint8_t x : b) {
        *p++ = ' ';
        *p++ = kDigits[x >> 4];
        *p++ = kDigits[x & 0xfu];
    }
    return *this;
}

void Out::add(int depth, const char *prefix, const char *fmt, va_list ap) {
    // Formatted once into a buffer on the stack; only a line longer than it
    // is formatted again, into a buffer kept for the purpose.
    char line[512];
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    begin(depth).str(prefix);
    if (n > 0 && static_cast<size_t>(n) < sizeof line) {
        buf().append(line, static_cast<size_t>(n));
    } else if (n > 0) {
        scratch_.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(scratch_.data(), scratch_.size(), fmt, again);
        buf().append(scratch_.data(), static_cast<size_t>(n));
    }
    va_end(again);
    end();
}

void Out::flush() {
    if (result.text.empty()) return;
    (*sink_)(result.text);
    result.text.clear();
}

Result Out::finish() {
    if (sink_ != nullptr) flush();
    return std::move(result);
}

}  // namespace acl::decoder
