// The daemon's control requests for C programs: a control client behind a
// C handle.
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "emud/control.h"
#include "internal.h"
#include "acl_tcam/sockplat_control.h"

// Turns C calls into requests on one daemon connection and the daemon's answers into error
// numbers. An exported function locks the handle's mutex, itself or through fault(), and packs its
// arguments; call() sends them, and result() maps the status and records the error text. Region
// queries go through dump(), which also decodes the answer. The mutex is not recursive and the
// helpers below fault() do not take it, so it must be held before call() or dump() is entered.
struct sockplat_control {
    std::mutex mutex;  // one request at a time
    emud::ControlClient cc;
    // Set by result() when a request gets no status, and not cleared again: the handle does not
    // reconnect, so the program has to open another.
    bool lost = false;
    std::string error;
};

namespace sockplat {
namespace {

using Lock = std::lock_guard<std::mutex>;

// The result of a control call: 0, the daemon's refusal, or the
// connection's failure (after which every call fails at once).
int result(sockplat_control *ctl, const std::optional<uint32_t> &status) {
    // No status means the exchange itself failed, unlike a refusal, which leaves the connection in
    // use. ENOTCONN stands in when the client has no error number, because returning 0 would read
    // as success.
    if (!status) {
        ctl->lost = true;
        ctl->error = ctl->cc.error();
        return ctl->cc.error_number() != 0 ? ctl->cc.error_number() : ENOTCONN;
    }
    if (*status == 0) {
        ctl->error.clear();
        return 0;
    }
    ctl->error = ctl->cc.error();
    // Only a status below 4096 passes as an error number: 19 is returned as 19, while 5000 becomes
    // EPROTO. The check also keeps the cast to int from turning a large status negative.
    return *status < 4096 ? static_cast<int>(*status) : EPROTO;
}

// One control request: its status as result() gives it, and its answer.
int call(sockplat_control *ctl, emud::Command c, const emud::Bytes &args, emud::Bytes *answer = nullptr) {
    if (ctl == nullptr) return EINVAL;
    // Stops before the client is touched again once the connection has failed.
    if (ctl->lost) {
        ctl->error = "the connection to the daemon is lost";
        return ENOTCONN;
    }
    return result(ctl, ctl->cc.call(c, args, answer));
}

// The meaning of a and b depends on the kind: error number and count for refuse, delay for late,
// position and status for nth, and zeros for silent and clear. The null check must precede the
// lock, which already dereferences ctl.
int fault(sockplat_control *ctl, uint32_t node, emud::FaultKind kind, uint32_t a, uint32_t b) {
    if (ctl == nullptr) return EINVAL;
    Lock lock(ctl->mutex);
    return call(ctl, emud::Command::fault, emud::encode(emud::FaultRequest{node, kind, a, b}));
}

// A dump of the region: its records from `first` on, at most `count`.
int dump(sockplat_control *ctl, uint32_t node, uint8_t instance, uint8_t region, uint32_t first, uint32_t count,
         emud::DumpReply &out) {
    emud::Bytes answer;
    const int rc = call(ctl, emud::Command::dump, emud::encode(emud::DumpRequest{node, instance, region, first, count}),
                        &answer);
    if (rc != 0) return rc;
    // By now call() has cleared the error text, so a decoding failure has to set its own. `out` is
    // assigned only on success, and lost is left alone, so later calls still reach the daemon.
    auto d = emud::decode_dump(answer);
    if (!d) {
        ctl->error = "the daemon's answer does not parse";
        return EPROTO;
    }
    out = std::move(*d);
    return 0;
}

}  // namespace
}  // namespace sockplat

