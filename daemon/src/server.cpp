// The daemon: one thread accepts connections, reaps the threads of clients
// that have gone and watches for SIGTERM and SIGINT; one thread per client
// reads its frames and handles them in order; one thread delivers the
// replies of linecards told to answer late and writes out what clients have
// not read yet.
//
// The software platform and the emulator may be called from several threads
// at once, so each client's thread forwards its requests on its own; only a
// reset of the chassis or a reload of a linecard waits for the requests in
// progress and holds the next ones back (a shared lock).  Each client has its
// own platform handle, so the emulator reassembles segmented requests per
// client; when the connection ends, the emulator forgets the client's partial
// requests and the handle is closed.
//
// What a client can make the daemon hold is bounded (ServerOptions): its
// connection (max_clients, and the descriptors the process may open), its
// thread, its read buffer (one frame at most, and all clients' buffers
// together within read_budget), the replies it has not read (reply_queue),
// its partial requests and the request log (the emulator's limits).  A
// client past a bound is refused or loses its connection; the others go on.
//
// No write to a client ever waits: what the socket does not take is queued
// for that client alone, and the late thread writes it out as the client
// reads.
#include "server.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <system_error>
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

// The message is cut at 511 characters and then written with a single fprintf, so lines logged by
// several threads do not mix.
__attribute__((format(printf, 1, 2))) void log(const char *fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "acl-tcam-emud: %s\n", line);
}

// A line that may come at the rate of a hostile client's connections: at
// most one a second, saying how many were held back.
class RateLimitedLog {
public:
    __attribute__((format(printf, 2, 3))) void operator()(const char *fmt, ...) {
        const Clock::time_point now = Clock::now();
        if (now < next_) {
            ++held_;
            return;
        }
        char line[400];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        if (held_ != 0) {
            log("%s (%zu more like it in the last second)", line, held_);
        } else {
            log("%s", line);
        }
        held_ = 0;
        next_ = now + std::chrono::seconds(1);
    }

private:
    Clock::time_point next_{};
    size_t held_ = 0;
};

// Writes what the socket takes now, never waiting: the bytes written, or -1
// when the connection is broken.
ssize_t write_now(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return -1;
        }
    }
    return static_cast<ssize_t>(done);
}

// A refusal frame (the error number as its payload), written if the socket
// takes it now, and the connection closed.  Built in place: it is also the
// answer when there is no memory.
void refuse(int fd, uint32_t err) {
    uint8_t frame[kLengthLen + kHeaderLen + 4] = {};
    frame[3] = static_cast<uint8_t>(kHeaderLen + 4);
    frame[kLengthLen + kVersionAt] = kVersion;
    frame[kLengthLen + kKindAt] = static_cast<uint8_t>(Kind::refusal);
    for (size_t i = 0; i < 4; ++i) frame[kLengthLen + kHeaderLen + i] = static_cast<uint8_t>(err >> (24 - 8 * i));
    (void)write_now(fd, frame);
    close(fd);
}

constexpr size_t kKeptScratch = 64 * 1024;

struct Client {
    uint32_t id = 0;
    int fd = -1;
    pid_t pid = 0;
    uid_t uid = 0;
    mts_handle handle = nullptr;
    std::thread thread;
    // Set by serve as its last step. From then on a join is short, show no longer counts the
    // client, and deliver_late skips it.
    std::atomic<bool> done{false};

    // Writes, and what the socket has not taken yet.
    std::mutex write_mutex;
    std::condition_variable drained;  // out emptied, or the connection broke
    Bytes out;                        // guarded by write_mutex, as the rest
    size_t out_at = 0;                // bytes of `out` written
    size_t first_end = 0;             // end in `out` of the frame that found it empty
    bool watched = false;             // the late thread writes `out` out
    bool broken = false;

    // The client's own thread: the frames of one answer, kept for their room.
    Bytes scratch;

