// Message service of the socket platform: one connection to the daemon per
// handle, and the message references handed out to the program.  What the
// daemon writes is sorted into send results (in order) and replies (by
// token).  There is no reader thread: a thread that waits for something reads
// the connection itself, one at a time, and the others wait until it has
// sorted what came (so a send result or reply wakes its waiter directly).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "emud/control.h"
#include "emud/frame.h"
#include "emud/pieces.h"
#include "internal.h"
#include "platform_common/generic.h"
#include "platform_common/one_platform.h"
#include "acl_tcam/sockplat.h"

ACL_TCAM_PLATFORM_PART(sockplat)

namespace sockplat {
namespace {

using Clock = std::chrono::steady_clock;
using emud::Bytes;

using platform_common::kErrTimerExpired;
constexpr auto kSendResultWait = std::chrono::seconds(30);

struct Reply {
    bool has_payload = true;
    Bytes bytes;
};

struct SendResult {
    uint32_t token = 0;
    uint32_t err = 0;
};

struct Conn {
    int fd = -1;
    uint32_t client = 0;
    std::atomic<int> last_error{0};
    std::atomic<size_t> sent{0};

    std::mutex send_mutex;  // one message and its send result at a time
    uint32_t next_token = 1;

    std::mutex mutex;  // guards what follows
    std::condition_variable cv;
    bool dead = false;
    std::deque<SendResult> results;
    std::set<uint32_t> awaited;          // sent with a reference, reply not taken yet
    std::map<uint32_t, Reply> replies;   // arrived, not taken yet

    bool reading = false;  // a waiting thread is reading the connection
    emud::FrameReader frames{emud::kDaemonKinds, emud::kKnownFlags};  // the reading thread's
    emud::PieceJoiner pieces;  // a large reply's pieces (mutex held)

