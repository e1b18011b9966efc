// The daemon: one thread accepts connections and watches for SIGTERM and
// SIGINT; one thread per client reads its frames and handles them in order;
// one thread delivers the replies of linecards told to answer late.
//
// The software platform and the emulator may be called from several threads
// at once, so each client's thread forwards its requests on its own; only a
// reset of the chassis or a reload of a linecard waits for the requests in
// progress and holds the next ones back (a shared lock).  Each client has its
// own platform handle, so the emulator reassembles segmented requests per
// client.  Handles are never reused (the emulator keys unfinished segmented
// requests by the sender's handle), and are closed at exit.
#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "capture.h"
#include "acl_tcam/emu.h"
#include "emud/control.h"
#include "emud/frame.h"
#include "emud/pieces.h"
#include "acl_tcam/capture.h"
#include "acl_tcam/swplat.h"

namespace emud {

// The wire's frame header is the in-process capture's pseudo-header.
static_assert(kHeaderLen == swplat::capture_format::kHeaderLen);
static_assert(kVersionAt == swplat::capture_format::kVersionAt && kKindAt == swplat::capture_format::kDirectionAt &&
              kFlagsAt == swplat::capture_format::kFlagsAt && kNodeAt == swplat::capture_format::kNodeAt &&
              kSapAt == swplat::capture_format::kSapAt && kOpcodeAt == swplat::capture_format::kOpcodeAt &&
              kTokenAt == swplat::capture_format::kTokenAt && kSegmentAt == swplat::capture_format::kSegmentAt);
static_assert(kVersion == swplat::capture_format::kVersion);
static_assert(kFlagNoPayload == swplat::capture_format::kFlagNoPayload &&
              kFlagRefused == swplat::capture_format::kFlagRefused);

namespace {

using Clock = std::chrono::steady_clock;

__attribute__((format(printf, 1, 2))) void log(const char *fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "acl-tcam-emud: %s\n", line);
}

struct Client {
    uint32_t id = 0;
    int fd = -1;
    pid_t pid = 0;
    uid_t uid = 0;
    mts_handle handle = nullptr;
    std::mutex write_mutex;
    std::thread thread;
    std::atomic<bool> done{false};

    // The descriptor lives as long as the last holder (the late thread may
    // hold a client that has gone): its number is not reused under a write.
    ~Client() {
        if (fd >= 0) close(fd);
    }

    // A frame that cannot be written whole (the client stopped reading for
    // longer than the send time-out, or went away) ends the connection:
    // what follows would not be a frame.
    bool send(const Bytes &frame) {
        std::lock_guard lock(write_mutex);
        return send_locked(frame);
    }
    // The same, with write_mutex held.
    bool send_locked(const Bytes &frame) {
        if (broken) return false;
        if (write_all(fd, frame)) return true;
        broken = true;
        shutdown(fd, SHUT_RDWR);
        return false;
    }
    bool broken = false;  // guarded by write_mutex
};

struct LateReply {
    std::weak_ptr<Client> client;
    uint32_t node = 0;
    Bytes frame;
};

class Daemon {
public:
    explicit Daemon(const ServerOptions &o) : opt_(o) {}
    int run();

private:
    // Socket
    bool listen_socket();
    void accept_one();
    void serve(const std::shared_ptr<Client> &c);

    // Requests and control
    void on_request(const std::shared_ptr<Client> &c, const Frame &f);
    void on_control(Client &c, const Frame &f);
    uint32_t control(Command cmd, std::span<const uint8_t> args, Bytes &answer);
    void capture_frame(const Client &c, std::span<const uint8_t> frame);

    // Emulator
    void configure_regions();
    bool is_linecard(uint32_t node) const;
    bool serves(uint32_t node) const;
    uint32_t late_ms(uint32_t node);

    // Late replies
    void deliver_late();
    void drop_late(const std::function<bool(const LateReply &)> &which);

    const ServerOptions &opt_;
    int listen_fd_ = -1;
    bool socket_made_ = false;

    std::shared_mutex reset_mutex_;  // requests shared, a reset or reload alone
    std::unique_ptr<emu::Service> svc_;
    // Late replies are held here rather than in the emulator, so that a
    // reload can drop the replies still in flight.
    std::mutex late_ms_mutex_;
    std::map<uint32_t, uint32_t> late_ms_;
    std::vector<mts_handle> handles_;  // guarded by clients_mutex_