    // The descriptor lives as long as the last holder (the late thread may
    // hold a client that has gone): its number is not reused under a write.
    ~Client() {
        if (fd >= 0) close(fd);
        if (handle != nullptr) swplat::close_handle(handle);
    }
    size_t queued() const { return out.size() - out_at; }
};

struct LateReply {
    std::weak_ptr<Client> client;
    uint32_t node = 0;
    Bytes frame;
};

class Daemon {
public:
    explicit Daemon(const ServerOptions &o)
        : opt_(o), budget_(o.read_budget) {}
    int run();

private:
    // Socket
    bool listen_socket();
    bool our_socket() const;
    void remove_socket();
    void accept_one();
    void reap();
    void serve(const std::shared_ptr<Client> &c);
    void serve_frames(const std::shared_ptr<Client> &c);

    // Writes to a client: whatever the socket takes now, the rest queued
    // (within reply_queue, else the connection is dropped).  With write_mutex
    // held; false once the connection is broken.
    bool send_locked(const std::shared_ptr<Client> &c, std::span<const uint8_t> bytes);
    bool send(const std::shared_ptr<Client> &c, std::span<const uint8_t> bytes) {
        std::lock_guard lock(c->write_mutex);
        return send_locked(c, bytes);
    }
    void break_locked(const std::shared_ptr<Client> &c);
    void flush(uint64_t id);

    // Requests and control
    void on_request(const std::shared_ptr<Client> &c, const FrameView &f);
    void on_control(const std::shared_ptr<Client> &c, const FrameView &f);
    uint32_t control(Command cmd, std::span<const uint8_t> args, Bytes &answer);
    void capture_frame(const Client &c, std::span<const uint8_t> frame);

    // Emulator
    void configure_regions();
    bool is_linecard(uint32_t node) const;
    bool serves(uint32_t node) const;
    uint32_t late_ms(uint32_t node);

    // Late replies and queued writes
    void deliver_late();
    void wake_late();
    void drop_late(const std::function<bool(const LateReply &)> &which);

    const ServerOptions &opt_;
    int listen_fd_ = -1;
    bool socket_made_ = false;
    dev_t socket_dev_ = 0;
    ino_t socket_ino_ = 0;
    int spare_fd_ = -1;         // given up to refuse a connection at the descriptor limit
    int reap_fd_ = -1;          // a client's thread has ended
    Clock::time_point paused_until_{};  // no accepting before (no descriptor even for a refusal)
    RateLimitedLog limit_log_, refuse_log_;

    std::shared_mutex reset_mutex_;  // requests shared, a reset or reload alone
    std::unique_ptr<emu::Service> svc_;
    // Late replies are held here rather than in the emulator, so that a
    // reload can drop the replies still in flight.
    std::mutex late_ms_mutex_;
    std::map<uint32_t, uint32_t> late_ms_;

    std::mutex late_mutex_;
    std::multimap<Clock::time_point, LateReply> late_;  // by when due; equal times in queueing order
    bool stopping_ = false;
    int epoll_fd_ = -1;  // the late thread's: its wake-up and the clients with queued bytes
    int wake_fd_ = -1;
    // Clients whose queued bytes the late thread writes out, by id (after a
    // client's write_mutex when both are taken).
    std::mutex watch_mutex_;
    std::map<uint32_t, std::shared_ptr<Client>> watch_;

    std::mutex clients_mutex_;
    std::vector<std::shared_ptr<Client>> clients_;
    uint32_t next_client_ = 1;

    ReadBudget budget_;
    Capture capture_;
};

// An existing folder is accepted only after inspection. lstat does not follow links, so a symbolic
// link fails the directory test even when it points to a suitable folder. Any group or other
// permission bit is refused: 0700 passes, while 0750 leaves 050 and fails.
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

