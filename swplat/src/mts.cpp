// Message service, TLV arrays, generic queue, system log and console capture
// of the software platform.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "internal.h"
#include "swplat/swplat.h"

namespace swplat {
namespace {

constexpr uintptr_t kRefMagic = 0x5357504cu;  // marks references this service filled

struct Message {
    std::unique_ptr<uint8_t[]> data;  // null for a message without payload
    uint32_t size = 0;
    uint32_t token = 0;
};

struct Handle {
    int last_error = 0;
};

struct State {
    std::vector<SentMessage> sent;
    std::map<size_t, int> send_faults;  // index of the send (0-based) -> error
    size_t sends = 0;
    bool recv_fault = false;
    int recv_errno = 0;
    int recv_service_err = 0;
    size_t recv_calls = 0;
    mts_recv_opts last_recv{};
    std::map<std::pair<uint32_t, uint32_t>, Responder> responders;
    SendGate gate;
    std::vector<Reply> scripted;  // FIFO
    std::map<uint32_t, Reply> pending;  // rr token -> reply waiting to be received
    std::map<uint32_t, Carried> pending_from;  // rr token -> request it answers (no payload)
    std::map<uintptr_t, Message> live;  // messages referenced and not dropped
    std::set<uintptr_t> dropped;
    uintptr_t next_id = 1;
    size_t bad_drops = 0;
    std::vector<SyslogLine> syslog;
};

State &state() {
    static State *s = new State();
    return *s;
}

thread_local int depth = 0;

Observer &observer() {
    static Observer *o = new Observer();
    return *o;
}

void observe(const Carried &c) {
    if (observer()) observer()(c);
}

Handle *as_handle(mts_handle h) { return static_cast<Handle *>(h); }

void set_error(mts_handle h, int err) {
    if (h != nullptr) as_handle(h)->last_error = err;
    errno = err;
}

uintptr_t new_message(Message m) {
    auto &s = state();
    const uintptr_t id = s.next_id++;
    s.live.emplace(id, std::move(m));
    return id;
}

void fill_ref(mts_msg_ref *ref, uintptr_t id) {
    std::memset(ref, 0, sizeof *ref);
    ref->priv[0] = kRefMagic;
    ref->priv[1] = id;
}

Message *find(const mts_msg_ref *ref) {
    if (ref == nullptr || ref->priv[0] != kRefMagic) return nullptr;
    auto it = state().live.find(ref->priv[1]);
    return it == state().live.end() ? nullptr : &it->second;
}

Message make_payload(const Reply &r) {
    Message m;
    if (r.has_value()) {
        m.size = static_cast<uint32_t>(r->size());
        // Exactly the reply's bytes, so that a read past them is an
        // out-of-bounds read for the sanitizers (a reply of 0 bytes still has
        // a payload: new[0] is a distinct pointer).
        m.data = std::make_unique<uint8_t[]>(r->size());
        if (!r->empty()) std::memcpy(m.data.get(), r->data(), r->size());
    }
    return m;
}

// The live reply payload that holds p, and how many bytes follow p in it.
bool bound_of(const void *p, size_t &avail) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (auto &[id, m] : state().live) {
        if (!m.data) continue;
        const uint8_t *lo = m.data.get();
        if (b >= lo && b <= lo + m.size) {
            avail = static_cast<size_t>(lo + m.size - b);
            return true;
        }
    }
    return false;
}

uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

namespace detail {
PlatformScope::PlatformScope() { ++depth; }
PlatformScope::~PlatformScope() { --depth; }
int platform_depth() { return depth; }

// What resets cleared away since ref_ledger_begin().
RefLedger &cleared_refs() {
    static RefLedger cleared;
    return cleared;
}

void reset_mts() {
    auto &s = state();
    cleared_refs().outstanding += s.live.size();
    cleared_refs().bad_drops += s.bad_drops;
    s = State();
}
}  // namespace detail

void reset() {
    detail::PlatformScope scope;
    detail::reset_mts();
    detail::reset_chassis();
}

mts_handle open_handle() {
    detail::PlatformScope scope;
    return new Handle();
}

void close_handle(mts_handle handle) {
    detail::PlatformScope scope;
    delete as_handle(handle);
}

const std::vector<SentMessage> &sent() { return state().sent; }

void fail_send(size_t nth, int err) {
    detail::PlatformScope scope;
    if (nth == 0) return;
    state().send_faults[state().sends + nth - 1] = err;
}

void fail_recv(int err, int service_err) {
    auto &s = state();
    s.recv_fault = true;
    s.recv_errno = err;
    s.recv_service_err = service_err < 0 ? err : service_err;
}

void set_responder(uint32_t node, uint32_t sap, Responder responder) {
    detail::PlatformScope scope;
    state().responders[{node, sap}] = std::move(responder);
}

void set_send_gate(SendGate gate) {
    detail::PlatformScope scope;
    state().gate = std::move(gate);
}

void script_reply(Reply reply) {
    detail::PlatformScope scope;
    state().scripted.push_back(std::move(reply));
}

size_t outstanding_refs() { return state().live.size(); }
size_t bad_drops() { return state().bad_drops; }
void ref_ledger_begin() {
    detail::cleared_refs() = {};
    state().bad_drops = 0;
}
RefLedger ref_ledger() {
    return {detail::cleared_refs().outstanding + outstanding_refs(),
            detail::cleared_refs().bad_drops + bad_drops()};
}
size_t recv_count() { return state().recv_calls; }
const mts_recv_opts &last_recv_opts() { return state().last_recv; }

Bytes tlv_array(const std::vector<Tlv> &items) {
    detail::PlatformScope scope;
    Bytes out;
    auto put16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    put16(0);
    put16(static_cast<uint32_t>(items.size()));
    for (const auto &t : items) {
        put16(t.type);
        put16(static_cast<uint32_t>(t.value.size()));
        out.insert(out.end(), t.value.begin(), t.value.end());
    }
    return out;
}

Tlv tlv_u32(uint16_t type, uint32_t value) {
    detail::PlatformScope scope;
    return Tlv{type, Bytes{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)}};
}