    std::mutex late_mutex_;
    std::condition_variable late_cv_;
    std::multimap<Clock::time_point, LateReply> late_;  // by when due; equal times in queueing order
    bool stopping_ = false;

    std::mutex clients_mutex_;
    std::vector<std::shared_ptr<Client>> clients_;
    uint32_t next_client_ = 1;

    Capture capture_;
};

bool private_folder(const std::string &dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        log("cannot create %s: %s", dir.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        log("%s is not a private folder of this user (mode 0700); not using it", dir.c_str());
        return false;
    }
    return true;
}

}  // namespace

sigset_t stop_signals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    return stop;
}

bool peer_allowed(uid_t peer, uid_t self, std::span<const uid_t> allowed) {
    return peer == self || std::find(allowed.begin(), allowed.end(), peer) != allowed.end();
}

// ------------------------------------------------------------------ socket

bool Daemon::listen_socket() {
    const std::string &path = opt_.socket_path;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        log("socket path %s is empty or too long", path.c_str());
        return false;
    }
    if (opt_.default_socket) {
        const auto slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && path.compare(0, 13, "/tmp/acl-tcam") == 0 &&
            !private_folder(path.substr(0, slash))) {
            return false;
        }
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            log("%s exists and is not a socket", path.c_str());
            return false;
        }
        const int probe = connect_unix(path);
        if (probe >= 0) {
            close(probe);
            log("another daemon serves %s", path.c_str());
            return false;
        }
        unlink(path.c_str());  // left by a daemon that did not stop cleanly
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        log("socket: %s", std::strerror(errno));
        return false;
    }
    // Owner-only from the moment the name exists.
    const mode_t old = umask(0077);
    const int rc = bind(listen_fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    const int err = errno;
    umask(old);
    if (rc != 0) {
        log("cannot bind %s: %s", path.c_str(), std::strerror(err));
        return false;
    }
    socket_made_ = true;
    if (chmod(path.c_str(), 0600) != 0 || listen(listen_fd_, SOMAXCONN) != 0) {
        log("cannot listen on %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void Daemon::accept_one() {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) log("accept: %s", std::strerror(errno));
        return;
    }
    // The peer's credentials, before anything it sent is read.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        log("cannot read the credentials of a new connection: %s; closing it", std::strerror(errno));
        close(fd);
        return;
    }
    if (!peer_allowed(cred.uid, geteuid(), opt_.allowed_uids)) {
        log("refused a connection from user %u (pid %d): not this daemon's user", static_cast<unsigned>(cred.uid),
            static_cast<int>(cred.pid));
        Header h;
        h.kind = Kind::refusal;
        Bytes why, frame;
        ByteWriter(why).u32(EACCES);
        append_frame(frame, h, why);
        write_all(fd, frame);
        close(fd);
        return;
    }
    // A client that stops reading loses its connection rather than
    // holding a daemon thread forever.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    widen_send_buffer(fd);

    auto c = std::make_shared<Client>();
    c->fd = fd;
    c->pid = cred.pid;
    c->uid = cred.uid;
    c->handle = swplat::open_handle();
    std::lock_guard lock(clients_mutex_);
    handles_.push_back(c->handle);
    c->id = next_client_++;
    capture_.add_client(c->id, c->pid, c->uid);
    // Reap the threads of clients that have gone.
    for (auto it = clients_.begin(); it != clients_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
    clients_.push_back(c);
    c->thread = std::thread([this, c] { serve(c); });
}

void Daemon::serve(const std::shared_ptr<Client> &c) {
    Hello hello;
    hello.client = c->id;
    hello.chassis = opt_.chassis;
    Bytes frame;
    Header h;
    h.kind = Kind::hello;
    append_frame(frame, h, encode_hello(hello));
    if (!c->send(frame)) {
        c->done = true;
        return;
    }
    FrameReader reader(kClientKinds, 0);
    Frame f;
    for (;;) {
        const auto r = reader.next(f);
        if (r == FrameReader::Result::frame) {
            if (f.header.kind == Kind::request) {
                on_request(c, f);
            } else {
                on_control(*c, f);
            }
            continue;
        }
        if (r == FrameReader::Result::error) {
            log("client %u (pid %d): %s; closing its connection", c->id, static_cast<int>(c->pid), reader.error());
            break;
        }
        // Inside a frame whose length is known (a reader that wants more
        // and holds the length word), the rest of it in one wait (one
        // wake-up when it is all there, not one per piece the kernel
        // carries); between frames, whatever is there.
        const bool rest_known = reader.held() >= kLengthLen;
        auto room = reader.space(rest_known ? reader.wanted() : 256 * 1024);
        const ssize_t n = recv(c->fd, room.data(), rest_known ? reader.wanted() : room.size(),
                               rest_known ? MSG_WAITALL : 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (reader.mid_frame()) {
                log("client %u (pid %d): connection ended inside a frame (cut frame); closing it", c->id,
                    static_cast<int>(c->pid));
            }
            break;
        }
        reader.commit(static_cast<size_t>(n));
    }
    shutdown(c->fd, SHUT_RDWR);
    c->done = true;
}

// ---------------------------------------------------------------- requests

void Daemon::capture_frame(const Client &c, std::span<const uint8_t> frame) {
    if (!capture_.is_open()) return;
    ByteReader len(frame);
    if (len.u32() + kLengthLen == frame.size()) {
        capture_.record(c.id, frame.subspan(kLengthLen, kHeaderLen), frame.subspan(kLengthLen + kHeaderLen));
        return;
    }
    // A reply in pieces is one message: captured whole, as one frame would be.
    FrameReader reader(kDaemonKinds, kKnownFlags);
    PieceJoiner pieces;
    reader.append(frame);
    Frame f;
    while (reader.next(f) == FrameReader::Result::frame) {
        if (pieces.add(f) != PieceJoiner::Result::whole) continue;
        Bytes hdr;
        append_header(hdr, f.header);
        capture_.record(c.id, hdr, f.payload);
    }
}

void Daemon::on_request(const std::shared_ptr<Client> &c, const Frame &f) {
    const Header &h = f.header;
    uint32_t err = 0;
    bool have_reply = false, reply_has_payload = false;
    Bytes reply;
    Header rh;
    rh.node = h.node;
    rh.sap = h.sap;
    rh.opcode = h.opcode;
    rh.token = h.token;
    Bytes reply_frame;
    // The client's writes are held from before a late reply is queued until
    // the send result is written, so that the reply cannot come first.
    std::unique_lock write_lock(c->write_mutex, std::defer_lock);
    {
        std::shared_lock lock(reset_mutex_);
        mts_addr dst{h.node, h.sap};
        mts_send_opts opts{};
        opts.mode = 1;
        opts.segmented = h.segment;
        mts_msg_ref req{};
        auto *payload = const_cast<uint8_t *>(f.payload.data());
        const int rc = mts_send(c->handle, &dst, h.opcode, f.payload.empty() ? nullptr : payload,
                                static_cast<uint32_t>(f.payload.size()), h.token != 0 ? &req : nullptr, 0, &opts);
        if (rc < 0) {
            const int e = mts_errno_get(c->handle);
            err = e != 0 ? static_cast<uint32_t>(e) : EIO;
        } else if (h.token != 0) {
            mts_recv_opts ro{};
            ro.mode = 1;
            ro.timeout = 5;
            ro.rr_token = mts_rr_token_get(&req);
            mts_msg_ref rep{};
            const int rr = mts_recv(c->handle, &rep, &ro);
            mts_drop(c->handle, &req);
            if (rr >= 0) {
                have_reply = true;
                if (const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep))) {
                    reply_has_payload = true;
                    reply.assign(p, p + mts_payload_size(&rep));
                }
                mts_drop(c->handle, &rep);
            }
        }
        if (have_reply) {
            rh.kind = Kind::reply;
            rh.flags = reply_has_payload ? 0 : kFlagNoPayload;
            if (append_reply(reply_frame, rh, reply) == 0) {
                log("client %u: a reply of %zu bytes is larger than a reply can be; dropped", c->id, reply.size());
                have_reply = false;
            }
        }
        // A late reply is queued before a reload or reset can take the
        // lock: either drops it.
        if (const uint32_t late = late_ms(h.node); have_reply && late != 0) {
            write_lock.lock();
            std::lock_guard late_lock(late_mutex_);
            late_.emplace(Clock::now() + std::chrono::milliseconds(late), LateReply{c, h.node, std::move(reply_frame)});
            late_cv_.notify_all();
            have_reply = false;  // the late thread's now
        }
    }
    if (capture_.is_open()) {
        Bytes hdr;
        Header ch = h;
        if (err != 0) ch.flags |= kFlagRefused;
        append_header(hdr, ch);
        capture_.record(c->id, hdr, f.payload);
    }
    rh.kind = Kind::send_result;
    rh.flags = err != 0 ? kFlagRefused : 0;
    Bytes result, frame;
    ByteWriter(result).u32(err);
    append_frame(frame, rh, result);
    if (!write_lock.owns_lock()) write_lock.lock();
    if (!c->send_locked(frame) || !have_reply) return;
    capture_frame(*c, reply_frame);
    c->send_locked(reply_frame);
}