// Whether another user could replace a socket in the folder: one that
// belongs to another user (root aside), or that others may write without the
// sticky bit.  Logs why.
bool folder_is_safe(const std::string &path) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        log("cannot use %s: its folder %s: %s", path.c_str(), dir.c_str(), std::strerror(errno));
        return false;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
        log("refusing to serve on %s: its folder %s belongs to user %u, who could replace the socket", path.c_str(),
            dir.c_str(), static_cast<unsigned>(st.st_uid));
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        log("refusing to serve on %s: other users can write its folder %s (mode %04o, no sticky bit) and could "
            "replace the socket",
            path.c_str(), dir.c_str(), static_cast<unsigned>(st.st_mode & 07777));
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

// The daemon's own user needs no entry in the list; --allow-uid only adds to it.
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
    if (!folder_is_safe(path)) return false;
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
    // Owner-only from the moment the name exists: the name takes the
    // socket's own mode (less the umask), so nothing is changed by path.
    const mode_t old = umask(0077);
    int rc = fchmod(listen_fd_, 0600);
    if (rc == 0) rc = bind(listen_fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    const int err = errno;
    umask(old);
    if (rc != 0) {
        log("cannot bind %s: %s", path.c_str(), std::strerror(err));
        return false;
    }
    // What the name is now, so that only this socket is removed at exit.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        log("%s went away as it was made", path.c_str());
        return false;
    }
    socket_made_ = true;
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
    if (listen(listen_fd_, SOMAXCONN) != 0) {
        log("cannot listen on %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool Daemon::our_socket() const {
    struct stat st {};
    return socket_made_ && lstat(opt_.socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_dev == socket_dev_ && st.st_ino == socket_ino_;
}

void Daemon::remove_socket() {
    if (!socket_made_) return;
    if (our_socket()) {
        unlink(opt_.socket_path.c_str());
    } else {
        log("%s is no longer the socket this daemon made; left in place", opt_.socket_path.c_str());
    }
}

void Daemon::accept_one() {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EMFILE || err == ENFILE) {
            // Out of descriptors: the spare one lets the connection be
            // taken and refused, so that it does not wait in the backlog
            // (and wake this loop) for ever.  Without a spare, accepting
            // pauses.
            bool refused = false;
            if (spare_fd_ >= 0) {
                close(spare_fd_);
                const int late_fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (late_fd >= 0) {
                    refuse(late_fd, static_cast<uint32_t>(err));
                    refused = true;
                }
                spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            if (!refused || spare_fd_ < 0) paused_until_ = Clock::now() + std::chrono::milliseconds(100);
            limit_log_("out of descriptors (%s): refusing new connections; the clients connected go on",
                       std::strerror(err));
        } else if (err == ENOBUFS || err == ENOMEM) {
            paused_until_ = Clock::now() + std::chrono::milliseconds(100);
            limit_log_("accept: %s; pausing", std::strerror(err));
        } else if (err != EINTR && err != EAGAIN && err != ECONNABORTED) {
            limit_log_("accept: %s", std::strerror(err));
        }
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
        refuse_log_("refused a connection from user %u (pid %d): not this daemon's user",
                    static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid));
        refuse(fd, EACCES);
        return;
    }
    std::lock_guard lock(clients_mutex_);
    const size_t live = static_cast<size_t>(
        std::count_if(clients_.begin(), clients_.end(), [](const auto &c) { return !c->done; }));
    if (live >= opt_.max_clients) {
        refuse_log_("refused a connection from pid %d: %zu clients connected, at most %zu",
                    static_cast<int>(cred.pid), live, opt_.max_clients);
        refuse(fd, EUSERS);
        return;
    }
    std::shared_ptr<Client> c;
    uint32_t why = 0;
    try {
        c = std::make_shared<Client>();
        c->fd = fd;
        c->pid = cred.pid;
        c->uid = cred.uid;
        c->id = next_client_++;
        c->handle = swplat::open_handle();
        clients_.reserve(clients_.size() + 1);
        capture_.add_client(c->id, c->pid, c->uid);
        c->thread = std::thread([this, c] { serve(c); });
    } catch (const std::bad_alloc &) {
        why = ENOMEM;
        refuse_log_("no memory for a connection from pid %d; refused it", static_cast<int>(cred.pid));
    } catch (const std::system_error &e) {
        why = EAGAIN;
        refuse_log_("cannot start a thread for a connection from pid %d (%s); refused it",
                    static_cast<int>(cred.pid), e.what());
    }
    if (why != 0) {
        if (c) {
            c->fd = -1;  // refuse() closes it
            capture_.remove_client(c->id);
        }
        refuse(fd, why);
        return;
    }
    clients_.push_back(std::move(c));
}