    // Waits, reading the connection when no other thread does, until done()
    // or the connection is lost or the deadline passes.  `lock` holds mutex.
    template <class Done>
    bool wait(std::unique_lock<std::mutex> &lock, Clock::time_point deadline, Done &&done);
    // Sorts the frames read so far (mutex held); false when the daemon
    // broke off.
    bool sort_frames();
    void mark_dead() {
        std::lock_guard lock(mutex);
        dead = true;
        cv.notify_all();
    }
};

struct Box {
    std::shared_ptr<Conn> conn;
};

Conn *conn_of(mts_handle h) { return h != nullptr ? static_cast<Box *>(h)->conn.get() : nullptr; }

int fail(Conn *c, int err) {
    if (c != nullptr) c->last_error = err;
    errno = err;
    return -1;
}

// ------------------------------------------------------------- references

constexpr uintptr_t kRefMagic = 0x534f434bu;  // marks references this platform filled

struct Message {
    bool request = false;
    uint32_t token = 0;
    std::weak_ptr<Conn> conn;  // of a request: where its reply would arrive
    std::unique_ptr<uint8_t[]> data;  // of a reply; null without payload
    uint32_t size = 0;
};

struct Table {
    std::mutex mutex;
    std::map<uintptr_t, Message> live;
    platform_common::PayloadIndex payloads;  // of the live replies
    uintptr_t next_id = 1;
    size_t bad_drops = 0;
};

Table &table() {
    static Table *t = new Table();
    return *t;
}

void fill_ref(mts_msg_ref *ref, Message m) {
    Table &t = table();
    std::lock_guard lock(t.mutex);
    const uintptr_t id = t.next_id++;
    if (m.data) t.payloads.add(m.data.get(), m.size);
    t.live.emplace(id, std::move(m));
    std::memset(ref, 0, sizeof *ref);
    ref->priv[0] = kRefMagic;
    ref->priv[1] = id;
}

// Called with the table locked.
Message *find(const mts_msg_ref *ref) {
    if (ref == nullptr || ref->priv[0] != kRefMagic) return nullptr;
    auto it = table().live.find(ref->priv[1]);
    return it == table().live.end() ? nullptr : &it->second;
}

std::atomic<uint32_t> &wait_unit() {
    static std::atomic<uint32_t> unit{[] {
        const char *s = std::getenv("ACL_TCAM_SOCKPLAT_WAIT_UNIT_MS");
        const unsigned long v = s != nullptr ? std::strtoul(s, nullptr, 10) : 0;
        return v > 0 && v < 3600000 ? static_cast<uint32_t>(v) : 1000u;
    }()};
    return unit;
}

// The deadline of a receive that waits `units` wait units.  The product, up
// to 2^32 units of up to 2^32 ms, is capped at a century, far short of where
// adding it to the clock would overflow.
Clock::time_point receive_deadline(uint32_t units) {
    constexpr uint64_t kLongestWaitMs = uint64_t{100} * 365 * 24 * 3600 * 1000;
    const uint64_t ms = std::min(uint64_t{units} * wait_unit().load(), kLongestWaitMs);
    return Clock::now() + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

// ------------------------------------------------------------ connection

bool Conn::sort_frames() {
    emud::Frame f;
    for (;;) {
        const auto r = frames.next(f);
        if (r == emud::FrameReader::Result::need_more) return true;
        if (r == emud::FrameReader::Result::error) return false;
        const auto joined = pieces.add(f);
        if (joined == emud::PieceJoiner::Result::error) return false;
        if (joined == emud::PieceJoiner::Result::partial) continue;
        if (f.header.kind == emud::Kind::send_result) {
            // Exactly the error number; any other payload is a broken frame.
            emud::ByteReader br(f.payload);
            const uint32_t err = br.u32();
            if (!br.done()) return false;
            results.push_back(SendResult{f.header.token, err});
        } else if (f.header.kind == emud::Kind::reply) {
            // A reply nobody waits for any more (its request was dropped) is
            // let go.
            if (awaited.count(f.header.token) != 0) {
                replies[f.header.token] = Reply{(f.header.flags & emud::kFlagNoPayload) == 0, std::move(f.payload)};
            }
        } else if (f.header.kind == emud::Kind::refusal) {
            return false;
        }
    }
}

template <class Done>
bool Conn::wait(std::unique_lock<std::mutex> &lock, Clock::time_point deadline, Done &&done) {
    for (;;) {
        if (done()) return true;
        if (dead) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        if (reading) {
            cv.wait_until(lock, deadline);
            continue;
        }
        reading = true;
        const int fd_now = fd;
        lock.unlock();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{fd_now, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        ssize_t n = 1;
        if (ready > 0) {
            auto room = frames.space(std::max<size_t>(256 * 1024, frames.wanted()));
            n = recv(fd_now, room.data(), room.size(), 0);
            if (n > 0) frames.commit(static_cast<size_t>(n));
        }
        const bool lost = ready < 0 ? errno != EINTR : (ready > 0 && n <= 0 && !(n < 0 && errno == EINTR));
        lock.lock();
        reading = false;
        if (lost || !sort_frames()) dead = true;
        cv.notify_all();
    }
}

}  // namespace
}  // namespace sockplat

using sockplat::Conn;

extern "C" {

SOCKPLAT_EXPORT mts_handle sockplat_open(const char *socket_path) {
    const std::string path = socket_path != nullptr ? std::string(socket_path) : emud::default_socket_path();
    const int fd = emud::connect_unix(path);
    if (fd < 0) return nullptr;
    // Who serves the socket, before anything is read from it or written.
    if (const int err = emud::check_server(fd, path); err != 0) {
        close(fd);
        errno = err;
        return nullptr;
    }
    emud::FrameReader reader(emud::kDaemonKinds, emud::kKnownFlags);
    emud::Hello hello;
    if (const int err = emud::read_hello(fd, reader, hello, sockplat::Clock::now() + emud::kHelloWait); err != 0) {
        close(fd);
        errno = err;
        return nullptr;
    }
    emud::widen_send_buffer(fd);
    auto conn = std::make_shared<Conn>();
    conn->fd = fd;
    conn->client = hello.client;
    conn->frames = std::move(reader);  // what came after the hello stays
    sockplat::set_chassis(std::make_shared<const emud::Chassis>(std::move(hello.chassis)));
    return new sockplat::Box{std::move(conn)};
}

SOCKPLAT_EXPORT void sockplat_close(mts_handle handle) {
    auto *box = static_cast<sockplat::Box *>(handle);
    if (box == nullptr) return;
    Conn &c = *box->conn;
    close(c.fd);
    delete box;
}

SOCKPLAT_EXPORT uint32_t sockplat_client_id(mts_handle handle) {
    const Conn *c = sockplat::conn_of(handle);
    return c != nullptr ? c->client : 0;
}

SOCKPLAT_EXPORT int sockplat_connected(mts_handle handle) {
    Conn *c = sockplat::conn_of(handle);
    if (c == nullptr) return 0;
    std::unique_lock lock(c->mutex);
    // Whatever the daemon wrote is read first (a closed connection among it).
    c->wait(lock, sockplat::Clock::now() + std::chrono::milliseconds(1), [] { return false; });
    return c->dead ? 0 : 1;
}

SOCKPLAT_EXPORT size_t sockplat_sent_count(mts_handle handle) {
    const Conn *c = sockplat::conn_of(handle);
    return c != nullptr ? c->sent.load() : 0;
}

SOCKPLAT_EXPORT void sockplat_set_wait_unit_ms(uint32_t ms) { sockplat::wait_unit() = ms; }

SOCKPLAT_EXPORT void sockplat_trust_server_uid(uint32_t uid) { emud::trust_server_uid(uid); }

SOCKPLAT_EXPORT size_t sockplat_outstanding_refs(void) {
    auto &t = sockplat::table();
    std::lock_guard lock(t.mutex);
    return t.live.size();
}

SOCKPLAT_EXPORT size_t sockplat_bad_drops(void) {
    auto &t = sockplat::table();
    std::lock_guard lock(t.mutex);
    return t.bad_drops;
}

SOCKPLAT_EXPORT int mts_send(mts_handle handle, mts_addr *addr, uint32_t opcode, void *payload, uint32_t len,
                             mts_msg_ref *ref, uint32_t, mts_send_opts *opts) {
    Conn *c = sockplat::conn_of(handle);
    if (c == nullptr || addr == nullptr) return sockplat::fail(c, EINVAL);
    ++c->sent;
    // The payload: the scatter elements in order, or the flat buffer.
    std::vector<std::span<const uint8_t>> pieces;
    size_t size = 0;
    if (opts != nullptr && opts->iov != nullptr && opts->iov_count > 0) {
        for (uint32_t i = 0; i < opts->iov_count; ++i) {
            if (opts->iov[i].base == nullptr || opts->iov[i].len == 0) continue;
            pieces.emplace_back(static_cast<const uint8_t *>(opts->iov[i].base), opts->iov[i].len);
            size += opts->iov[i].len;
        }
    } else if (payload != nullptr && len > 0) {
        pieces.emplace_back(static_cast<const uint8_t *>(payload), len);
        size = len;
    }
    if (size > emud::kMaxPayload) return sockplat::fail(c, EMSGSIZE);

    std::lock_guard send_lock(c->send_mutex);
    uint32_t token = 0;
    if (ref != nullptr) {
        token = c->next_token++;
        if (c->next_token == 0) c->next_token = 1;
    }
    {
        std::lock_guard lock(c->mutex);
        if (c->dead) return sockplat::fail(c, ENOTCONN);
        if (token != 0) c->awaited.insert(token);
    }
    emud::Header h;
    h.kind = emud::Kind::request;
    h.node = addr->node;
    h.sap = addr->sap;
    h.opcode = opcode;
    h.token = token;
    h.segment = opts != nullptr ? opts->segmented : 0;
    auto forget = [&] {
        if (token == 0) return;
        std::lock_guard lock(c->mutex);
        c->awaited.erase(token);
    };
    if (!emud::write_frame(c->fd, h, pieces)) {
        forget();
        c->mark_dead();
        return sockplat::fail(c, ENOTCONN);
    }
    sockplat::SendResult result;
    {
        std::unique_lock lock(c->mutex);
        const bool got = c->wait(lock, sockplat::Clock::now() + sockplat::kSendResultWait,
                                 [&] { return !c->results.empty(); });
        if (!got && !c->dead) {
            lock.unlock();
            forget();
            shutdown(c->fd, SHUT_RDWR);  // out of step with the daemon: give the connection up
            return sockplat::fail(c, ETIMEDOUT);
        }
        if (got) {
            result = c->results.front();
            c->results.pop_front();
        } else {
            // The daemon went away after the message was written whole: it
            // was sent, and what became of it is for the wait for its reply
            // to tell (a time-out, at once).
            result.token = token;
        }
    }
    if (result.token != token) {
        forget();
        shutdown(c->fd, SHUT_RDWR);
        return sockplat::fail(c, EPROTO);
    }
    if (result.err != 0) {
        forget();
        return sockplat::fail(c, static_cast<int>(result.err));
    }
    if (ref != nullptr) {
        sockplat::Message m;
        m.request = true;
        m.token = token;
        m.conn = static_cast<sockplat::Box *>(handle)->conn;
        sockplat::fill_ref(ref, std::move(m));
    }
    return 0;
}

SOCKPLAT_EXPORT uint32_t mts_rr_token_get(mts_msg_ref *ref) {
    auto &t = sockplat::table();
    std::lock_guard lock(t.mutex);
    const sockplat::Message *m = sockplat::find(ref);
    return m != nullptr ? m->token : 0;
}

SOCKPLAT_EXPORT int mts_recv(mts_handle handle, mts_msg_ref *reply, mts_recv_opts *opts) {
    Conn *c = sockplat::conn_of(handle);
    if (c == nullptr || reply == nullptr) return sockplat::fail(c, EINVAL);
    const uint32_t token = opts != nullptr ? opts->rr_token : 0;
    const auto deadline = sockplat::receive_deadline(opts != nullptr ? opts->timeout : 0);
    sockplat::Reply got;
    {
        std::unique_lock lock(c->mutex);
        // A token that was never sent on this handle, or whose request was
        // dropped, has no reply to come.
        if (token == 0 || (c->awaited.count(token) == 0 && c->replies.count(token) == 0)) {
            lock.unlock();
            return sockplat::fail(c, sockplat::kErrTimerExpired);
        }
        c->wait(lock, deadline, [&] { return c->replies.count(token) != 0; });
        auto it = c->replies.find(token);
        if (it == c->replies.end()) {
            lock.unlock();
            return sockplat::fail(c, sockplat::kErrTimerExpired);
        }
        got = std::move(it->second);
        c->replies.erase(it);
        c->awaited.erase(token);
    }
    sockplat::Message m;
    if (got.has_payload) {
        m.size = static_cast<uint32_t>(got.bytes.size());
        // Exactly the reply's bytes, so that a read past them is out of
        // bounds for the sanitizers.
        m.data = std::make_unique<uint8_t[]>(got.bytes.size());
        if (!got.bytes.empty()) std::memcpy(m.data.get(), got.bytes.data(), got.bytes.size());
    }
    sockplat::fill_ref(reply, std::move(m));
    return 0;
}

SOCKPLAT_EXPORT void mts_drop(mts_handle, mts_msg_ref *ref) {
    auto &t = sockplat::table();
    std::shared_ptr<Conn> conn;
    uint32_t token = 0;
    {
        std::lock_guard lock(t.mutex);
        sockplat::Message *m = sockplat::find(ref);
        if (m == nullptr) {
            ++t.bad_drops;
            return;
        }
        if (m->request) {
            conn = m->conn.lock();
            token = m->token;
        }
        if (m->data) t.payloads.remove(m->data.get());
        t.live.erase(ref->priv[1]);
    }
    if (conn) {
        std::lock_guard lock(conn->mutex);
        conn->awaited.erase(token);
        conn->replies.erase(token);
    }
}

SOCKPLAT_EXPORT void *mts_payload_get(mts_msg_ref *ref) {
    auto &t = sockplat::table();
    std::lock_guard lock(t.mutex);
    sockplat::Message *m = sockplat::find(ref);
    return m != nullptr ? m->data.get() : nullptr;
}

SOCKPLAT_EXPORT uint32_t mts_payload_size(mts_msg_ref *ref) {
    auto &t = sockplat::table();
    std::lock_guard lock(t.mutex);
    const sockplat::Message *m = sockplat::find(ref);
    return m != nullptr ? m->size : 0;
}

SOCKPLAT_EXPORT int mts_errno_get(mts_handle handle) {
    const Conn *c = sockplat::conn_of(handle);
    return c != nullptr ? c->last_error.load() : 0;
}

}  // extern "C"

namespace sockplat {
bool bound_of(const void *p, size_t &avail) {
    auto &t = table();
    std::lock_guard lock(t.mutex);
    return t.payloads.bound_of(p, avail);
}

size_t replies_kept(mts_handle handle) {
    Conn *c = conn_of(handle);
    if (c == nullptr) return 0;
    std::lock_guard lock(c->mutex);
    return c->replies.size();
}

size_t replies_awaited(mts_handle handle) {
    Conn *c = conn_of(handle);
    if (c == nullptr) return 0;
    std::lock_guard lock(c->mutex);
    return c->awaited.size();
}
}  // namespace sockplat
