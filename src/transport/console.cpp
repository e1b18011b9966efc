// The console sink and the line formatter.
//
// The setting is three words (mode, callback, context) behind a sequence
// counter: a setter makes the counter odd, stores the words and makes it even
// again; a line reads the words and keeps them only when the counter was even
// and unchanged around the reads.  No lock: a reader only retries while a
// setter is storing, and setters wait only for each other.
#include "transport/console.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "acl_tcam.h"
#include "transport/bytes.h"

using acl::console::Mode;
static_assert(static_cast<uint32_t>(Mode::standard_output) == ACL_TCAM_CONSOLE_STDOUT);
static_assert(static_cast<uint32_t>(Mode::callback) == ACL_TCAM_CONSOLE_CALLBACK);
static_assert(static_cast<uint32_t>(Mode::off) == ACL_TCAM_CONSOLE_OFF);

namespace acl::console::detail {

std::atomic<uint32_t> g_mode{static_cast<uint32_t>(Mode::standard_output)};

namespace {

std::atomic<uint32_t> g_seq{0};
std::atomic<acl_tcam_console_fn> g_fn{nullptr};
std::atomic<void *> g_ctx{nullptr};

}  // namespace

// The words are read with acquire and stored with release: a reader that
// sees any word of a setter that has not finished also sees that setter's odd
// counter on its second read, and tries again.
Sink current_sink() {
    for (;;) {
        const uint32_t before = g_seq.load(std::memory_order_acquire);
        if ((before & 1u) != 0) continue;  // a setter is storing
        const Sink s{static_cast<Mode>(g_mode.load(std::memory_order_acquire)),
                     g_fn.load(std::memory_order_acquire), g_ctx.load(std::memory_order_acquire)};
        if (g_seq.load(std::memory_order_relaxed) == before) return s;
    }
}

namespace {

void set_sink(Mode mode, acl_tcam_console_fn fn, void *ctx) {
    uint32_t seq = g_seq.load(std::memory_order_relaxed);
    for (;;) {
        if ((seq & 1u) != 0) {
            seq = g_seq.load(std::memory_order_relaxed);
            continue;
        }
        if (g_seq.compare_exchange_weak(seq, seq + 1, std::memory_order_acquire)) break;
    }
    g_fn.store(fn, std::memory_order_release);
    g_ctx.store(ctx, std::memory_order_release);
    g_mode.store(static_cast<uint32_t>(mode), std::memory_order_release);
    g_seq.store(seq + 2, std::memory_order_release);
}

using acl::bytes::copy_short;

}  // namespace

void deliver(const Sink &sink, char *begin, char *end) {
    if (sink.mode == Mode::callback) {
        *end = '\0';
        sink.fn(begin, static_cast<size_t>(end - begin), sink.ctx);
    } else {
        std::fwrite(begin, 1, static_cast<size_t>(end - begin), stdout);
    }
}

namespace {

// One line being formatted.  A line longer than the buffer reaches the sink
// in pieces.
class LineBuffer {
public:
    static constexpr size_t kRoom = kLineRoom;  // and the terminating NUL

    explicit LineBuffer(const Sink &sink) : sink_(sink) {}
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;

    void put(const char *p, size_t n) {
        while (n > room()) {
            const size_t part = room();
            copy_short(at_, p, part);
            at_ += part;
            p += part;
            n -= part;
            flush();
        }
        copy_short(at_, p, n);
        at_ += n;
    }

    void fill(char c, size_t n) {
        while (n > 0) {
            if (room() == 0) flush();
            const size_t part = n < room() ? n : room();
            std::memset(at_, c, part);
            at_ += part;
            n -= part;
        }
    }

    void flush() {
        if (at_ == buf_) return;
        deliver(sink_, buf_, at_);
        at_ = buf_;
    }

private:
    size_t room() const { return static_cast<size_t>(buf_ + kRoom - at_); }