// Joins the threads of clients that have gone, and lets their descriptors go.
void Daemon::reap() {
    std::vector<std::shared_ptr<Client>> gone;
    {
        std::lock_guard lock(clients_mutex_);
        // Joined outside the lock; in place, without memory, when there is none.
        try {
            gone.reserve(clients_.size());
        } catch (const std::bad_alloc &) {
        }
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->done && gone.size() < gone.capacity()) {
                gone.push_back(std::move(*it));
                it = clients_.erase(it);
            } else if ((*it)->done) {
                (*it)->thread.join();
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &c : gone) c->thread.join();
#ifdef __GLIBC__
    // The last client gone: what the clients' threads freed in their heaps
    // goes back to the system, not only what was at the heaps' tops.
    if (!gone.empty()) {
        bool none_left;
        {
            std::lock_guard lock(clients_mutex_);
            none_left = clients_.empty();
        }
        if (none_left) malloc_trim(0);
    }
#endif
}

void Daemon::serve(const std::shared_ptr<Client> &c) {
    try {
        serve_frames(c);
    } catch (const std::bad_alloc &) {
        log("client %u (pid %d): out of memory; closing its connection", c->id, static_cast<int>(c->pid));
    } catch (const std::exception &e) {
        log("client %u (pid %d): %s; closing its connection", c->id, static_cast<int>(c->pid), e.what());
    }
    {
        // What it has not read yet goes out first, as long as it reads.
        std::unique_lock lock(c->write_mutex);
        if (!c->drained.wait_for(lock, std::chrono::seconds(10), [&] { return c->broken || c->queued() == 0; })) {
            log("client %u (pid %d): %zu bytes of replies not read in 10 s; closing its connection", c->id,
                static_cast<int>(c->pid), c->queued());
        }
        break_locked(c);
    }
    // Nothing of the client stays: its partial requests, its handle, its
    // place in the capture's bookkeeping.
    svc_->drop_sender(c->handle);
    swplat::close_handle(c->handle);
    c->handle = nullptr;
    capture_.remove_client(c->id);
    c->done = true;
    const uint64_t one = 1;
    (void)!write(reap_fd_, &one, sizeof one);
}

void Daemon::serve_frames(const std::shared_ptr<Client> &c) {
    Hello hello;
    hello.client = c->id;
    hello.chassis = opt_.chassis;
    {
        Bytes frame;
        Header h;
        h.kind = Kind::hello;
        append_frame(frame, h, encode_hello(hello));
        if (!send(c, frame)) return;
    }
    // A client's buffer holds one frame at most, and all clients' buffers
    // together stay within the read budget.
    FrameReader reader(kClientKinds, 0, kMaxPayload, &budget_);
    FrameView f;
    for (;;) {
        const auto r = reader.next(f);
        if (r == FrameReader::Result::frame) {
            if (f.header.kind == Kind::request) {
                on_request(c, f);
            } else {
                on_control(c, f);
            }
            continue;
        }
        if (r == FrameReader::Result::error) {
            log("client %u (pid %d): %s; closing its connection", c->id, static_cast<int>(c->pid), reader.error());
            return;
        }
        // Inside a frame whose length is known (a reader that wants more
        // and holds the length word), as much of the rest as the buffer has
        // room for in one wait (one wake-up when it is there, not one per
        // piece the kernel carries); between frames, whatever is there.
        const bool rest_known = reader.held() >= kLengthLen;
        // A buffer grown for a large frame is kept for the next one when
        // that is on its way (the segments of a request), and given back
        // when the client goes quiet.
        bool keep = false;
        if (reader.held() == 0 && reader.capacity() > FrameReader::kKeptRoom) {
            pollfd p{c->fd, POLLIN, 0};
            keep = poll(&p, 1, 10) > 0;
        }
        const auto room = reader.space(rest_known ? reader.wanted() : FrameReader::kKeptRoom, keep);
        if (room.empty()) {
            log("client %u (pid %d): %s; closing its connection", c->id, static_cast<int>(c->pid), reader.error());
            return;
        }
        const ssize_t n = recv(c->fd, room.data(), room.size(), rest_known ? MSG_WAITALL : 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (reader.mid_frame()) {
                log("client %u (pid %d): connection ended inside a frame (cut frame); closing it", c->id,
                    static_cast<int>(c->pid));
            }
            return;
        }
        reader.commit(static_cast<size_t>(n));
    }
}