void Daemon::deliver_late() {
    std::unique_lock lock(late_mutex_);
    while (!stopping_) {
        if (late_.empty()) {
            late_cv_.wait(lock);
            continue;
        }
        // A copy: the wait lets go of the lock, and a reload meanwhile may
        // drop the reply.
        const Clock::time_point due = late_.begin()->first;
        if (Clock::now() < due) {
            late_cv_.wait_until(lock, due);
            continue;
        }
        LateReply r = std::move(late_.begin()->second);
        late_.erase(late_.begin());
        lock.unlock();
        if (auto c = r.client.lock(); c && !c->done) {
            // Not captured when the connection broke before it (its send
            // result could not be written).
            std::lock_guard write_lock(c->write_mutex);
            if (!c->broken) {
                capture_frame(*c, r.frame);
                c->send_locked(r.frame);
            }
        }
        lock.lock();
    }
}

void Daemon::drop_late(const std::function<bool(const LateReply &)> &which) {
    std::lock_guard lock(late_mutex_);
    std::erase_if(late_, [&](const auto &entry) { return which(entry.second); });
}

// ----------------------------------------------------------------- control

void Daemon::on_control(Client &c, const Frame &f) {
    Bytes answer;
    const uint32_t status = control(static_cast<Command>(f.header.opcode), f.payload, answer);
    Header h;
    h.kind = Kind::control_reply;
    h.opcode = f.header.opcode;
    Bytes head, frame;
    ByteWriter(head).u32(status);
    const std::span<const uint8_t> body[] = {head, status == 0 ? std::span<const uint8_t>(answer)
                                                               : std::span<const uint8_t>()};
    append_reply(frame, h, body);
    answer = Bytes();
    c.send(frame);
}

