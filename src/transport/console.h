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
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace acl::console {

// What a sink setting selects.
enum class Mode : uint32_t { standard_output = 0, callback = 1, off = 2 };

namespace detail {

// How one conversion reads its argument(s) and writes them.
enum class Conv : uint8_t {
    percent,  // "%%": no argument
    dec32,    // %d %i: the low 32 bits as int
    udec32,   // %u
    hex32,    // %x
    uhex32,   // %X
    dec64,    // %lld
    udec64,   // %llu
    hex64,    // %llx
    uhex64,   // %llX
    chr,      // %c
    str,      // %s
    str_prec, // %.*s: an int, then the string
};

inline constexpr uint8_t kLeft = 1;  // '-'
inline constexpr uint8_t kZero = 2;  // '0'
inline constexpr uint8_t kPrecision = 4;  // a digit precision for %s

// One conversion and the literal text before it.  The text skips the
// conversion's own spec_len characters after the literal.
struct Piece {
    uint16_t literal_len;
    uint8_t spec_len;
    Conv conv;
    uint8_t flags;
    uint8_t width;
    uint8_t precision;
};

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

consteval unsigned digit(char c) { return static_cast<unsigned>(c - '0'); }

// Room for one conversion per argument and two "%%".
template <size_t N>
struct Parsed {
    std::array<Piece, N + 2> pieces{};
    uint8_t count = 0;   // conversions
    uint16_t tail_at = 0;
    uint16_t tail_len = 0;
    bool bounded = false;  // no strings, and the longest text fits kLineRoom
};

// Bytes of one line the formatter holds before it hands them on; what the
// longest integer conversion can write.
inline constexpr size_t kLineRoom = 255;
inline constexpr size_t kMaxDigits = 24;

// Parses fmt for the argument classes kinds[0..n): every conversion must be
// understood and take the next argument(s) in order, and every argument must
// be taken.
template <size_t N>
consteval Parsed<N> parse(const char *fmt, const std::array<Kind, N + 1> &kinds) {
    Parsed<N> out;
    size_t pos = 0, literal_at = 0, arg = 0;
    const auto take = [&](Kind k) {
        if (arg >= N || kinds[arg] != k) format_does_not_match_its_arguments();
        ++arg;
    };
    while (fmt[pos] != '\0') {
        if (fmt[pos] != '%') {
            ++pos;
            continue;
        }
        Piece p{};
        p.literal_len = static_cast<uint16_t>(pos - literal_at);
        const size_t spec_at = pos++;
        for (;; ++pos) {
            if (fmt[pos] == '-') p.flags |= kLeft;
            else if (fmt[pos] == '0') p.flags |= kZero;
            else break;
        }
        unsigned width = 0;
        while (fmt[pos] >= '0' && fmt[pos] <= '9') width = width * 10 + digit(fmt[pos++]);
        bool star = false, precision = false;
        unsigned prec = 0;
        if (fmt[pos] == '.') {
            ++pos;
            precision = true;
            if (fmt[pos] == '*') {
                star = true;
                ++pos;
            } else {
                while (fmt[pos] >= '0' && fmt[pos] <= '9') prec = prec * 10 + digit(fmt[pos++]);
            }
        }
        int longs = 0;
        while (fmt[pos] == 'l') {
            ++longs;
            ++pos;
        }
        const char c = fmt[pos++];
        if (width > 255 || prec > 255 || longs > 2) format_does_not_match_its_arguments();
        const bool wide = longs == 2 || (longs == 1 && sizeof(long) == 8);
        if (precision && c != 's') format_does_not_match_its_arguments();
        if (longs != 0 && c != 'd' && c != 'i' && c != 'u' && c != 'x' && c != 'X') {
            format_does_not_match_its_arguments();
        }
        switch (c) {
        case '%':
            if (p.flags != 0 || width != 0) format_does_not_match_its_arguments();
            p.conv = Conv::percent;
            break;
        case 'd':
        case 'i': p.conv = wide ? Conv::dec64 : Conv::dec32; break;
        case 'u': p.conv = wide ? Conv::udec64 : Conv::udec32; break;
        case 'x': p.conv = wide ? Conv::hex64 : Conv::hex32; break;
        case 'X': p.conv = wide ? Conv::uhex64 : Conv::uhex32; break;
        case 'c': p.conv = Conv::chr; break;
        case 's': p.conv = star ? Conv::str_prec : Conv::str; break;
        default: format_does_not_match_its_arguments();
        }
        if ((p.flags & kZero) != 0 && (c == 's' || c == 'c')) format_does_not_match_its_arguments();
        switch (p.conv) {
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
        if (precision && !star) p.flags |= kPrecision;
        p.width = static_cast<uint8_t>(width);
        p.precision = static_cast<uint8_t>(prec);
        p.spec_len = static_cast<uint8_t>(pos - spec_at);
        if (out.count >= out.pieces.size()) format_does_not_match_its_arguments();
        out.pieces[out.count++] = p;
        literal_at = pos;
    }
    if (arg != N || pos > 0xffff) format_does_not_match_its_arguments();
    out.tail_at = static_cast<uint16_t>(literal_at);
    out.tail_len = static_cast<uint16_t>(pos - literal_at);
    size_t longest = out.tail_len;
    bool strings = false;
    for (size_t i = 0; i < out.count; ++i) {
        const Piece &p = out.pieces[i];
        const size_t own = p.conv == Conv::percent ? 1 : p.conv == Conv::chr ? 1 : kMaxDigits;
        longest += p.literal_len + (p.width > own ? p.width : own);
        strings = strings || p.conv == Conv::str || p.conv == Conv::str_prec;
    }
    out.bounded = !strings && longest <= kLineRoom;
    return out;
}

// The sink setting, read by every line.
extern std::atomic<uint32_t> g_mode;

// Formats and delivers one line: any line, and a bounded one (shorter).
void emit(const char *fmt, const Piece *pieces, size_t count, size_t tail_at, size_t tail_len,
          const Arg *args);
void emit_bounded(const char *fmt, const Piece *pieces, size_t count, size_t tail_at,
                  size_t tail_len, const Arg *args);

}  // namespace detail

// A printf format checked against the argument types Args.
template <class... Args>
struct Format {
    template <size_t L>
    consteval Format(const char (&s)[L])  // NOLINT: implicit, like a format string
        : text(s), parsed(detail::parse<sizeof...(Args)>(s, {detail::kind_of<Args>()...,
                                                             detail::Kind::none})) {}
    const char *text;
    detail::Parsed<sizeof...(Args)> parsed;
};

// True when lines are formatted at all; a caller may skip work that only
// feeds the console.
inline bool enabled() {
    return detail::g_mode.load(std::memory_order_relaxed) !=
           static_cast<uint32_t>(Mode::off);
}

// Prints one console line (the text as printf would write it).
template <class... Args>
inline void line(Format<std::type_identity_t<Args>...> fmt, Args... args) {
    if (!enabled()) return;
    const detail::Arg values[sizeof...(Args) + 1] = {detail::Arg(args)..., detail::Arg()};
    // The choice folds away: fmt is a constant.
    const auto emit = fmt.parsed.bounded ? detail::emit_bounded : detail::emit;
    emit(fmt.text, fmt.parsed.pieces.data(), fmt.parsed.count, fmt.parsed.tail_at,
         fmt.parsed.tail_len, values);
}

}  // namespace acl::console