// ------------------------------------------------------------------ writes

bool Daemon::send_locked(const std::shared_ptr<Client> &c, std::span<const uint8_t> bytes) {
    if (c->broken) return false;
    size_t done = 0;
    if (c->queued() == 0) {
        const ssize_t n = write_now(c->fd, bytes);
        if (n < 0) {
            break_locked(c);
            return false;
        }
        done = static_cast<size_t>(n);
        if (done == bytes.size()) return true;
        // A frame that finds the queue empty is taken whatever its size.
        c->out.clear();
        c->out_at = 0;
        c->first_end = bytes.size() - done;
    } else if (c->out.size() + bytes.size() - std::max(c->out_at, c->first_end) > opt_.reply_queue) {
        log("client %u (pid %d): more than %zu bytes of replies not read; closing its connection", c->id,
            static_cast<int>(c->pid), opt_.reply_queue);
        break_locked(c);
        return false;
    }
    c->out.insert(c->out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done), bytes.end());
    if (!c->watched) {
        c->watched = true;
        {
            std::lock_guard lock(watch_mutex_);
            watch_[c->id] = c;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLONESHOT;
        ev.data.u64 = c->id;
        if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, c->fd, &ev) != 0 && errno == EEXIST) {
            epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c->fd, &ev);
        }
    }
    return true;
}

void Daemon::break_locked(const std::shared_ptr<Client> &c) {
    if (!c->broken) {
        c->broken = true;
        shutdown(c->fd, SHUT_RDWR);
    }
    c->out = Bytes{};
    c->out_at = c->first_end = 0;
    if (c->watched) {
        c->watched = false;
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c->fd, nullptr);
        std::lock_guard lock(watch_mutex_);
        watch_.erase(c->id);
    }
    c->drained.notify_all();
}

// The late thread: the socket of client `id` takes bytes again.
void Daemon::flush(uint64_t id) {
    std::shared_ptr<Client> c;
    {
        std::lock_guard lock(watch_mutex_);
        const auto it = watch_.find(static_cast<uint32_t>(id));
        if (it == watch_.end()) return;
        c = it->second;
    }
    std::lock_guard lock(c->write_mutex);
    if (!c->watched) return;
    const ssize_t n = write_now(c->fd, std::span<const uint8_t>(c->out).subspan(c->out_at));
    if (n < 0) {
        break_locked(c);
        return;
    }
    c->out_at += static_cast<size_t>(n);
    if (c->queued() != 0) {
        // What was written goes, so that a client that reads as slowly as
        // replies come does not make `out` grow for ever.
        if (c->out_at >= kKeptScratch && c->out_at >= c->queued()) {
            c->out.erase(c->out.begin(), c->out.begin() + static_cast<std::ptrdiff_t>(c->out_at));
            c->first_end = c->first_end > c->out_at ? c->first_end - c->out_at : 0;
            c->out_at = 0;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLONESHOT;
        ev.data.u64 = c->id;
        epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c->fd, &ev);
        return;
    }
    if (c->out.capacity() > kKeptScratch) {
        c->out = Bytes{};
    } else {
        c->out.clear();
    }
    c->out_at = c->first_end = 0;
    c->watched = false;
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c->fd, nullptr);
    {
        std::lock_guard wl(watch_mutex_);
        watch_.erase(c->id);
    }
    c->drained.notify_all();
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

