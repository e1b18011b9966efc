// The library's console: every line the library prints on standard output
// goes through acl::console::line, which formats it and hands it to the
// sink the process chose with acl_tcam_set_console (standard output by
// default, a callback, or nothing).
//
//   console::line("Seq#   : %d\n", seq);
//
// The format is a printf format, checked against the arguments at compile
// time, and the text is the one printf would produce for them.  Understood:
// %d %i %u %x %X %c %s %%, the length modifiers l and ll, the flags '-' and
// '0', a field width, and for %s a precision (digits or '*').  Integers are
// converted with std::to_chars.  With the console off nothing is formatted.
//
// A format whose conversions are all plain integers (no flags, width or
// strings) is also encoded at compile time into two words, so that such a
// line is formatted without reading its format for '%' again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "acl_tcam.h"

namespace acl::console {

// What a sink setting selects.
enum class Mode : uint32_t { standard_output = 0, callback = 1, off = 2 };

namespace detail {

// How one conversion reads its argument(s) and writes them.
enum class Conv : uint8_t {
    percent,   // "%%": no argument
    dec32,     // %d %i: the low 32 bits as int
    udec32,    // %u
    hex32,     // %x
    uhex32,    // %X
    dec64,     // %lld
    udec64,    // %llu
    hex64,     // %llx
    uhex64,    // %llX
    chr,       // %c
    str,       // %s
    str_prec,  // %.*s: an int, then the string
    end,       // no conversion: the piece is the format's tail
    invalid,   // not understood
};

inline constexpr uint8_t kLeft = 1;       // '-'
inline constexpr uint8_t kZero = 2;       // '0'
inline constexpr uint8_t kPrecision = 4;  // a digit precision (for %s)

// Bytes of a line the formatter holds before it hands them on, and what the
// longest integer conversion writes.
inline constexpr size_t kLineRoom = 255;
inline constexpr size_t kMaxDigits = 24;

// One piece of a format: literal text, then one conversion.
struct Piece {
    size_t literal_len = 0;
    size_t spec_len = 0;  // characters of the conversion, '%' included
    Conv conv = Conv::end;
    uint8_t flags = 0;
    uint8_t width = 0;
    uint8_t precision = 0;
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The piece of fmt that starts at pos.  At the end of fmt the conversion is
// Conv::end and the literal is the format's tail.
constexpr Piece next_piece(const char *fmt, size_t pos) {
    Piece p;
    size_t at = pos;
    while (fmt[at] != '\0' && fmt[at] != '%') ++at;
    p.literal_len = at - pos;
    if (fmt[at] == '\0') return p;
    const size_t spec_at = at++;
    for (;; ++at) {
        if (fmt[at] == '-') p.flags |= kLeft;
        else if (fmt[at] == '0') p.flags |= kZero;
        else break;
    }
    unsigned width = 0, precision = 0;
    while (is_digit(fmt[at])) width = width * 10 + static_cast<unsigned>(fmt[at++] - '0');
    bool dot = false, star = false;
    if (fmt[at] == '.') {
        dot = true;
        if (fmt[++at] == '*') {
            star = true;
            ++at;
        } else {
            while (is_digit(fmt[at])) {
                precision = precision * 10 + static_cast<unsigned>(fmt[at++] - '0');
            }
        }
    }
    int longs = 0;
    while (fmt[at] == 'l') {
        ++longs;
        ++at;
    }
    const char c = fmt[at] == '\0' ? '\0' : fmt[at++];
    p.spec_len = at - spec_at;
    p.width = static_cast<uint8_t>(width);
    p.precision = static_cast<uint8_t>(precision);
    if (dot && !star) p.flags |= kPrecision;
    const bool wide = longs == 2 || (longs == 1 && sizeof(long) == 8);
    const bool integer = c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X';
    if (width > 255 || precision > 255 || longs > 2 || (longs != 0 && !integer) ||
        (dot && c != 's') || ((p.flags & kZero) != 0 && !integer) ||
        (c == '%' && (p.flags != 0 || width != 0))) {
        p.conv = Conv::invalid;
        return p;
    }
    switch (c) {
    case '%': p.conv = Conv::percent; break;
    case 'd':
    case 'i': p.conv = wide ? Conv::dec64 : Conv::dec32; break;
    case 'u': p.conv = wide ? Conv::udec64 : Conv::udec32; break;
    case 'x': p.conv = wide ? Conv::hex64 : Conv::hex32; break;
    case 'X': p.conv = wide ? Conv::uhex64 : Conv::uhex32; break;
    case 'c': p.conv = Conv::chr; break;
    case 's': p.conv = star ? Conv::str_prec : Conv::str; break;
    default: p.conv = Conv::invalid; break;
    }
    return p;
}

// The class of argument a conversion takes.
enum class Kind : uint8_t { int32, int64, string, none };

template <class T>
constexpr Kind kind_of() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, const char *> || std::is_same_v<U, char *>) {
        return Kind::string;
    } else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool>) {
        return sizeof(U) <= 4 ? Kind::int32 : sizeof(U) == 8 ? Kind::int64 : Kind::none;
    } else {
        return Kind::none;
    }
}

