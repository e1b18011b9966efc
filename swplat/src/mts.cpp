// Message service, TLV arrays, generic queue, system log and console capture
// of the software platform.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "internal.h"
#include "platform_common/generic.h"
#include "platform_common/one_platform.h"
#include "acl_tcam/swplat.h"

// Plays the message service inside the process. mts_send takes in the payload, asks a planted
// failure or the gate whether to refuse, gets a reply from a responder or the script, and parks it
// under the request's token; mts_recv fetches it by that token and mts_drop ends a reference.
// Everything a reset clears sits in one State, replaced whole under Service::mu. Gate, responder
// and observer run without that lock, so they can use the controls. The system log is kept in
// State, while console capture works on the process's descriptors.
ACL_TCAM_PLATFORM_PART(swplat)

namespace swplat {
namespace {

constexpr uintptr_t kRefMagic = 0x5357504cu;  // marks references this service filled

struct Message {
    std::unique_ptr<uint8_t[]> data;  // null for a message without payload
    uint32_t size = 0;
    // Nonzero only for a request's message; a reply's message keeps 0.
    uint32_t token = 0;
};

// The error is atomic because it is written and read without Service::mu in places, such as
// mts_errno_get.
struct Handle {
    std::atomic<int> last_error{0};
};

// A reply waiting to be received, and the request it answers (no payload).
struct Pending {
    Reply reply;
    Carried from;
};

// What reset() clears.  Guarded by Service::mu.
struct State {
    std::vector<SentMessage> sent;
    size_t record_slots = 0;            // sends promised a place in `sent`
    std::map<size_t, int> send_faults;  // index of the send (0-based) -> error
    bool recv_fault = false;
    int recv_errno = 0;
    int recv_service_err = 0;
    size_t recv_calls = 0;
    mts_recv_opts last_recv{};
    // Keyed by node and sap. Held by shared_ptr so that a send can call one after releasing the
    // lock, even if it is replaced meanwhile.
    std::map<std::pair<uint32_t, uint32_t>, std::shared_ptr<const Responder>> responders;
    std::shared_ptr<const SendGate> gate;
    std::deque<Reply> scripted;
    std::unordered_map<uint32_t, Pending> pending;  // rr token -> reply waiting to be received
    std::unordered_map<uintptr_t, Message> live;    // messages referenced and not dropped
    platform_common::PayloadIndex payloads;  // of the live messages
    // Starts at 1, which leaves token 0 free to mean no request.
    uintptr_t next_id = 1;
    size_t bad_drops = 0;
    bool loose_tlv = false;
    std::vector<SyslogLine> syslog;
};

// The service: what reset() clears, and what outlives a reset.
struct Service {
    std::mutex mu;
    // Held by pointer so that a reset can swap in a new State under the lock and destroy the old
    // one after it.
    std::unique_ptr<State> st = std::make_unique<State>();
    uintptr_t generation = 1;     // stamped in references; a reset starts a new one
    size_t record_limit = 0;      // sends to record after a reset or record_sent
    RefLedger cleared;            // what resets cleared away since ref_ledger_begin()
    std::atomic<size_t> sends{0};  // mts_send calls since the last reset
};

Service &service() {
    static Service *s = new Service();
    return *s;
}

using Lock = std::lock_guard<std::mutex>;

// Per thread, so platform work on one thread does not hide another thread's heap use.
thread_local int depth = 0;
thread_local mts_handle sender = nullptr;

// The handle of the send in progress on this thread, for current_sender().
class SenderScope {
public:
    // Keeps the previous handle, so a responder or gate that sends on another handle gets its own
    // current_sender() back afterwards.
    explicit SenderScope(mts_handle h) : outer_(sender) { sender = h; }
    ~SenderScope() { sender = outer_; }
    SenderScope(const SenderScope &) = delete;
    SenderScope &operator=(const SenderScope &) = delete;

private:
    mts_handle outer_;
};

// The observer, with its own lock, so that its calls are serialised and never
// made under the service's lock.
struct ObserverSlot {
    std::mutex mu;
    Observer fn;
    std::atomic<bool> set{false};
};

ObserverSlot &observer() {
    static ObserverSlot *o = new ObserverSlot();
    return *o;
}

void observe(const Carried &c) {
    ObserverSlot &o = observer();
    // Lets a send with no observer skip the lock. The function is checked again under the lock, as
    // it may have been removed in between.
    if (!o.set.load(std::memory_order_acquire)) return;
    Lock lock(o.mu);
    // Runs with o.mu held, and that mutex is not recursive: an observer must not send, receive or
    // call set_observer on this thread.
    if (o.fn) o.fn(c);
}

Handle *as_handle(mts_handle h) { return static_cast<Handle *>(h); }

// Sets errno even for a null handle, which has no place to keep the error.
void set_error(mts_handle h, int err) {
    if (h != nullptr) as_handle(h)->last_error.store(err, std::memory_order_relaxed);
    errno = err;
}

// Under the lock: a new live message, filled into ref.  A request's message
// carries its reply token (its number).
void hand_out(Service &svc, Message m, mts_msg_ref *ref, bool request) {
    State &s = *svc.st;
    const uintptr_t id = s.next_id++;
    // Indexed before the message is moved into the map; moving the unique_ptr leaves the bytes at
    // the same address, so the entry stays right.
    if (m.data) s.payloads.add(m.data.get(), m.size);
    if (request) m.token = static_cast<uint32_t>(id);
    s.live.emplace(id, std::move(m));
    std::memset(ref, 0, sizeof *ref);
    ref->priv[0] = kRefMagic;
    // The magic, the number and the generation together name a message; find_live checks all
    // three.
    ref->priv[1] = id;
    ref->priv[2] = svc.generation;
}

// Under the lock: the live message ref names, if any.
std::unordered_map<uintptr_t, Message>::iterator find_live(Service &svc, const mts_msg_ref *ref) {
    auto &live = svc.st->live;
    // Numbers start again at 1 after a reset, so without the generation an old reference could
    // name a new message. A reference numbered 5 from generation 1 finds nothing in generation 2.
    if (ref == nullptr || ref->priv[0] != kRefMagic || ref->priv[2] != svc.generation) {
        return live.end();
    }
    return live.find(ref->priv[1]);
}

Message *find(Service &svc, const mts_msg_ref *ref) {
    auto it = find_live(svc, ref);
    return it == svc.st->live.end() ? nullptr : &it->second;
}

// An absent reply gives a null payload of size 0; an empty reply gives a non-null payload of size
// 0.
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

}  // namespace

namespace detail {
// A counter rather than a flag, since platform functions nest: leaving an inner one must not end
// the outer one's scope.
PlatformScope::PlatformScope() { ++depth; }
PlatformScope::~PlatformScope() { --depth; }
int platform_depth() { return depth; }

// References still live are added to the ledger as outstanding, because after the reset they can
// no longer be dropped properly. Dropping one later counts as a bad drop. record_limit and the
// observer are not in State and so carry over.
void reset_mts() {
    Service &svc = service();
    std::unique_ptr<State> old;
    {
        Lock lock(svc.mu);
        svc.cleared.outstanding += svc.st->live.size();
        svc.cleared.bad_drops += svc.st->bad_drops;
        old = std::exchange(svc.st, std::make_unique<State>());
        ++svc.generation;
        // Cleared under the lock, as failures planted with fail_send are keyed by this count.
        svc.sends.store(0);
    }
    // The old responders and gate go outside the lock: their owners may call
    // back in as they go.
}
}  // namespace detail

// The two parts are cleared one after the other under separate locks, so another thread could see
// one cleared and the other not.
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

// Elements lie end to end in payload: with sizes 4, 8 and 2, element 2 starts at 12. A flat
// message has no sizes and so gives an empty span for any index. The span points into this record
// and must not outlive it.
std::span<const uint8_t> SentMessage::element(size_t i) const {
    if (i >= iov_sizes.size()) return {};
    size_t at = 0;
    for (size_t k = 0; k < i; ++k) at += iov_sizes[k];
    return std::span<const uint8_t>(payload).subspan(at, iov_sizes[i]);
}

// Returns a copy, which may outlive the record.
Bytes SentMessage::iov_element(size_t i) const {
    detail::PlatformScope scope;
    const std::span<const uint8_t> e = element(i);
    return Bytes(e.begin(), e.end());
}

void record_sent(size_t limit) {
    detail::PlatformScope scope;
    Service &svc = service();
    // Declared before the lock so that the old records are freed after it is released.
    std::vector<SentMessage> old;
    Lock lock(svc.mu);
    svc.record_limit = limit;
    old.swap(svc.st->sent);
    // Frees all places, so the next limit sends are recorded. Slots are counted apart from sent,
    // as a send takes its place before its record is stored.
    svc.st->record_slots = 0;
}

std::vector<SentMessage> sent() {
    detail::PlatformScope scope;
    Service &svc = service();
    Lock lock(svc.mu);
    return svc.st->sent;
}

size_t sent_count() {
    Service &svc = service();
    Lock lock(svc.mu);
    return svc.st->sent.size();
}

std::optional<SentMessage> sent_at(size_t i) {
    detail::PlatformScope scope;
    Service &svc = service();
    Lock lock(svc.mu);
    if (i >= svc.st->sent.size()) return std::nullopt;
    return svc.st->sent[i];
}

size_t sends_total() { return service().sends.load(std::memory_order_relaxed); }

// nth counts from the next send and becomes an absolute index: after three sends, nth 2 is stored
// as 3 + 2 - 1 = 4, the fifth send. An nth of 0 is ignored.
void fail_send(size_t nth, int err) {
    detail::PlatformScope scope;
    if (nth == 0) return;
    Service &svc = service();
    Lock lock(svc.mu);
    svc.st->send_faults[svc.sends.load() + nth - 1] = err;
}

// Fails the next mts_recv only. A negative service_err makes the handle's error the same as errno;
// otherwise the two can differ.
void fail_recv(int err, int service_err) {
    Service &svc = service();
    Lock lock(svc.mu);
    State &s = *svc.st;
    s.recv_fault = true;
    s.recv_errno = err;
    s.recv_service_err = service_err < 0 ? err : service_err;
}

void set_responder(uint32_t node, uint32_t sap, Responder responder) {
    detail::PlatformScope scope;
    auto fresh = std::make_shared<const Responder>(std::move(responder));
    Service &svc = service();
    Lock lock(svc.mu);
    // The one replaced (if any) goes when its last call returns, or here,
    // after the lock: fresh holds it until then.
    svc.st->responders[{node, sap}].swap(fresh);
}

void set_send_gate(SendGate gate) {
    detail::PlatformScope scope;
    std::shared_ptr<const SendGate> fresh;
    // An empty gate must become a null pointer, because mts_send tests the pointer and would
    // otherwise call an empty function.
    if (gate) fresh = std::make_shared<const SendGate>(std::move(gate));
    Service &svc = service();
    Lock lock(svc.mu);
    svc.st->gate.swap(fresh);
}

// Null outside a send on this thread.
mts_handle current_sender() { return sender; }

// Scripted replies are used in order, one for each accepted send that passes a reference and has
// no responder for its destination.
void script_reply(Reply reply) {
    detail::PlatformScope scope;
    Service &svc = service();
    Lock lock(svc.mu);
    svc.st->scripted.push_back(std::move(reply));
}

size_t outstanding_refs() {
    Service &svc = service();
    Lock lock(svc.mu);
    return svc.st->live.size();
}

size_t bad_drops() {
    Service &svc = service();
    Lock lock(svc.mu);
    return svc.st->bad_drops;
}

// References live now stay in the count; only what earlier resets cleared and the bad drops so far
// are forgotten.
void ref_ledger_begin() {
    Service &svc = service();
    Lock lock(svc.mu);
    svc.cleared = {};
    svc.st->bad_drops = 0;
}

RefLedger ref_ledger() {
    Service &svc = service();
    Lock lock(svc.mu);
    // With two references live at a reset and one taken since, outstanding is 2 + 1 = 3.
    return {svc.cleared.outstanding + svc.st->live.size(), svc.cleared.bad_drops + svc.st->bad_drops};
}

size_t recv_count() {
    Service &svc = service();
    Lock lock(svc.mu);
    return svc.st->recv_calls;
}

mts_recv_opts last_recv_opts() {
    Service &svc = service();
    Lock lock(svc.mu);
    return svc.st->last_recv;
}

// Builds the array the tlv functions below read. One item of type 5 with a value of four bytes
// gives 00 00 00 01, 00 05 00 04, then the value. Lengths and the count are written in 16 bits, so
// each must stay at or below 65535.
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

void set_loose_tlv_walk(bool on) {
    Service &svc = service();
    Lock lock(svc.mu);
    svc.st->loose_tlv = on;
}

void set_observer(Observer o) {
    detail::PlatformScope scope;
    ObserverSlot &slot = observer();
    Lock lock(slot.mu);
    // The old observer ends up in the parameter and is destroyed after the lock. Taking the lock
    // also waits for a call in progress, so the old one is not running once this returns.
    slot.fn.swap(o);
    slot.set.store(static_cast<bool>(slot.fn), std::memory_order_release);
}

std::vector<SyslogLine> syslog_lines() {
    detail::PlatformScope scope;
    Service &svc = service();
    Lock lock(svc.mu);
    return svc.st->syslog;
}

// Points descriptors 1 and 2 at temporary files, which also catches output that bypasses stdio.
// Both streams are flushed first so that earlier buffered text goes to the real console.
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
    // Flushed while the descriptors still lead to the files; later, the captured text left in the
    // buffers would reach the console.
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
        // pread leaves the file offset alone. Descriptor 1 or 2 shares that offset, so a plain
        // read with a seek would move the place where the next output lands.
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

// Runs in stages: find the bytes, number the send and decide on refusal, get a reply, then store
// the record and the reply. The lock is released between stages because gate, responder and
// observer may call back in. It returns -1 with the error set when refused, leaving *ref
// untouched.
int mts_send(mts_handle handle, mts_addr *addr, uint32_t opcode, void *payload, uint32_t len,
             mts_msg_ref *ref, uint32_t zero, mts_send_opts *opts) {
    PlatformScope scope;
    swplat::SenderScope sending(handle);
    swplat::Service &svc = swplat::service();
    const mts_addr dst = addr != nullptr ? *addr : mts_addr{};

    // The payload as the service received it: the caller's bytes when flat
    // or in one element, else the elements gathered (for the call only).
    std::span<const uint8_t> bytes;
    swplat::Bytes gathered;
    std::vector<uint32_t> iov_sizes;
    const bool scattered = opts != nullptr && opts->iov != nullptr && opts->iov_count > 0;
    if (scattered) {
        iov_sizes.reserve(opts->iov_count);
        size_t total = 0, filled = 0;
        for (uint32_t i = 0; i < opts->iov_count; ++i) {
            // An element with a null base counts as 0 bytes but keeps its entry, so the recorded
            // sizes match the caller's positions.
            const uint32_t n = opts->iov[i].base != nullptr ? opts->iov[i].len : 0;
            iov_sizes.push_back(n);
            total += n;
            if (n > 0) {
                ++filled;
                bytes = {static_cast<const uint8_t *>(opts->iov[i].base), n};
            }
        }
        // With one filled element bytes already points at it, and no copy is made; with two or
        // more the loop left it at the last one, so it is replaced by the gathered bytes.
        if (filled > 1) {
            gathered.reserve(total);
            for (uint32_t i = 0; i < opts->iov_count; ++i) {
                const auto *b = static_cast<const uint8_t *>(opts->iov[i].base);
                if (iov_sizes[i] > 0) gathered.insert(gathered.end(), b, b + iov_sizes[i]);
            }
            bytes = gathered;
        }
    } else if (payload != nullptr) {
        bytes = {static_cast<const uint8_t *>(payload), len};
    }

    swplat::Carried carried;
    carried.node = dst.node;
    carried.sap = dst.sap;
    carried.opcode = opcode;
    carried.segmented = opts != nullptr ? opts->segmented : 0;

    bool refused = false;
    int refusal = 0;
    bool keep = false;  // this send is recorded
    std::shared_ptr<const swplat::SendGate> gate;
    {
        swplat::Lock lock(svc.mu);
        swplat::State &s = *svc.st;
        const size_t index = svc.sends.fetch_add(1);
        // The place is taken here, before the callbacks run, so that concurrent sends cannot
        // record more than the limit.
        if (s.record_slots < svc.record_limit) {
            ++s.record_slots;
            keep = true;
        }
        // A planted failure is used up by the send it hits, and that send does not reach the gate.
        auto fault = s.send_faults.find(index);
        if (fault != s.send_faults.end()) {
            refused = true;
            refusal = fault->second;
            s.send_faults.erase(fault);
        } else {
            gate = s.gate;
        }
    }
    if (gate) {
        // Any nonzero result refuses the send and becomes its error.
        refusal = (*gate)(handle, dst, opcode);
        refused = refusal != 0;
    }

    // The record of this send, when it is kept.
    auto record = [&](swplat::State &s) {
        swplat::SentMessage m;
        m.handle = handle;
        m.dst = dst;
        m.opcode = opcode;
        m.payload.assign(bytes.begin(), bytes.end());
        // Moved out, so record may run only once for a send.
        m.iov_sizes = std::move(iov_sizes);
        m.flat = !scattered;
        m.has_ref = ref != nullptr;
        m.zero = zero;
        if (opts != nullptr) {
            m.has_opts = true;
            m.opts = *opts;
            if (opts->node_list != nullptr) {
                m.has_node_list = true;
                m.node_list_one = opts->node_list->one;
                m.node_list_count = opts->node_list->count;
                // At most 64 nodes are kept while node_list_count holds the caller's number: a
                // list of 100 gives a count of 100 and 64 nodes.
                const uint32_t n = opts->node_list->count < 64 ? opts->node_list->count : 64;
                m.node_list.assign(opts->node_list->nodes, opts->node_list->nodes + n);
            }
        }
        m.accepted = !refused;
        s.sent.push_back(std::move(m));
    };

    if (refused) {
        if (keep) {
            swplat::Lock lock(svc.mu);
            record(*svc.st);
        }
        carried.refused = true;
        carried.payload = bytes;
        swplat::observe(carried);
        swplat::set_error(handle, refusal);
        return -1;
    }

    std::optional<swplat::Reply> reply;
    std::shared_ptr<const swplat::Responder> responder;
    {
        swplat::Lock lock(svc.mu);
        swplat::State &s = *svc.st;
        // A responder takes precedence and leaves the script untouched. A send without a reference
        // does not use up a scripted reply either, as nobody could fetch it.
        auto it = s.responders.find({dst.node, dst.sap});
        if (it != s.responders.end()) {
            responder = it->second;
        } else if (ref != nullptr && !s.scripted.empty()) {
            reply = std::move(s.scripted.front());
            s.scripted.pop_front();
        }
    }
    // The responder is called even when ref is null; its reply is then dropped. Returning no reply
    // at all leaves nothing pending, and the later mts_recv times out.
    if (responder) reply = (*responder)(opcode, bytes);

    {
        swplat::Lock lock(svc.mu);
        swplat::State &s = *svc.st;
        if (keep) record(s);
        if (ref != nullptr) {
            swplat::hand_out(svc, swplat::Message{}, ref, true);
            carried.token = static_cast<uint32_t>(ref->priv[1]);
            // carried is copied before its payload is set, so the waiting entry keeps no view of
            // the caller's buffer, which may be gone by the time of mts_recv.
            if (reply.has_value()) s.pending[carried.token] = {std::move(*reply), carried};
        }
    }
    carried.payload = bytes;
    swplat::observe(carried);
    return 0;
}

// Returns 0 for a reference that is unknown, dropped or from before a reset.
uint32_t mts_rr_token_get(mts_msg_ref *ref) {
    PlatformScope scope;
    swplat::Service &svc = swplat::service();
    swplat::Lock lock(svc.mu);
    const swplat::Message *m = swplat::find(svc, ref);
    return m != nullptr ? m->token : 0;
}

// Does not wait: with no reply stored under opts->rr_token, or with null opts, it fails at once
// with the timer-expired error. A reply can be received once, since it leaves the pending map
// here.
int mts_recv(mts_handle handle, mts_msg_ref *reply, mts_recv_opts *opts) {
    PlatformScope scope;
    swplat::Service &svc = swplat::service();
    swplat::Pending answer;
    {
        swplat::Lock lock(svc.mu);
        swplat::State &s = *svc.st;
        ++s.recv_calls;
        if (opts != nullptr) s.last_recv = *opts;
        if (s.recv_fault) {
            // Used up by this call, before the lookup, so the pending reply stays and a second
            // mts_recv can still get it.
            s.recv_fault = false;
            if (handle != nullptr) {
                swplat::as_handle(handle)->last_error.store(s.recv_service_err,
                                                            std::memory_order_relaxed);
            }
            errno = s.recv_errno;
            return -1;
        }
        auto it = opts != nullptr ? s.pending.find(opts->rr_token) : s.pending.end();
        if (it == s.pending.end()) {
            swplat::set_error(handle, platform_common::kErrTimerExpired);
            return -1;
        }
        answer = std::move(it->second);
        s.pending.erase(it);
    }
    swplat::Carried &carried = answer.from;
    carried.reply = true;
    carried.segmented = 0;
    carried.has_payload = answer.reply.has_value();
    // A view of answer's bytes, valid for the observer's call because answer lives until the
    // function returns.
    if (carried.has_payload) carried.payload = *answer.reply;
    swplat::observe(carried);
    swplat::Message m = swplat::make_payload(answer.reply);
    swplat::Lock lock(svc.mu);
    swplat::hand_out(svc, std::move(m), reply, false);
    return 0;
}

// An unknown reference, including one dropped twice, only raises bad_drops.
void mts_drop(mts_handle, mts_msg_ref *ref) {
    PlatformScope scope;
    swplat::Service &svc = swplat::service();
    swplat::Message gone;  // released after the lock
    swplat::Lock lock(svc.mu);
    swplat::State &s = *svc.st;
    auto it = swplat::find_live(svc, ref);
    if (it == s.live.end()) {
        ++s.bad_drops;
        return;
    }
    // Must leave the index before the bytes are freed, or a later tlv lookup could match memory
    // that is gone.
    if (it->second.data) s.payloads.remove(it->second.data.get());
    gone = std::move(it->second);
    s.live.erase(it);
}

// The pointer stays good until the reference is dropped or the service is reset. Null means an
// unknown reference or a message without payload.
void *mts_payload_get(mts_msg_ref *ref) {
    PlatformScope scope;
    swplat::Service &svc = swplat::service();
    swplat::Lock lock(svc.mu);
    swplat::Message *m = swplat::find(svc, ref);
    return m != nullptr ? m->data.get() : nullptr;
}

uint32_t mts_payload_size(mts_msg_ref *ref) {
    PlatformScope scope;
    swplat::Service &svc = swplat::service();
    swplat::Lock lock(svc.mu);
    const swplat::Message *m = swplat::find(svc, ref);
    return m != nullptr ? m->size : 0;
}

// Reading does not clear the error, and a successful call does not either.
int mts_errno_get(mts_handle handle) {
    return handle != nullptr ? swplat::as_handle(handle)->last_error.load(std::memory_order_relaxed)
                             : 0;
}

// TLV array: u16 reserved, u16 count, then items of u16 type, u16 length and
// the value, all big-endian.  Reads are bounded by the reply that holds the
// array; an array outside any live reply has no items.
uint32_t tlv_array_get_num_tlvs(const void *tlvs, int) {
    PlatformScope scope;
    swplat::Service &svc = swplat::service();
    swplat::Lock lock(svc.mu);
    size_t avail = 0;
    if (tlvs == nullptr || !svc.st->payloads.bound_of(tlvs, avail)) return 0;
    return platform_common::tlv_count(static_cast<const uint8_t *>(tlvs), avail);
}

int tlv_array_get_next_tlv(const void *tlvs, uint16_t *type, uint16_t *len, const void **value,
                           int, uint32_t *cursor) {
    PlatformScope scope;
    swplat::Service &svc = swplat::service();
    swplat::Lock lock(svc.mu);
    size_t avail = 0;
    // Returns 1, with no output written, when there is no cursor or the array lies outside every
    // live reply. loose_tlv is read at each step, so set_loose_tlv_walk also affects a walk under
    // way.
    if (tlvs == nullptr || cursor == nullptr || !svc.st->payloads.bound_of(tlvs, avail)) return 1;
    return platform_common::tlv_next(static_cast<const uint8_t *>(tlvs), avail, svc.st->loose_tlv, type, len,
                                     value, cursor);
}

int queue_traverse(gen_queue *queue, void *ctx, int (*cb)(void *, gen_queue_elem *)) {
    return platform_common::queue_traverse(queue, ctx, cb);
}

void enqueue_tail(gen_queue *queue, gen_queue_elem *elem) { platform_common::enqueue_tail(queue, elem); }

gen_queue_elem *dequeue_head(gen_queue *queue) { return platform_common::dequeue_head(queue); }

void norv_syslog(int severity, const char *fmt, ...) {
    PlatformScope scope;
    va_list ap;
    va_start(ap, fmt);
    // A line longer than 1023 characters is cut. The text is formatted before the lock is taken,
    // so the lock covers only the append.
    char buf[1024];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    swplat::SyslogLine line{severity, buf};
    swplat::Service &svc = swplat::service();
    swplat::Lock lock(svc.mu);
    svc.st->syslog.push_back(std::move(line));
}

}  // extern "C"