void Daemon::on_request(const std::shared_ptr<Client> &c, const FrameView &f) {
    const Header &h = f.header;
    uint32_t err = 0;
    Header rh;
    rh.node = h.node;
    rh.sap = h.sap;
    rh.opcode = h.opcode;
    rh.token = h.token;
    // The send result, then (unless it is late) the reply: one write.
    Bytes &out = c->scratch;
    out.clear();
    size_t reply_at = 0;  // where the reply frame starts in `out` (0: none)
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
        bool have_reply = false, got_rep = false;
        std::span<const uint8_t> reply;
        bool reply_has_payload = false;
        mts_msg_ref rep{};
        if (rc < 0) {
            const int e = mts_errno_get(c->handle);
            err = e != 0 ? static_cast<uint32_t>(e) : EIO;
        } else if (h.token != 0) {
            mts_recv_opts ro{};
            ro.mode = 1;
            ro.timeout = 5;
            ro.rr_token = mts_rr_token_get(&req);
            const int rr = mts_recv(c->handle, &rep, &ro);
            mts_drop(c->handle, &req);
            if (rr >= 0) {
                have_reply = got_rep = true;
                if (const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep))) {
                    reply_has_payload = true;
                    reply = std::span<const uint8_t>(p, mts_payload_size(&rep));
                }
            }
        }
        // Larger replies go in pieces of at most kMaxPayload bytes, each a
        // frame; only one past what a reply's size word can say is lost.
        if (have_reply && reply.size() > kMaxReply) {
            log("client %u: a reply of %zu bytes is larger than a reply can be; dropped", c->id, reply.size());
            have_reply = false;
        }
        rh.kind = Kind::send_result;
        rh.flags = err != 0 ? kFlagRefused : 0;
        const uint8_t result[4] = {static_cast<uint8_t>(err >> 24), static_cast<uint8_t>(err >> 16),
                                   static_cast<uint8_t>(err >> 8), static_cast<uint8_t>(err)};
        append_frame(out, rh, result);
        if (have_reply) {
            rh.kind = Kind::reply;
            rh.flags = reply_has_payload ? 0 : kFlagNoPayload;
            // A late reply is queued before a reload or reset can take the
            // lock: either drops it.
            if (const uint32_t late = late_ms(h.node); late != 0) {
                Bytes frame;
                append_reply(frame, rh, reply);
                write_lock.lock();
                {
                    std::lock_guard late_lock(late_mutex_);
                    late_.emplace(Clock::now() + std::chrono::milliseconds(late),
                                  LateReply{c, h.node, std::move(frame)});
                }
                wake_late();
            } else {
                reply_at = out.size();
                append_reply(out, rh, reply);
            }
        }
        if (got_rep) mts_drop(c->handle, &rep);
    }
    if (capture_.is_open()) {
        Bytes hdr;
        Header ch = h;
        if (err != 0) ch.flags |= kFlagRefused;
        append_header(hdr, ch);
        capture_.record(c->id, hdr, f.payload);
    }
    if (!write_lock.owns_lock()) write_lock.lock();
    if (reply_at != 0 && !c->broken) capture_frame(*c, std::span<const uint8_t>(out).subspan(reply_at));
    send_locked(c, out);
    if (out.capacity() > kKeptScratch) out = Bytes{};
}

void Daemon::wake_late() {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
}