void Daemon::configure_regions() {
    for (const Linecard &l : opt_.chassis.linecards) {
        for (const RegionConfig &g : l.regions) {
            if (g.capacity != 0) svc_->set_capacity(l.node, g.instance, g.region, g.capacity);
            svc_->set_entry_kind(l.node, g.instance, g.region, g.kind);
        }
    }
}

uint32_t Daemon::late_ms(uint32_t node) {
    std::lock_guard lock(late_ms_mutex_);
    const auto it = late_ms_.find(node);
    return it == late_ms_.end() ? 0 : it->second;
}

bool Daemon::is_linecard(uint32_t node) const {
    return std::any_of(opt_.chassis.linecards.begin(), opt_.chassis.linecards.end(),
                       [&](const Linecard &l) { return l.node == node; });
}

bool Daemon::serves(uint32_t node) const {
    return is_linecard(node) || node == emu::kFixedNode || node == emu::kDownloadNode ||
           std::find(std::begin(emu::kGroupNodes), std::end(emu::kGroupNodes), node) != std::end(emu::kGroupNodes);
}

uint32_t Daemon::control(Command cmd, std::span<const uint8_t> args, Bytes &answer) {
    ByteReader r(args);
    // A reset or reload waits for the requests in progress (their late
    // replies queued) and holds the next ones back; the rest share the lock.
    std::shared_lock shared(reset_mutex_, std::defer_lock);
    std::unique_lock alone(reset_mutex_, std::defer_lock);
    if (cmd == Command::reset || cmd == Command::reload) {
        alone.lock();
    } else {
        shared.lock();
    }
    switch (cmd) {
    case Command::show: {
        if (!r.done()) return kControlBadRequest;
        ShowReply s;
        s.chassis = opt_.chassis.name;
        {
            std::lock_guard cl(clients_mutex_);
            s.clients = static_cast<uint32_t>(
                std::count_if(clients_.begin(), clients_.end(), [](const auto &c) { return !c->done; }));
        }
        const std::vector<emu::RegionInfo> infos = svc_->regions();
        for (const Linecard &l : opt_.chassis.linecards) {
            LinecardState ls;
            ls.node = l.node;
            ls.slot = l.slot;
            ls.card_id = l.card_id;
            const emu::Faults f = svc_->faults(l.node);
            ls.faults.refuse_err = f.refuse ? static_cast<uint32_t>(*f.refuse) : 0;
            ls.faults.refuse_count = static_cast<uint32_t>(f.refuse_count);
            ls.faults.silent = f.silent;
            ls.faults.late_ms = late_ms(l.node);
            ls.faults.nth = static_cast<uint32_t>(f.nth);
            ls.faults.nth_status = f.nth != 0 ? f.nth_status : 0;
            // The regions the chassis file names, and every other that holds
            // records, in order.  The emulator lists no region that is as a
            // region never touched is: empty, of the default capacity and kind.
            std::map<std::pair<uint8_t, uint8_t>, RegionState> regions;
            for (const RegionConfig &g : l.regions) {
                regions[{g.instance, g.region}] =
                    RegionState{g.instance, g.region, 0, 0, static_cast<uint32_t>(emu::kDefaultCapacity)};
            }
            for (const emu::RegionInfo &info : infos) {
                const std::pair key{info.instance, info.region};
                if (info.node != l.node || (info.count == 0 && !regions.contains(key))) continue;
                regions[key] = RegionState{info.instance, info.region, static_cast<uint8_t>(info.kind),
                                           static_cast<uint32_t>(info.count), static_cast<uint32_t>(info.capacity)};
            }
            for (const auto &[key, g] : regions) ls.regions.push_back(g);
            s.linecards.push_back(std::move(ls));
        }
        answer = encode(s);
        return 0;
    }
    case Command::dump: {
        const auto q = decode_dump_request(args);
        if (!q || q->instance > 1) return kControlBadRequest;
        if (!is_linecard(q->node)) return kControlNoSuchNode;
        const std::vector<emu::Record> records = svc_->entries(q->node, q->instance, q->region, q->first, q->count);
        size_t size = 13;
        for (const emu::Record &rec : records) size += 5 + rec.bytes.size();
        if (size > kMaxReply - 4) return kControlBadRequest;  // more than a reply can carry: ask for fewer
        answer.reserve(size);
        ByteWriter(answer)
            .u8(static_cast<uint8_t>(svc_->entry_kind(q->node, q->instance, q->region).value_or(0)))
            .u32(static_cast<uint32_t>(svc_->capacity(q->node, q->instance, q->region)))
            .u32(static_cast<uint32_t>(svc_->count(q->node, q->instance, q->region)))
            .u32(static_cast<uint32_t>(records.size()));
        for (const emu::Record &rec : records) append_dump_record(answer, rec.gen6, rec.bytes);
        return 0;
    }
    case Command::fault: {
        const auto f = decode_fault(args);
        if (!f) return kControlBadRequest;
        if (!serves(f->node)) return kControlNoSuchNode;
        switch (f->kind) {
        case FaultKind::clear: {
            svc_->clear_faults(f->node);
            std::lock_guard late_lock(late_ms_mutex_);
            late_ms_.erase(f->node);
            break;
        }
        case FaultKind::refuse:
            if (f->a == 0 || f->a > 0xfff) return kControlBadRequest;
            svc_->refuse_sends(f->node, static_cast<int>(f->a), f->b);
            break;
        case FaultKind::silent:
            svc_->never_reply(f->node, true);
            break;
        case FaultKind::late: {
            std::lock_guard late_lock(late_ms_mutex_);
            if (f->a == 0) {
                late_ms_.erase(f->node);
            } else {
                late_ms_[f->node] = f->a;
            }
            break;
        }
        case FaultKind::nth:
            if (f->a == 0) return kControlBadRequest;
            svc_->fail_nth(f->node, f->a, f->b);
            break;
        }
        return 0;
    }
    case Command::reset: {
        if (!r.done()) return kControlBadRequest;
        svc_->clear();
        configure_regions();
        {
            std::lock_guard late_lock(late_ms_mutex_);
            late_ms_.clear();
        }
        drop_late([](const LateReply &) { return true; });
        return 0;
    }
    case Command::reload: {
        // The linecard starts again: empty tables, no faults, and no reply
        // of a request it took before.
        const uint32_t node = r.u32();
        if (!r.done()) return kControlBadRequest;
        if (!is_linecard(node)) return kControlNoSuchNode;
        svc_->clear_faults(node);
        svc_->reload(node);
        {
            std::lock_guard late_lock(late_ms_mutex_);
            late_ms_.erase(node);
        }
        drop_late([node](const LateReply &l) { return l.node == node; });
        return 0;
    }
    case Command::capacity: {
        const uint32_t node = r.u32();
        const uint8_t instance = r.u8(), region = r.u8();
        const uint32_t capacity = r.u32();
        if (!r.done() || instance > 1 || capacity == 0 || capacity > emu::kMostCapacity) return kControlBadRequest;
        if (!is_linecard(node)) return kControlNoSuchNode;
        svc_->set_capacity(node, instance, region, capacity);
        return 0;
    }
    case Command::state: {
        const uint32_t node = r.u32();
        if (!r.done()) return kControlBadRequest;
        if (!serves(node)) return kControlNoSuchNode;
        NodeState s;
        for (uint8_t i = 0; i < 2; ++i) s.inits[i] = static_cast<uint32_t>(svc_->inits(node, i));
        if (const auto m = svc_->vsan_mask(node)) {
            s.has_vsan_mask = true;
            s.vsan_mask[0] = m->byte1;
            s.vsan_mask[1] = m->byte2;
            s.vsan_mask[2] = m->byte3;
            s.vsan_mask_flags = m->flags;
        }
        for (const emu::Handled &hd : svc_->handled()) {
            if (hd.node != node) continue;
            ++s.handled;
            s.last_sap = hd.sap;
            s.last_opcode = hd.opcode;
            s.last_status = hd.status;
        }
        answer = encode(s);
        return 0;
    }
    case Command::status_name: {
        const uint32_t status = r.u32();
        if (!r.done()) return kControlBadRequest;
        if (const char *name = emu::status_name(status)) answer.assign(name, name + std::strlen(name));
        return 0;
    }
    case Command::routes: {
        if (!r.done()) return kControlBadRequest;
        std::vector<Route> routes;
        for (const auto &[key, flags] : svc_->interop4_routes()) routes.push_back(Route{key.first, key.second, flags});
        answer = encode(routes);
        return 0;
    }
    }
    return kControlUnknown;
}