extern "C" {

SOCKPLAT_EXPORT sockplat_control *sockplat_control_open(const char *socket_path) {
    auto *ctl = new (std::nothrow) sockplat_control();
    if (ctl == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    const std::string path = socket_path != nullptr ? std::string(socket_path) : emud::default_socket_path();
    if (!ctl->cc.connect(path)) {
        // The number is read before the delete because the client dies with ctl, and errno is set
        // after it so that cleanup cannot overwrite the value.
        const int err = ctl->cc.error_number();
        delete ctl;
        errno = err != 0 ? err : EPROTO;
        return nullptr;
    }
    return ctl;
}

SOCKPLAT_EXPORT void sockplat_control_close(sockplat_control *ctl) { delete ctl; }

SOCKPLAT_EXPORT const char *sockplat_control_error(const sockplat_control *ctl) {
    return ctl != nullptr ? ctl->error.c_str() : "no control connection";
}

SOCKPLAT_EXPORT int sockplat_control_refuse_sends(sockplat_control *ctl, uint32_t node, int err, uint32_t count) {
    // Tested before the cast to unsigned, where -1 would turn into 4294967295.
    if (err <= 0) return EINVAL;
    return sockplat::fault(ctl, node, emud::FaultKind::refuse, static_cast<uint32_t>(err), count);
}

SOCKPLAT_EXPORT int sockplat_control_never_reply(sockplat_control *ctl, uint32_t node) {
    return sockplat::fault(ctl, node, emud::FaultKind::silent, 0, 0);
}

SOCKPLAT_EXPORT int sockplat_control_answer_late(sockplat_control *ctl, uint32_t node, uint32_t delay_ms) {
    return sockplat::fault(ctl, node, emud::FaultKind::late, delay_ms, 0);
}

SOCKPLAT_EXPORT int sockplat_control_fail_nth(sockplat_control *ctl, uint32_t node, uint32_t nth, uint32_t status) {
    return sockplat::fault(ctl, node, emud::FaultKind::nth, nth, status);
}

SOCKPLAT_EXPORT int sockplat_control_clear_faults(sockplat_control *ctl, uint32_t node) {
    return sockplat::fault(ctl, node, emud::FaultKind::clear, 0, 0);
}

SOCKPLAT_EXPORT int sockplat_control_reset(sockplat_control *ctl) {
    if (ctl == nullptr) return EINVAL;
    sockplat::Lock lock(ctl->mutex);
    return sockplat::call(ctl, emud::Command::reset, {});
}

SOCKPLAT_EXPORT int sockplat_control_reload(sockplat_control *ctl, uint32_t node) {
    if (ctl == nullptr) return EINVAL;
    sockplat::Lock lock(ctl->mutex);
    emud::Bytes args;
    emud::ByteWriter(args).u32(node);
    return sockplat::call(ctl, emud::Command::reload, args);
}

SOCKPLAT_EXPORT int sockplat_control_set_capacity(sockplat_control *ctl, uint32_t node, uint8_t instance,
                                                  uint8_t region, uint32_t capacity) {
    if (ctl == nullptr) return EINVAL;
    sockplat::Lock lock(ctl->mutex);
    emud::Bytes args;
    emud::ByteWriter(args).u32(node).u8(instance).u8(region).u32(capacity);
    return sockplat::call(ctl, emud::Command::capacity, args);
}

SOCKPLAT_EXPORT int sockplat_control_entry_count(sockplat_control *ctl, uint32_t node, uint8_t instance,
                                                 uint8_t region, uint32_t *count, uint32_t *capacity) {
    if (ctl == nullptr) return EINVAL;
    sockplat::Lock lock(ctl->mutex);
    // A dump from past any region's end: no records, the count and capacity.
    emud::DumpReply d;
    // The count is 1 because 0 would ask for all records from the index on. The totals come from
    // the reply's own fields, not from the records it carries.
    const int rc = sockplat::dump(ctl, node, instance, region, 0xffffffffu, 1, d);
    if (rc != 0) return rc;
    if (count != nullptr) *count = d.total;
    if (capacity != nullptr) *capacity = d.capacity;
    return 0;
}

SOCKPLAT_EXPORT int sockplat_control_entries(sockplat_control *ctl, uint32_t node, uint8_t instance, uint8_t region,
                                             uint32_t first, uint32_t max_records, void *buf, size_t cap,
                                             size_t *size, uint32_t *records) {
    // A null buf is accepted only with cap 0, the sizing call.
    if (ctl == nullptr || size == nullptr || (buf == nullptr && cap != 0)) return EINVAL;
    sockplat::Lock lock(ctl->mutex);
    emud::DumpReply d;
    const int rc = sockplat::dump(ctl, node, instance, region, first, max_records, d);
    if (rc != 0) return rc;
    size_t bytes = 0;
    // Sizes are summed before anything is copied, so *size and *records are filled in even when
    // the result is ERANGE. Records of 40, 40 and 24 bytes give 104; with cap 100 the caller gets
    // *size 104, *records 3 and an untouched buffer.
    for (const auto &r : d.records) bytes += r.bytes.size();
    *size = bytes;
    if (records != nullptr) *records = static_cast<uint32_t>(d.records.size());
    if (bytes > cap) {
        ctl->error = "the records take " + std::to_string(bytes) + " bytes, more than the " + std::to_string(cap) +
                     " given";
        return ERANGE;
    }
    auto *out = static_cast<uint8_t *>(buf);
    for (const auto &r : d.records) {
        // An empty record is skipped because memcpy must not be given null pointers even for zero
        // bytes, and buf may be null here when cap is 0.
        if (!r.bytes.empty()) std::memcpy(out, r.bytes.data(), r.bytes.size());
        out += r.bytes.size();
    }
    return 0;
}

}  // extern "C"