void Daemon::deliver_late() {
    epoll_event events[64];
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(late_mutex_);
            if (stopping_) return;
            if (!late_.empty()) {
                const auto wait = late_.begin()->first - Clock::now();
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
                timeout = static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
            }
        }
        const int n = epoll_wait(epoll_fd_, events, 64, timeout);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u64 == 0) {
                uint64_t count = 0;
                (void)!read(wake_fd_, &count, sizeof count);
            } else {
                flush(events[i].data.u64);
            }
        }
        // The replies due now, each written as far as its client's socket
        // takes it (the rest queued): one client that does not read delays
        // no other.
        for (;;) {
            LateReply r;
            {
                std::lock_guard lock(late_mutex_);
                if (stopping_) return;
                if (late_.empty() || late_.begin()->first > Clock::now()) break;
                r = std::move(late_.begin()->second);
                late_.erase(late_.begin());
            }
            if (auto c = r.client.lock(); c && !c->done) {
                // Not captured when the connection broke before it (its send
                // result could not be written).
                std::lock_guard write_lock(c->write_mutex);
                if (!c->broken) {
                    try {
                        capture_frame(*c, r.frame);
                        send_locked(c, r.frame);
                    } catch (const std::bad_alloc &) {
                        log("client %u (pid %d): no memory to keep a late reply; closing its connection", c->id,
                            static_cast<int>(c->pid));
                        break_locked(c);
                    }
                }
            }
        }
    }
}

void Daemon::drop_late(const std::function<bool(const LateReply &)> &which) {
    std::lock_guard lock(late_mutex_);
    std::erase_if(late_, [&](const auto &entry) { return which(entry.second); });
}

// ----------------------------------------------------------------- control

void Daemon::on_control(const std::shared_ptr<Client> &c, const FrameView &f) {
    Bytes answer;
    const uint32_t status = control(static_cast<Command>(f.header.opcode), f.payload, answer);
    Header h;
    h.kind = Kind::control_reply;
    h.opcode = f.header.opcode;
    Bytes frame;
    const uint8_t word[4] = {static_cast<uint8_t>(status >> 24), static_cast<uint8_t>(status >> 16),
                             static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status)};
    const std::span<const uint8_t> pieces[] = {word, status == 0 ? std::span<const uint8_t>(answer)
                                                                 : std::span<const uint8_t>()};
    append_reply(frame, h, pieces);
    answer = Bytes();
    send(c, frame);
}