// --------------------------------------------------------------------- run

int Daemon::run() {
    const sigset_t stop = stop_signals();
    const int sig_fd = signalfd(-1, &stop, SFD_CLOEXEC);
    if (sig_fd < 0) {
        log("signalfd: %s", std::strerror(errno));
        return 1;
    }
    svc_ = std::make_unique<emu::Service>();
    for (const Linecard &l : opt_.chassis.linecards) svc_->add_linecard(l.node);
    configure_regions();
    // The capture is created only once the socket is this daemon's: a second
    // daemon started on a served socket leaves the first one's capture alone.
    bool ready = listen_socket();
    if (ready && !opt_.capture_path.empty()) {
        std::string error;
        ready = capture_.open(opt_.capture_path, &error);
        if (!ready) log("cannot write the capture: %s", error.c_str());
    }
    if (!ready) {
        if (socket_made_) unlink(opt_.socket_path.c_str());
        if (listen_fd_ >= 0) close(listen_fd_);
        close(sig_fd);
        return 1;
    }
    std::thread late_thread([this] { deliver_late(); });
    log("serving chassis \"%s\" (%zu linecards) on %s", opt_.chassis.name.c_str(), opt_.chassis.linecards.size(),
        opt_.socket_path.c_str());

    int signo = 0;
    while (signo == 0) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {sig_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            log("poll: %s", std::strerror(errno));
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo si{};
            if (read(sig_fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) signo = static_cast<int>(si.ssi_signo);
        }
        if (signo == 0 && (fds[0].revents & POLLIN) != 0) accept_one();
    }

    // Stop: no new clients, every client's connection shut, threads joined.
    close(listen_fd_);
    unlink(opt_.socket_path.c_str());
    {
        std::lock_guard lock(clients_mutex_);
        for (auto &c : clients_) shutdown(c->fd, SHUT_RDWR);
    }
    for (auto &c : clients_) c->thread.join();
    clients_.clear();
    {
        std::lock_guard lock(late_mutex_);
        stopping_ = true;
        late_.clear();
    }
    late_cv_.notify_all();
    late_thread.join();
    svc_.reset();
    for (mts_handle h : handles_) swplat::close_handle(h);
    const size_t records = capture_.records();
    capture_.close();
    close(sig_fd);
    if (signo != 0) {
        log("stopped by signal %d%s", signo,
            opt_.capture_path.empty() ? "" : (", " + std::to_string(records) + " messages captured").c_str());
    }
    return 0;
}

int run_server(const ServerOptions &options) {
    Daemon d(options);
    return d.run();
}

}  // namespace emud