// Called only when a format does not fit its arguments: a call that is not a
// constant expression stops the compile-time check.
void format_does_not_match_its_arguments();

// The compact form of a format of plain integer conversions.  Each piece
// takes 14 bits: its literal length (8), its conversion (4) and its
// conversion's length less 2 (2); pieces 0-3 are in lo, 4-5 in hi, then the
// tail's length (8 bits at 28), the number of pieces (4 bits at 36) and, in
// bit 63, whether the format has this form at all.
inline constexpr unsigned kPieceBits = 14;
inline constexpr unsigned kPiecesInLo = 4;
inline constexpr size_t kMaxCompactPieces = 6;
inline constexpr unsigned kTailAt = 28;
inline constexpr unsigned kCountAt = 36;
inline constexpr uint64_t kCompact = uint64_t{1} << 63;

struct Code {
    uint64_t lo = 0;
    uint64_t hi = 0;
};

// Checks fmt against the argument classes and encodes it when it can be.
template <size_t N>
constexpr Code check_and_encode(const char *fmt, const Kind (&kinds)[N + 1]) {
    Code code;
    size_t pos = 0, arg = 0, count = 0, longest = 0;
    bool compact = true;
    const auto take = [&](Kind k) {
        if (arg >= N || kinds[arg] != k) format_does_not_match_its_arguments();
        ++arg;
    };
    for (;;) {
        const Piece p = next_piece(fmt, pos);
        pos += p.literal_len + p.spec_len;
        longest += p.literal_len;
        if (p.conv == Conv::end) {
            compact = compact && p.literal_len <= 0xff;
            code.hi |= uint64_t{p.literal_len & 0xffu} << kTailAt;
            break;
        }
        switch (p.conv) {
        case Conv::invalid: format_does_not_match_its_arguments(); break;
        case Conv::percent: break;
        case Conv::str: take(Kind::string); break;
        case Conv::str_prec:
            take(Kind::int32);
            take(Kind::string);
            break;
        case Conv::dec64:
        case Conv::udec64:
        case Conv::hex64:
        case Conv::uhex64: take(Kind::int64); break;
        default: take(Kind::int32); break;
        }
        compact = compact && p.conv != Conv::str && p.conv != Conv::str_prec && p.flags == 0 &&
                  p.width == 0 && p.literal_len <= 0xff && p.spec_len >= 2 && p.spec_len <= 5 &&
                  count < kMaxCompactPieces;
        longest += kMaxDigits;
        if (compact) {
            const uint64_t bits = p.literal_len | (uint64_t{static_cast<uint8_t>(p.conv)} << 8) |
                                  (uint64_t{p.spec_len - 2} << 12);
            if (count < kPiecesInLo) code.lo |= bits << (kPieceBits * count);
            else code.hi |= bits << (kPieceBits * (count - kPiecesInLo));
        }
        ++count;
    }
    if (arg != N) format_does_not_match_its_arguments();
    if (compact && longest <= kLineRoom) code.hi |= kCompact | (uint64_t{count} << kCountAt);
    else code = Code{};
    return code;
}