// Applies the chassis file's region settings, at start and again after a reset has cleared the
// emulator. A capacity of 0 in the file leaves the emulator's own value in place, while the kind
// is set in either case.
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
        const emu::Service::NodeRequests taken = svc_->node_requests(node);
        s.handled = static_cast<uint32_t>(taken.count);
        if (taken.last) {
            s.last_sap = taken.last->sap;
            s.last_opcode = taken.last->opcode;
            s.last_status = taken.last->status;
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
    case Command::requests: {
        const uint32_t first = r.u32(), count = r.u32();
        if (!r.done() || count > kRequestSlice) return kControlBadRequest;
        RequestLog log;
        const size_t total = svc_->handled_count();
        log.total = static_cast<uint32_t>(std::min<size_t>(total, UINT32_MAX));
        const size_t end = std::min<size_t>(total, size_t{first} + (count == 0 ? kRequestSlice : count));
        for (size_t i = first; i < end; ++i) {
            const std::optional<emu::Handled> h = svc_->handled_at(i);
            if (!h) break;  // the log moved on under this request
            log.requests.push_back(LoggedRequest{h->node, h->sap, h->opcode, h->status, h->replied});
        }
        answer = encode(log);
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
#ifdef __GLIBC__
    // Buffers of a mebibyte and more (a large frame, a dump) are mapped on
    // their own, so that their memory goes back to the system as they go;
    // the heap keeps up to 8 MiB free at its top for the next requests
    // (trimming it after every large request costs a program of 10,000
    // entries a fifth of its time).
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
    // Room for the clients allowed and the daemon's own descriptors, as far
    // as the hard limit lets the soft one go.
    if (rlimit nofile{}; getrlimit(RLIMIT_NOFILE, &nofile) == 0) {
        const rlim_t want = static_cast<rlim_t>(std::min<size_t>(opt_.max_clients, 1u << 20) + 64);
        if (nofile.rlim_cur != RLIM_INFINITY && nofile.rlim_cur < want) {
            nofile.rlim_cur = nofile.rlim_max == RLIM_INFINITY ? want : std::min(want, nofile.rlim_max);
            setrlimit(RLIMIT_NOFILE, &nofile);
        }
    }
    svc_ = std::make_unique<emu::Service>();
    svc_->set_request_log(opt_.request_log);
    svc_->set_partial_limits(opt_.partial_bytes, opt_.partial_age);
    for (const Linecard &l : opt_.chassis.linecards) svc_->add_linecard(l.node);
    configure_regions();
    spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    reap_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    bool ready = spare_fd_ >= 0 && reap_fd_ >= 0 && wake_fd_ >= 0 && epoll_fd_ >= 0;
    if (ready) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        ready = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev) == 0;
    }
    if (!ready) log("cannot make the daemon's own descriptors: %s", std::strerror(errno));
    // The capture is created only once the socket is this daemon's: a second
    // daemon started on a served socket leaves the first one's capture alone.
    ready = ready && listen_socket();
    if (ready && !opt_.capture_path.empty()) {
        std::string error;
        ready = capture_.open(opt_.capture_path, &error);
        if (!ready) log("cannot write the capture: %s", error.c_str());
    }
    const auto close_own = [&] {
        for (int fd : {listen_fd_, spare_fd_, reap_fd_, wake_fd_, epoll_fd_, sig_fd}) {
            if (fd >= 0) close(fd);
        }
    };
    if (!ready) {
        remove_socket();
        close_own();
        return 1;
    }
    std::thread late_thread([this] { deliver_late(); });
    log("serving chassis \"%s\" (%zu linecards) on %s", opt_.chassis.name.c_str(), opt_.chassis.linecards.size(),
        opt_.socket_path.c_str());

    int signo = 0;
    while (signo == 0) {
        const Clock::time_point now = Clock::now();
        const bool paused = now < paused_until_;
        pollfd fds[3] = {{sig_fd, POLLIN, 0}, {reap_fd_, POLLIN, 0}, {paused ? -1 : listen_fd_, POLLIN, 0}};
        const int timeout =
            paused ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(paused_until_ - now).count()) : -1;
        if (poll(fds, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            log("poll: %s", std::strerror(errno));
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo si{};
            if (read(sig_fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) signo = static_cast<int>(si.ssi_signo);
        }
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!read(reap_fd_, &count, sizeof count);
            reap();
        }
        if (signo == 0 && (fds[2].revents & POLLIN) != 0) accept_one();
    }

    // Stop: no new clients, every client's connection shut, threads joined.
    close(listen_fd_);
    listen_fd_ = -1;
    remove_socket();
    {
        std::lock_guard lock(clients_mutex_);
        for (auto &c : clients_) {
            std::lock_guard wl(c->write_mutex);
            break_locked(c);
        }
    }
    for (auto &c : clients_) c->thread.join();
    clients_.clear();
    {
        std::lock_guard lock(late_mutex_);
        stopping_ = true;
        late_.clear();
    }
    wake_late();
    late_thread.join();
    watch_.clear();
    svc_.reset();
    const size_t records = capture_.records();
    capture_.close();
    close_own();
    if (signo != 0) {
        log("stopped by signal %d%s", signo,
            opt_.capture_path.empty() ? "" : (", " + std::to_string(records) + " messages captured").c_str());
    }
    return 0;
}

// Blocks until the daemon stops. The Daemon exists only inside this call, so the caller's options
// outlive the reference it keeps.
int run_server(const ServerOptions &options) {
    Daemon d(options);
    return d.run();
}

}  // namespace emud
