// Text of a decoded message.
#include "out.h"

#include <cstdio>

namespace acl::decoder {
namespace {

// The text buffer of the last message this thread decoded, kept for the
// next one (a run's messages need the same room again and again), unless it
// grew large.
struct Kept {
    std::unique_ptr<char[]> buf;
    size_t cap = 0;
};
thread_local Kept kept;
constexpr size_t kKeepAtMost = size_t{1} << 22;

}  // namespace

Out::Out(bool text, const TextSink *sink)
    : text_(text), sink_(sink != nullptr && *sink ? sink : nullptr), buf_(std::move(kept.buf)),
      cap_(kept.cap) {
    kept.cap = 0;
}

Out::~Out() {
    if (cap_ <= kKeepAtMost && cap_ > kept.cap) {
        kept.buf = std::move(buf_);
        kept.cap = cap_;
    }
}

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

void Out::add(int depth, const char *prefix, const char *fmt, va_list ap) {
    // Formatted once into a buffer on the stack; only a line longer than it
    // is formatted again, into a buffer kept for the purpose.
    char line[512];
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    begin(depth).str(prefix);
    if (n > 0 && static_cast<size_t>(n) < sizeof line) {
        str(std::string_view(line, static_cast<size_t>(n)));
    } else if (n > 0) {
        scratch_.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(scratch_.data(), scratch_.size(), fmt, again);
        str(std::string_view(scratch_.data(), static_cast<size_t>(n)));
    }
    va_end(again);
    end();
}

void Out::grow(size_t n) {
    size_t cap = cap_ == 0 ? 4096 : cap_;
    while (cap - len_ < n) cap *= 2;
    auto bigger = std::make_unique_for_overwrite<char[]>(cap);
    if (len_ != 0) std::memcpy(bigger.get(), buf_.get(), len_);
    buf_ = std::move(bigger);
    cap_ = cap;
}

void Out::flush() {
    if (len_ == 0) return;
    (*sink_)(std::string_view(buf_.get(), len_));
    len_ = 0;
}

Result Out::finish() {
    if (sink_ != nullptr) {
        flush();
    } else if (len_ != 0) {
        result.text.assign(buf_.get(), len_);
    }
    return std::move(result);
}

}  // namespace acl::decoder