// One argument as the conversions read it.
struct Arg {
    union {
        uint64_t u;
        const char *s;
    };
    Arg() : u(0) {}
    template <class T>
    Arg(T v) {  // NOLINT: implicit on purpose
        if constexpr (std::is_pointer_v<T>) {
            s = v;
        } else if constexpr (std::is_signed_v<T>) {
            u = static_cast<uint64_t>(static_cast<int64_t>(v));
        } else {
            u = static_cast<uint64_t>(v);
        }
    }
};

// The sink setting, read by every line (inside the library only, so reached
// without an indirection in a shared build).
#if defined(__GNUC__)
extern std::atomic<uint32_t> g_mode __attribute__((visibility("hidden")));
#else
extern std::atomic<uint32_t> g_mode;
#endif

// Where lines go: the setting, read whole.
struct Sink {
    Mode mode;
    acl_tcam_console_fn fn;
    void *ctx;
};
Sink current_sink();

// Formats and delivers one line: from its compact form, or from the format.
void emit_compact(const char *fmt, uint64_t lo, uint64_t hi, const Arg *args);
void emit(const char *fmt, const Arg *args);
void emit(const Sink &sink, const char *fmt, const Arg *args);

// Formats a line in its compact form at w (room for kLineRoom bytes and a
// NUL); returns its end.
char *format_compact(char *w, const char *fmt, uint64_t lo, uint64_t hi, const Arg *args);

// Hands text [begin, end) to the sink; end must leave room for a NUL.
void deliver(const Sink &sink, char *begin, char *end);

}  // namespace detail

// A printf format checked against the argument types Args.  Two words and a
// pointer, all constants at the call site.
template <class... Args>
struct Format {
    template <size_t L>
    consteval Format(const char (&s)[L])  // NOLINT: implicit, like a format string
        : text(s) {
        const detail::Kind kinds[] = {detail::kind_of<Args>()..., detail::Kind::none};
        const detail::Code code = detail::check_and_encode<sizeof...(Args)>(s, kinds);
        lo = code.lo;
        hi = code.hi;
    }
    const char *text;
    uint64_t lo = 0, hi = 0;
};

// True when lines are formatted at all; a caller may skip work that only
// feeds the console.
inline bool enabled() {
    return detail::g_mode.load(std::memory_order_relaxed) != static_cast<uint32_t>(Mode::off);
}

// The console lines of one request.  The setting is read once, when the
// request begins, and serves all of its lines.  Lines for standard output are
// gathered here and handed to the C library in one write when the buffer
// fills, when the request is about to send a message (so before any line of
// a refused send on standard error) and at the end; so they reach standard
// output whole and in order, before the request returns.  Lines for a
// callback reach it one by one, as they are printed.
class Batch {
public:
    Batch() : sink_(detail::current_sink()) {}
    ~Batch() { flush(); }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    // True when lines are formatted at all.
    bool on() const { return sink_.mode != Mode::off; }

    template <class... Args>
    void line(Format<std::type_identity_t<Args>...> fmt, Args... args) {
        if (!on()) return;
        const detail::Arg values[sizeof...(Args) + 1] = {detail::Arg(args)..., detail::Arg()};
        if ((fmt.hi & detail::kCompact) == 0) {
            flush();
            detail::emit(sink_, fmt.text, values);
            return;
        }
        if (kRoom - len_ <= detail::kLineRoom) flush();
        char *const begin = buf_ + len_;
        char *const end = detail::format_compact(begin, fmt.text, fmt.lo, fmt.hi, values);
        if (sink_.mode == Mode::callback) detail::deliver(sink_, begin, end);
        else len_ = static_cast<size_t>(end - buf_);
    }

    // Hands the gathered lines to standard output.
    void flush() {
        if (len_ != 0) write_out();
    }

private:
    static constexpr size_t kRoom = 4096;

    void write_out();

    detail::Sink sink_;
    size_t len_ = 0;
    char buf_[kRoom];
};

// Prints one console line (the text as printf would write it).
template <class... Args>
inline void line(Format<std::type_identity_t<Args>...> fmt, Args... args) {
    if (!enabled()) return;
    const detail::Arg values[sizeof...(Args) + 1] = {detail::Arg(args)..., detail::Arg()};
    if ((fmt.hi & detail::kCompact) != 0) {
        detail::emit_compact(fmt.text, fmt.lo, fmt.hi, values);
    } else {
        detail::emit(fmt.text, values);
    }
}

}  // namespace acl::console