    Sink sink_;
    char buf_[kRoom + 1];
    char *at_ = buf_;
};

// Writes text of n bytes into a field of the piece's width.  zero_pad puts
// zeros between a leading '-' and the digits.
void put_field(LineBuffer &out, const Piece &p, const char *text, size_t n, bool zero_pad) {
    const size_t pad = p.width > n ? p.width - n : 0;
    if (pad == 0) {
        out.put(text, n);
    } else if ((p.flags & kLeft) != 0) {
        out.put(text, n);
        out.fill(' ', pad);
    } else if (zero_pad && (p.flags & kZero) != 0) {
        if (n > 0 && text[0] == '-') {
            out.put(text, 1);
            ++text;
            --n;
        }
        out.fill('0', pad);
        out.put(text, n);
    } else {
        out.fill(' ', pad);
        out.put(text, n);
    }
}

void upper_case(char *from, char *to) {
    for (; from != to; ++from) {
        if (*from >= 'a' && *from <= 'f') *from = static_cast<char>(*from - ('a' - 'A'));
    }
}

// A string of at most limit bytes (no limit when limit is negative); a null
// pointer prints as the C library prints it.
void put_string(LineBuffer &out, const Piece &p, const char *s, long limit) {
    if (s == nullptr) s = (limit >= 0 && limit < 6) ? "" : "(null)";
    const size_t n = limit >= 0 ? strnlen(s, static_cast<size_t>(limit)) : std::strlen(s);
    put_field(out, p, s, n, false);
}

// The integer conversions of a line; without a field width the digits go
// straight into the line.
void put_integer(LineBuffer &out, const Piece &p, const Arg &a) {
    const uint64_t u = a.u;
    const auto word = static_cast<uint32_t>(u);
    char digits[kMaxDigits];
    char *const last = digits + kMaxDigits;
    char *end = digits;
    bool upper = false;
    switch (p.conv) {
    case Conv::dec32: end = std::to_chars(digits, last, static_cast<int32_t>(word)).ptr; break;
    case Conv::udec32: end = std::to_chars(digits, last, word).ptr; break;
    case Conv::uhex32: upper = true; [[fallthrough]];
    case Conv::hex32: end = std::to_chars(digits, last, word, 16).ptr; break;
    case Conv::dec64: end = std::to_chars(digits, last, static_cast<int64_t>(u)).ptr; break;
    case Conv::udec64: end = std::to_chars(digits, last, u).ptr; break;
    case Conv::uhex64: upper = true; [[fallthrough]];
    case Conv::hex64: end = std::to_chars(digits, last, u, 16).ptr; break;
    default: break;
    }
    if (upper) upper_case(digits, end);
    put_field(out, p, digits, static_cast<size_t>(end - digits), true);
}

}  // namespace

// A line in its compact form: plain integer conversions whose longest text
// fits the buffer (checked when the format was encoded), so no room checks.
char *format_compact(char *w, const char *fmt, uint64_t lo, uint64_t hi, const Arg *args) {
    const char *at = fmt;
    const auto count = static_cast<size_t>((hi >> kCountAt) & 0xfu);
    uint64_t pieces = lo;
    for (size_t i = 0; i < count; ++i) {
        if (i == kPiecesInLo) pieces = hi;
        const auto bits = static_cast<uint32_t>(pieces);
        pieces >>= kPieceBits;
        const size_t literal_len = bits & 0xffu;
        copy_short(w, at, literal_len);
        w += literal_len;
        at += literal_len + ((bits >> 12) & 3u) + 2;
        const auto conv = static_cast<Conv>((bits >> 8) & 0xfu);
        const uint64_t u = args->u;
        const auto word = static_cast<uint32_t>(u);
        switch (conv) {
        case Conv::dec32:
            w = std::to_chars(w, w + kMaxDigits, static_cast<int32_t>(word)).ptr;
            break;
        case Conv::udec32: w = std::to_chars(w, w + kMaxDigits, word).ptr; break;
        case Conv::hex32: w = std::to_chars(w, w + kMaxDigits, word, 16).ptr; break;
        case Conv::dec64:
            w = std::to_chars(w, w + kMaxDigits, static_cast<int64_t>(u)).ptr;
            break;
        case Conv::udec64: w = std::to_chars(w, w + kMaxDigits, u).ptr; break;
        case Conv::hex64: w = std::to_chars(w, w + kMaxDigits, u, 16).ptr; break;
        case Conv::uhex32: {
            char *from = w;
            w = std::to_chars(w, w + kMaxDigits, word, 16).ptr;
            upper_case(from, w);
            break;
        }
        case Conv::uhex64: {
            char *from = w;
            w = std::to_chars(w, w + kMaxDigits, u, 16).ptr;
            upper_case(from, w);
            break;
        }
        case Conv::chr: *w++ = static_cast<char>(word & 0xffu); break;
        case Conv::percent: *w++ = '%'; break;
        default: break;  // not in a compact line
        }
        if (conv != Conv::percent) ++args;  // "%%" takes no argument
    }
    const auto tail_len = static_cast<size_t>((hi >> kTailAt) & 0xffu);
    copy_short(w, at, tail_len);
    return w + tail_len;
}

void emit_compact(const char *fmt, uint64_t lo, uint64_t hi, const Arg *args) {
    const Sink sink = current_sink();
    if (sink.mode == Mode::off) return;
    char buf[kLineRoom + 1];
    deliver(sink, buf, format_compact(buf, fmt, lo, hi, args));
}

// Any line: the format is read piece by piece.
void emit(const char *fmt, const Arg *args) { emit(current_sink(), fmt, args); }

void emit(const Sink &sink, const char *fmt, const Arg *args) {
    if (sink.mode == Mode::off) return;
    LineBuffer out(sink);
    for (size_t pos = 0;;) {
        const Piece p = next_piece(fmt, pos);
        out.put(fmt + pos, p.literal_len);
        pos += p.literal_len + p.spec_len;
        switch (p.conv) {
        case Conv::end:
            out.flush();
            return;
        case Conv::percent: out.put("%", 1); continue;  // takes no argument
        case Conv::chr: {
            const char c = static_cast<char>(args->u & 0xffu);
            put_field(out, p, &c, 1, false);
            break;
        }
        case Conv::str:
            put_string(out, p, args->s, (p.flags & kPrecision) != 0 ? p.precision : -1);
            break;
        case Conv::str_prec: {
            const auto limit = static_cast<int32_t>(static_cast<uint32_t>(args->u));  // < 0: none
            ++args;
            put_string(out, p, args->s, limit);
            break;
        }
        case Conv::invalid: break;  // refused when the format was checked
        default: put_integer(out, p, *args); break;
        }
        ++args;
    }
}

}  // namespace acl::console::detail

namespace acl::console {

void Batch::write_out() {
    std::fwrite(buf_, 1, len_, stdout);
    len_ = 0;
}

}  // namespace acl::console

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_set_console(uint32_t mode, acl_tcam_console_fn fn,
                                                  void *ctx) {
    switch (mode) {
    case ACL_TCAM_CONSOLE_STDOUT:
        acl::console::detail::set_sink(Mode::standard_output, nullptr, nullptr);
        return ACL_TCAM_OK;
    case ACL_TCAM_CONSOLE_CALLBACK:
        if (fn == nullptr) return ACL_TCAM_ERR_INVALID_ARG;
        acl::console::detail::set_sink(Mode::callback, fn, ctx);
        return ACL_TCAM_OK;
    case ACL_TCAM_CONSOLE_OFF:
        acl::console::detail::set_sink(Mode::off, nullptr, nullptr);
        return ACL_TCAM_OK;
    default: return ACL_TCAM_ERR_INVALID_ARG;
    }
}

}  // extern "C"