void set_observer(Observer o) {
    detail::PlatformScope scope;
    observer() = std::move(o);
}

const std::vector<SyslogLine> &syslog_lines() { return state().syslog; }

ConsoleCapture::ConsoleCapture() {
    detail::PlatformScope scope;
    std::fflush(stdout);
    std::fflush(stderr);
    out_file_ = std::tmpfile();
    err_file_ = std::tmpfile();
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    dup2(fileno(out_file_), 1);
    dup2(fileno(err_file_), 2);
}

ConsoleCapture::~ConsoleCapture() {
    detail::PlatformScope scope;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    std::fclose(out_file_);
    std::fclose(err_file_);
}

static std::string read_all(std::FILE *f) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string text;
    const int fd = fileno(f);
    char buf[4096];
    off_t off = 0;
    for (;;) {
        const ssize_t n = pread(fd, buf, sizeof buf, off);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        off += n;
    }
    return text;
}

std::string ConsoleCapture::out() {
    detail::PlatformScope scope;
    return read_all(out_file_);
}
std::string ConsoleCapture::err() {
    detail::PlatformScope scope;
    return read_all(err_file_);
}

}  // namespace swplat

using swplat::detail::PlatformScope;

extern "C" {

int mts_send(mts_handle handle, mts_addr *addr, uint32_t opcode, void *payload, uint32_t len,
             mts_msg_ref *ref, uint32_t zero, mts_send_opts *opts) {
    PlatformScope scope;
    auto &s = swplat::state();
    swplat::SentMessage m;
    m.handle = handle;
    if (addr != nullptr) m.dst = *addr;
    m.opcode = opcode;
    m.has_ref = ref != nullptr;
    m.zero = zero;
    if (opts != nullptr) {
        m.has_opts = true;
        m.opts = *opts;
        if (opts->node_list != nullptr) {
            m.has_node_list = true;
            m.node_list_one = opts->node_list->one;
            m.node_list_count = opts->node_list->count;
            const uint32_t n = opts->node_list->count < 64 ? opts->node_list->count : 64;
            for (uint32_t i = 0; i < n; ++i) m.node_list.push_back(opts->node_list->nodes[i]);
        }
    }
    if (opts != nullptr && opts->iov != nullptr && opts->iov_count > 0) {
        m.flat = false;
        for (uint32_t i = 0; i < opts->iov_count; ++i) {
            const auto *b = static_cast<const uint8_t *>(opts->iov[i].base);
            swplat::Bytes elem;
            if (b != nullptr) elem.assign(b, b + opts->iov[i].len);
            m.payload.insert(m.payload.end(), elem.begin(), elem.end());
            m.iov.push_back(std::move(elem));
        }
    } else if (payload != nullptr) {
        const auto *b = static_cast<const uint8_t *>(payload);
        m.payload.assign(b, b + len);
    }

    swplat::Carried carried;
    carried.node = m.dst.node;
    carried.sap = m.dst.sap;
    carried.opcode = opcode;
    carried.segmented = opts != nullptr ? opts->segmented : 0;

    const size_t index = s.sends++;
    bool refused = false;
    int refusal = 0;
    auto fault = s.send_faults.find(index);
    if (fault != s.send_faults.end()) {
        refused = true;
        refusal = fault->second;
        s.send_faults.erase(fault);
    } else if (s.gate) {
        refusal = s.gate(handle, m.dst, opcode);
        refused = refusal != 0;
    }
    if (refused) {
        m.accepted = false;
        carried.refused = true;
        carried.payload = m.payload;
        swplat::observe(carried);
        s.sent.push_back(std::move(m));
        swplat::set_error(handle, refusal);
        return -1;
    }

    std::optional<swplat::Reply> reply;
    auto responder = s.responders.find({m.dst.node, m.dst.sap});
    if (responder != s.responders.end()) {
        reply = responder->second(opcode, m.payload);
    } else if (ref != nullptr && !s.scripted.empty()) {
        reply = std::move(s.scripted.front());
        s.scripted.erase(s.scripted.begin());
    }
    s.sent.push_back(std::move(m));

    if (ref != nullptr) {
        swplat::Message req;
        const uintptr_t id = swplat::new_message(std::move(req));
        carried.token = static_cast<uint32_t>(id);
        s.live[id].token = carried.token;
        swplat::fill_ref(ref, id);
        if (reply.has_value()) {
            s.pending[carried.token] = std::move(*reply);
            s.pending_from[carried.token] = carried;
        }
    }
    carried.payload = s.sent.back().payload;
    swplat::observe(carried);
    return 0;
}

uint32_t mts_rr_token_get(mts_msg_ref *ref) {
    PlatformScope scope;
    swplat::Message *m = swplat::find(ref);
    return m != nullptr ? m->token : 0;
}

int mts_recv(mts_handle handle, mts_msg_ref *reply, mts_recv_opts *opts) {
    PlatformScope scope;
    auto &s = swplat::state();
    ++s.recv_calls;
    if (opts != nullptr) s.last_recv = *opts;
    if (s.recv_fault) {
        s.recv_fault = false;
        if (handle != nullptr) swplat::as_handle(handle)->last_error = s.recv_service_err;
        errno = s.recv_errno;
        return -1;
    }
    auto it = opts != nullptr ? s.pending.find(opts->rr_token) : s.pending.end();
    if (it == s.pending.end()) {
        swplat::set_error(handle, 62);  // timer expired
        return -1;
    }
    swplat::Carried carried = s.pending_from[it->first];
    s.pending_from.erase(it->first);
    carried.reply = true;
    carried.segmented = 0;
    carried.has_payload = it->second.has_value();
    if (carried.has_payload) carried.payload = *it->second;
    swplat::observe(carried);
    const uintptr_t id = swplat::new_message(swplat::make_payload(it->second));
    s.pending.erase(it);
    swplat::fill_ref(reply, id);
    return 0;
}

void mts_drop(mts_handle, mts_msg_ref *ref) {
    PlatformScope scope;
    auto &s = swplat::state();
    if (ref == nullptr || ref->priv[0] != swplat::kRefMagic || s.live.count(ref->priv[1]) == 0) {
        ++s.bad_drops;
        return;
    }
    s.live.erase(ref->priv[1]);
    s.dropped.insert(ref->priv[1]);
}

void *mts_payload_get(mts_msg_ref *ref) {
    PlatformScope scope;
    swplat::Message *m = swplat::find(ref);
    return m != nullptr ? m->data.get() : nullptr;
}

uint32_t mts_payload_size(mts_msg_ref *ref) {
    PlatformScope scope;
    swplat::Message *m = swplat::find(ref);
    return m != nullptr ? m->size : 0;
}

int mts_errno_get(mts_handle handle) {
    return handle != nullptr ? swplat::as_handle(handle)->last_error : 0;
}

// TLV array: u16 reserved, u16 count, then items of u16 type, u16 length and
// the value, all big-endian.  Reads are bounded by the reply that holds the
// array; an array outside any live reply has no items.
uint32_t tlv_array_get_num_tlvs(const void *tlvs, int) {
    PlatformScope scope;
    size_t avail = 0;
    if (tlvs == nullptr || !swplat::bound_of(tlvs, avail) || avail < 4) return 0;
    return swplat::rd16(static_cast<const uint8_t *>(tlvs) + 2);
}

int tlv_array_get_next_tlv(const void *tlvs, uint16_t *type, uint16_t *len, const void **value,
                           int, uint32_t *cursor) {
    PlatformScope scope;
    size_t avail = 0;
    if (tlvs == nullptr || cursor == nullptr || !swplat::bound_of(tlvs, avail)) return 1;
    const auto *base = static_cast<const uint8_t *>(tlvs);
    const size_t at = 4 + size_t{*cursor};
    if (avail < at || avail - at < 4) return 1;
    const uint16_t l = swplat::rd16(base + at + 2);
    if (avail - at - 4 < l) return 1;
    if (type) *type = swplat::rd16(base + at);
    if (len) *len = l;
    if (value) *value = base + at + 4;
    *cursor += 4u + l;
    return 0;
}

int queue_traverse(gen_queue *queue, void *ctx, int (*cb)(void *, gen_queue_elem *)) {
    if (queue == nullptr) return 0;
    for (gen_queue_elem *e = queue->head; e != nullptr; e = e->link) {
        const int rc = cb(ctx, e);
        if (rc != 0) return rc;
    }
    return 0;
}

void enqueue_tail(gen_queue *queue, gen_queue_elem *elem) {
    elem->link = nullptr;
    if (queue->tail != nullptr) {
        queue->tail->link = elem;
    } else {
        queue->head = elem;
    }
    queue->tail = elem;
    ++queue->count;
}

gen_queue_elem *dequeue_head(gen_queue *queue) {
    gen_queue_elem *e = queue->head;
    if (e == nullptr) return nullptr;
    queue->head = e->link;
    if (queue->head == nullptr) queue->tail = nullptr;
    --queue->count;
    e->link = nullptr;
    return e;
}

void norv_syslog(int severity, const char *fmt, ...) {
    PlatformScope scope;
    va_list ap;
    va_start(ap, fmt);
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    swplat::state().syslog.push_back({severity, buf});
}

}  // extern "C"
