// Control request codecs, the blocking control client and the socket helpers.
#include "emud/control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace emud {
namespace {

// Writes 21 bytes (4 + 4 + 1 + 4 + 4 + 4), the 21 counted in kLinecardStateLen. get_faults reads
// the same fields in the same order, so a field added to one must be added to the other and to
// that sum.
void put_faults(ByteWriter &w, const FaultState &f) {
    w.u32(f.refuse_err).u32(f.refuse_count).u8(f.silent ? 1 : 0).u32(f.late_ms).u32(f.nth).u32(f.nth_status);
}
FaultState get_faults(ByteReader &r) {
    FaultState f;
    f.refuse_err = r.u32();
    f.refuse_count = r.u32();
    f.silent = r.u8() != 0;
    f.late_ms = r.u32();
    f.nth = r.u32();
    f.nth_status = r.u32();
    return f;
}

// The fewest bytes one list element takes on the wire, handed to ByteReader::count by the
// decoders. A linecard with no regions takes 4 + 1 + 2 + 21 + 4 = 32: node, slot, card id, faults
// and region count. A dump record's 5 are its gen6 byte and the length of an empty blob. Changing
// an element's encoder means changing its number here.
constexpr size_t kLinecardStateLen = 4 + 1 + 2 + 21 + 4, kRegionStateLen = 11, kRecordLen = 5,
                 kRouteLen = 9, kLoggedLen = 17;

}  // namespace

// Lists are written as a u32 count followed by the elements, nested here: each linecard carries
// its own region count and regions before the next linecard starts. Nothing marks field
// boundaries, so decode_show has to read in exactly this order.
Bytes encode(const ShowReply &s) {
    Bytes out;
    ByteWriter w(out);
    w.text(s.chassis).u32(s.clients).u32(static_cast<uint32_t>(s.linecards.size()));
    for (const LinecardState &l : s.linecards) {
        w.u32(l.node).u8(l.slot).u16(l.card_id);
        put_faults(w, l.faults);
        w.u32(static_cast<uint32_t>(l.regions.size()));
        for (const RegionState &g : l.regions) {
            w.u8(g.instance).u8(g.region).u8(g.kind).u32(g.entries).u32(g.capacity);
        }
    }
    return out;
}

std::optional<ShowReply> decode_show(std::span<const uint8_t> b) {
    ByteReader r(b);
    ShowReply s;
    s.chassis = r.text();
    s.clients = r.u32();
    // The loop tests r.ok() as well as the count, so a payload that runs out ends it early instead
    // of filling the list with elements that were never sent. The check of r.done() at the end
    // then discards the partial result.
    for (uint32_t n = r.count(kLinecardStateLen), i = 0; i < n && r.ok(); ++i) {
        LinecardState l;
        l.node = r.u32();
        l.slot = r.u8();
        l.card_id = r.u16();
        l.faults = get_faults(r);
        for (uint32_t k = r.count(kRegionStateLen), j = 0; j < k && r.ok(); ++j) {
            RegionState g;
            g.instance = r.u8();
            g.region = r.u8();
            g.kind = r.u8();
            g.entries = r.u32();
            g.capacity = r.u32();
            l.regions.push_back(g);
        }
        s.linecards.push_back(std::move(l));
    }
    if (!r.done()) return std::nullopt;
    return s;
}

void append_dump_record(Bytes &out, bool gen6, std::span<const uint8_t> bytes) {
    ByteWriter(out).u8(gen6 ? 1 : 0).blob(bytes);
}

// The head goes through w and the records through append_dump_record's own writer on the same
// buffer. A sender that writes these four head fields itself and then calls append_dump_record for
// each record produces identical bytes.
Bytes encode(const DumpReply &d) {
    Bytes out;
    ByteWriter w(out);
    // total and the record count are separate numbers: total is what the region holds, the count
    // only what this slice carries. ControlClient::dump needs both to know whether to ask again.
    w.u8(d.kind).u32(d.capacity).u32(d.total).u32(static_cast<uint32_t>(d.records.size()));
    for (const DumpRecord &rec : d.records) append_dump_record(out, rec.gen6, rec.bytes);
    return out;
}

Bytes encode(const DumpRequest &d) {
    Bytes out;
    ByteWriter(out).u32(d.node).u8(d.instance).u8(d.region).u32(d.first).u32(d.count);
    return out;
}

std::optional<DumpRequest> decode_dump_request(std::span<const uint8_t> b) {
    ByteReader r(b);
    DumpRequest d;
    d.node = r.u32();
    d.instance = r.u8();
    d.region = r.u8();
    d.first = r.u32();
    d.count = r.u32();
    if (!r.done()) return std::nullopt;
    return d;
}

std::optional<DumpReply> decode_dump(std::span<const uint8_t> b) {
    ByteReader r(b);
    DumpReply d;
    d.kind = r.u8();
    d.capacity = r.u32();
    d.total = r.u32();
    for (uint32_t n = r.count(kRecordLen), i = 0; i < n && r.ok(); ++i) {
        DumpRecord rec;
        rec.gen6 = r.u8() != 0;
        const auto bytes = r.blob();
        // Copies the bytes into the record, so the decoded reply does not depend on the payload
        // buffer it was read from.
        rec.bytes.assign(bytes.begin(), bytes.end());
        d.records.push_back(std::move(rec));
    }
    if (!r.done()) return std::nullopt;
    return d;
}

Bytes encode(const FaultRequest &f) {
    Bytes out;
    ByteWriter(out).u32(f.node).u8(static_cast<uint8_t>(f.kind)).u32(f.a).u32(f.b);
    return out;
}

std::optional<FaultRequest> decode_fault(std::span<const uint8_t> b) {
    ByteReader r(b);
    FaultRequest f;
    f.node = r.u32();
    // The kind stays a plain byte until it has passed the range check below, so no FaultKind
    // outside the enumerators is ever made. A byte of 4 becomes nth; 5 makes the whole request
    // fail to decode.
    const uint8_t kind = r.u8();
    f.a = r.u32();
    f.b = r.u32();
    if (!r.done() || kind > static_cast<uint8_t>(FaultKind::nth)) return std::nullopt;
    f.kind = static_cast<FaultKind>(kind);
    return f;
}

Bytes encode(const NodeState &s) {
    Bytes out;
    ByteWriter w(out);
    // The layout is fixed at 32 bytes: the mask's three bytes are sent even when has_vsan_mask is
    // false, so the fields after them stay at the same offsets.
    w.u32(s.inits[0]).u32(s.inits[1]).u8(s.has_vsan_mask ? 1 : 0);
    w.u8(s.vsan_mask[0]).u8(s.vsan_mask[1]).u8(s.vsan_mask[2]).u32(s.vsan_mask_flags);
    w.u32(s.handled).u32(s.last_sap).u32(s.last_opcode).u32(s.last_status);
    return out;
}

std::optional<NodeState> decode_state(std::span<const uint8_t> b) {
    ByteReader r(b);
    NodeState s;
    s.inits[0] = r.u32();
    s.inits[1] = r.u32();
    s.has_vsan_mask = r.u8() != 0;
    for (uint8_t &v : s.vsan_mask) v = r.u8();
    s.vsan_mask_flags = r.u32();
    s.handled = r.u32();
    s.last_sap = r.u32();
    s.last_opcode = r.u32();
    s.last_status = r.u32();
    if (!r.done()) return std::nullopt;
    return s;
}

Bytes encode(const RequestLog &log) {
    Bytes out;
    ByteWriter w(out);
    w.u32(log.total).u32(static_cast<uint32_t>(log.requests.size()));
    for (const LoggedRequest &q : log.requests) {
        w.u32(q.node).u32(q.sap).u32(q.opcode).u32(q.status).u8(q.replied ? 1 : 0);
    }
    return out;
}

std::optional<RequestLog> decode_requests(std::span<const uint8_t> b) {
    ByteReader r(b);
    RequestLog log;
    log.total = r.u32();
    for (uint32_t n = r.count(kLoggedLen), i = 0; i < n && r.ok(); ++i) {
        LoggedRequest q;
        q.node = r.u32();
        q.sap = r.u32();
        q.opcode = r.u32();
        q.status = r.u32();
        q.replied = r.u8() != 0;
        log.requests.push_back(q);
    }
    if (!r.done()) return std::nullopt;
    return log;
}

Bytes encode(const std::vector<Route> &routes) {
    Bytes out;
    ByteWriter w(out);
    // The routes have no head besides their count, so an empty list is still a valid answer of
    // four bytes, and three routes take 4 + 3 * 9 = 31.
    w.u32(static_cast<uint32_t>(routes.size()));
    for (const Route &rt : routes) w.u32(rt.vsan).u8(rt.domain).u32(rt.flags);
    return out;
}

std::optional<std::vector<Route>> decode_routes(std::span<const uint8_t> b) {
    ByteReader r(b);
    std::vector<Route> routes;
    for (uint32_t n = r.count(kRouteLen), i = 0; i < n && r.ok(); ++i) {
        Route rt;
        rt.vsan = r.u32();
        rt.domain = r.u8();
        rt.flags = r.u32();
        routes.push_back(rt);
    }
    if (!r.done()) return std::nullopt;
    return routes;
}

// ---------------------------------------------------------------- sockets

namespace {
// Users trusted besides this one and root (leaked: read until the end).
std::mutex &trust_mutex() {
    // A function-local static is initialised once even when two threads arrive together, so every
    // caller locks the same mutex. The list below relies on the same rule.
    static auto *m = new std::mutex();
    return *m;
}
std::vector<uint32_t> &trusted_uids() {
    static auto *v = new std::vector<uint32_t>();
    return *v;
}

// $ACL_TCAM_SOCKPLAT_SERVER_UIDS names uid ("any" names every user).  A
// value that does not parse names nobody.
bool environment_trusts(uint32_t uid) {
    // The variable is read on every call, so a change made within the process counts from the next
    // check on. Unset and empty both name nobody.
    const char *s = std::getenv("ACL_TCAM_SOCKPLAT_SERVER_UIDS");
    if (s == nullptr || *s == 0) return false;
    if (std::strcmp(s, "any") == 0) return true;
    bool named = false;
    while (*s != 0) {
        // strtoul by itself would accept leading blanks and a sign, and would turn "-1" into a
        // huge number. Requiring a digit first rules those out, and also an empty item such as the
        // one in "1000,,1001".
        if (*s < '0' || *s > '9') return false;
        char *end = nullptr;
        // strtoul reports overflow only through errno, which it leaves alone on success, so a
        // stale value has to be cleared first.
        errno = 0;
        const unsigned long v = std::strtoul(s, &end, 10);
        // The number 4294967295 equals kAnyServer and is rejected here, so in the variable only
        // the word "any" can name every user.
        if (errno != 0 || v >= kAnyServer) return false;
        // A match does not end the loop, because the rest of the list must still parse: "1000,x"
        // names nobody, not even user 1000.
        named = named || v == uid;
        s = end;
        if (*s == ',') {
            ++s;
            // A comma must be followed by another id, so "1000," is a list that does not parse.
            if (*s == 0) return false;
        } else if (*s != 0) {
            return false;
        }
    }
    return named;
}
}  // namespace

void trust_server_uid(uint32_t uid) {
    std::lock_guard lock(trust_mutex());
    trusted_uids().push_back(uid);
}

bool server_trusted(uint32_t uid) {
    // These tests need no lock because they do not touch the shared list; the mutex is taken only
    // when they have not settled the answer.
    if (uid == geteuid() || uid == 0 || environment_trusts(uid)) return true;
    std::lock_guard lock(trust_mutex());
    const auto &t = trusted_uids();
    // An entry of kAnyServer, put there by trust_server_uid, matches every uid.
    return std::find_if(t.begin(), t.end(), [&](uint32_t v) { return v == uid || v == kAnyServer; }) != t.end();
}

int check_server(int fd, const std::string &path, std::string *why) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return errno;
    // cred starts out as zeros, so a uid the kernel had not filled in would read as 0 and pass for
    // root. A result of another length is therefore refused before the uid is looked at.
    if (len != sizeof cred) return EPROTO;
    if (server_trusted(cred.uid)) return 0;
    char line[512];
    // Text beyond 511 characters is cut off, still terminated, so a very long path shortens the
    // message and cannot overrun the buffer.
    std::snprintf(line, sizeof line,
                  "%s is served by user %u (pid %d), not this user (%u) or root: not talking to it "
                  "(ACL_TCAM_SOCKPLAT_SERVER_UIDS trusts a user)",
                  path.c_str(), static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid),
                  static_cast<unsigned>(geteuid()));
    // The line goes in as an argument to "%s", not as the format, since the path in it may contain
    // percent signs.
    syslog(LOG_USER | LOG_ERR, "acl_tcam: %s", line);
    if (why != nullptr) *why = line;
    return EPERM;
}

std::string default_socket_path() {
    // A variable set to the empty string counts as unset, and the next choice is tried.
    if (const char *s = std::getenv("ACL_TCAM_EMUD_SOCKET"); s != nullptr && *s != 0) return s;
    if (const char *d = std::getenv("XDG_RUNTIME_DIR"); d != nullptr && *d != 0) {
        return std::string(d) + "/acl-tcam-emud.sock";
    }
    return "/tmp/acl-tcam-" + std::to_string(getuid()) + "/emud.sock";
}

int connect_unix(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must be strictly shorter than sun_path: addr is zeroed, so the byte after the
    // copied text is its terminator. With the 108 bytes Linux has, 107 characters are the most. An
    // empty path gets the same error number.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        // close() may overwrite errno, so the reason the connect failed is kept and put back for
        // the caller.
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer show up as an EPIPE error; otherwise SIGPIPE would by
        // default end the process. After a false return part of the bytes may already be sent, so
        // the stream cannot be continued at a frame boundary.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool write_frame(int fd, const Header &h, std::span<const std::span<const uint8_t>> payload) {
    Bytes head;
    append_head(head, h, payload);
    std::vector<iovec> iov;
    iov.push_back({head.data(), head.size()});
    for (const auto &p : payload) {
        // iovec has only a non-const pointer, hence the cast; sendmsg does not write through it.
        // The payload pieces and head must stay alive until the loop below is finished.
        if (!p.empty()) iov.push_back({const_cast<uint8_t *>(p.data()), p.size()});
    }
    size_t first = 0;
    while (first < iov.size()) {
        msghdr m{};
        m.msg_iov = iov.data() + first;
        m.msg_iovlen = iov.size() - first;
        ssize_t w = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        // Past what was written.
        auto done = static_cast<size_t>(w);
        while (first < iov.size() && done >= iov[first].iov_len) done -= iov[first++].iov_len;
        // Moves the first unfinished piece past the bytes already sent. With a 28-byte head and a
        // 100-byte payload, a write of 50 uses up the head, leaves done at 22, and the next write
        // starts at payload byte 22 with 78 to go.
        if (first < iov.size()) {
            iov[first].iov_base = static_cast<uint8_t *>(iov[first].iov_base) + done;
            iov[first].iov_len -= done;
        }
    }
    return true;
}

void widen_send_buffer(int fd) {
    const int bytes = 1 << 20;
    // The result is ignored because the size only saves system calls: with a smaller buffer
    // write_all and write_frame still finish, in more steps.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int read_hello(int fd, FrameReader &reader, Hello &hello, std::chrono::steady_clock::time_point deadline,
               bool *refused) {
    Frame f;
    for (;;) {
        // The reader is asked before the socket is polled, since one recv may have brought in a
        // whole frame already; polling first could then wait for bytes that never come.
        const auto r = reader.next(f);
        if (r == FrameReader::Result::error) return EPROTO;
        if (r == FrameReader::Result::frame) {
            if (f.header.kind == Kind::refusal) {
                // Only ever set to true, so the caller must initialise it to false. It is needed
                // because a refusal may carry a number, such as ETIMEDOUT, that this function also
                // returns for its own failures.
                if (refused != nullptr) *refused = true;
                ByteReader br(f.payload);
                const uint32_t err = br.u32();
                // Only 1 to 4095 is taken as an error number. A payload too short for the word, a
                // 0 (which would look like success to the caller) or anything larger becomes
                // EACCES.
                return br.ok() && err != 0 && err < 4096 ? static_cast<int>(err) : EACCES;
            }
            if (f.header.kind != Kind::hello) return EPROTO;
            auto h = decode_hello(f.payload);
            if (!h) return EPROTO;
            hello = std::move(*h);
            return 0;
        }
        // Rounded up, so that 0.4 ms left still polls for 1 ms instead of counting as expired. It
        // is worked out again on each pass, so signals and partial reads do not extend the wait
        // past the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0) return ETIMEDOUT;
        // poll takes an int, so one wait is capped at 2^30 ms, about 12 days.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        auto room = reader.space(64 * 1024);
        // A hangup or a socket error wakes poll too; recv then tells them apart by returning 0 or
        // an errno.
        const ssize_t n = recv(fd, room.data(), room.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return ECONNRESET;
        if (n < 0) return errno;
        reader.commit(static_cast<size_t>(n));
    }
}

// ---------------------------------------------------------- control client

ControlClient::~ControlClient() {
    if (fd_ >= 0) close(fd_);
}

bool ControlClient::read_frame(Frame &f) {
    for (;;) {
        switch (reader_.next(f)) {
        case FrameReader::Result::frame:
            switch (pieces_.add(f)) {
            case PieceJoiner::Result::whole: return true;
            // This continues the outer loop, so further pieces already in the buffer are joined
            // before the socket is read again.
            case PieceJoiner::Result::partial: continue;
            case PieceJoiner::Result::error: error_ = pieces_.error(); errno_ = EPROTO; return false;
            }
            break;
        case FrameReader::Result::error: error_ = reader_.error(); errno_ = EPROTO; return false;
        case FrameReader::Result::need_more: break;
        }
        // Asks for all the current frame still lacks when that is over 256 KiB, so a large frame
        // takes few reads. The recv has no deadline, unlike the one for the hello.
        auto room = reader_.space(std::max<size_t>(256 * 1024, reader_.wanted()));
        const ssize_t n = recv(fd_, room.data(), room.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n == 0 ? "the daemon closed the connection" : std::strerror(errno);
            // Whatever recv reported, the number becomes ENOTCONN, which tells callers the
            // connection is gone; the particular cause is kept only in the text.
            errno_ = ENOTCONN;
            return false;
        }
        reader_.commit(static_cast<size_t>(n));
    }
}

bool ControlClient::connect(const std::string &socket_path, std::chrono::milliseconds hello_wait) {
    fd_ = connect_unix(socket_path);
    if (fd_ < 0) {
        // Saved at once, because building the message below may itself change errno.
        errno_ = errno;
        error_ = socket_path + ": " + std::strerror(errno_);
        return false;
    }
    // Comes before read_hello, so nothing is read from a server that is not trusted. For EPERM
    // check_server has already put its own explanation in error_; other errors get the path and
    // the system's text.
    if (const int err = check_server(fd_, socket_path, &error_); err != 0) {
        if (err != EPERM) error_ = socket_path + ": " + std::strerror(err);
        errno_ = err;
        close(fd_);
        fd_ = -1;
        return false;
    }
    bool refused = false;
    // The deadline is fixed here, so hello_wait covers only the wait for the hello, not the
    // connect before it.
    const int err = read_hello(fd_, reader_, hello_, std::chrono::steady_clock::now() + hello_wait, &refused);
    if (err == 0) return true;
    errno_ = err;
    // The order matters: a refusal's number can equal any of those tested below, so it comes
    // first. The reader's own reason comes before the EPROTO case, which is then left with frames
    // that were well formed but not a hello.
    if (refused) {
        error_ = std::string("the daemon refused the connection: ") + std::strerror(err);
    } else if (reader_.error() != nullptr) {
        error_ = reader_.error();
    } else if (err == EPROTO) {
        error_ = "the daemon's first frame is not a hello";
    } else if (err == ECONNRESET) {
        error_ = "the daemon closed the connection";
    } else if (err == ETIMEDOUT) {
        error_ = "no hello from the daemon within " + std::to_string(hello_wait.count()) + " ms";
    } else {
        error_ = std::strerror(err);
    }
    return false;
}

std::optional<uint32_t> ControlClient::call(Command c, std::span<const uint8_t> args, Bytes *answer) {
    Header h;
    h.kind = Kind::control;
    h.opcode = static_cast<uint32_t>(c);
    // Cleared before anything can fail, so a lost connection is not mistaken for a refusal left
    // from an earlier request.
    refused_ = 0;
    const std::span<const uint8_t> payload[] = {args};
    if (fd_ < 0 || !write_frame(fd_, h, payload)) {
        error_ = "cannot write to the daemon";
        errno_ = ENOTCONN;
        return std::nullopt;
    }
    Frame f;
    if (!read_frame(f)) return std::nullopt;
    // Requests carry no token, so the reply is matched by kind and opcode alone. That works
    // because one request is outstanding at a time: each call reads its answer before it returns.
    if (f.header.kind != Kind::control_reply || f.header.opcode != h.opcode) {
        error_ = "the daemon answered out of turn";
        errno_ = EPROTO;
        return std::nullopt;
    }
    ByteReader r(f.payload);
    const uint32_t status = r.u32();
    if (!r.ok()) {
        error_ = "control reply without status";
        errno_ = EPROTO;
        return std::nullopt;
    }
    // Skips the status word; r.ok() above has shown that the four bytes are there. The answer is
    // filled in for a refusal as well, so callers test the status before using it.
    if (answer != nullptr) answer->assign(f.payload.begin() + 4, f.payload.end());
    if (status != 0) error_ = std::string("the daemon refused the request: ") + std::strerror(static_cast<int>(status));
    refused_ = status;
    return status;
}

bool ControlClient::simple(Command c, std::span<const uint8_t> args) {
    const auto st = call(c, args, nullptr);
    return st && *st == 0;
}

namespace {
// Makes a call and decodes its answer, giving no value for a failed connection, a refusal or an
// undecodable answer. The first two have their reason set by call(); the third is written through
// `error`, the client's private error_, which a free function cannot reach itself. The reply has
// been read in full by then, so the next call still starts at a frame boundary.
template <class Decode>
auto answered(ControlClient &cc, Command c, std::span<const uint8_t> args, std::string &error, Decode decode)
    -> decltype(decode(std::span<const uint8_t>{})) {
    Bytes answer;
    const auto st = cc.call(c, args, &answer);
    if (!st || *st != 0) return std::nullopt;
    auto v = decode(answer);
    if (!v) error = "the daemon's answer does not parse";
    return v;
}
}  // namespace

std::optional<ShowReply> ControlClient::show() {
    return answered(*this, Command::show, {}, error_, [](auto b) { return decode_show(b); });
}

std::optional<DumpReply> ControlClient::dump(uint32_t node, uint8_t instance, uint8_t region, uint32_t first,
                                             uint32_t count) {
    std::optional<DumpReply> all;
    DumpRequest q{node, instance, region, first, 0};
    for (;;) {
        // With a count given, the loop has returned before the records reach it, so the
        // subtraction cannot wrap and q.count is never 0, which would ask for everything. For a
        // count of 100000 the slices are 65536 and then 34464.
        const uint32_t left = count == 0 ? kDumpSlice : count - static_cast<uint32_t>(all ? all->records.size() : 0);
        q.count = std::min(left, kDumpSlice);
        auto d = answered(*this, Command::dump, encode(q), error_, [](auto b) { return decode_dump(b); });
        // A failure in a later slice drops the records gathered so far; a caller gets the full
        // range or nothing.
        if (!d) return std::nullopt;
        const size_t got = d->records.size();
        if (!all) {
            all = std::move(d);
        } else {
            // The head of the latest slice wins, so the end test below uses the region's size as
            // the daemon last gave it.
            all->kind = d->kind;
            all->capacity = d->capacity;
            all->total = d->total;
            for (auto &rec : d->records) all->records.push_back(std::move(rec));
        }
        // Done at the region's end, or with all that was asked for.
        q.first += static_cast<uint32_t>(got);
        // A short slice means the region ended. Comparing with total saves an extra request when
        // the region ends exactly on a slice, as with 65536 records.
        if (got < q.count || q.first >= all->total || (count != 0 && all->records.size() >= count)) return all;
    }
}

bool ControlClient::fault(const FaultRequest &f) { return simple(Command::fault, encode(f)); }
bool ControlClient::reset() { return simple(Command::reset, {}); }
bool ControlClient::reload(uint32_t node) {
    Bytes args;
    ByteWriter(args).u32(node);
    return simple(Command::reload, args);
}
bool ControlClient::set_capacity(uint32_t node, uint8_t instance, uint8_t region, uint32_t capacity) {
    Bytes args;
    ByteWriter(args).u32(node).u8(instance).u8(region).u32(capacity);
    return simple(Command::capacity, args);
}
std::optional<NodeState> ControlClient::state(uint32_t node) {
    Bytes args;
    ByteWriter(args).u32(node);
    return answered(*this, Command::state, args, error_, [](auto b) { return decode_state(b); });
}
std::optional<std::string> ControlClient::status_name(uint32_t status) {
    Bytes args, answer;
    ByteWriter(args).u32(status);
    const auto st = call(Command::status_name, args, &answer);
    if (!st || *st != 0) return std::nullopt;
    // The answer is the bare text with no length before it, so there is nothing to decode. An
    // empty string is a successful answer, distinct from no value.
    return std::string(answer.begin(), answer.end());
}

std::optional<std::vector<Route>> ControlClient::routes() {
    return answered(*this, Command::routes, {}, error_, [](auto b) { return decode_routes(b); });
}

std::optional<RequestLog> ControlClient::requests(uint32_t first, uint32_t count) {
    RequestLog all;
    for (;;) {
        const uint32_t left = count == 0 ? kRequestSlice : count - static_cast<uint32_t>(all.requests.size());
        Bytes args;
        ByteWriter(args).u32(first).u32(std::min(left, kRequestSlice));
        auto got = answered(*this, Command::requests, args, error_, [](auto b) { return decode_requests(b); });
        if (!got) return std::nullopt;
        all.total = got->total;
        const size_t n = got->requests.size();
        all.requests.insert(all.requests.end(), got->requests.begin(), got->requests.end());
        first += static_cast<uint32_t>(n);
        // Unlike dump, a short slice does not end the loop; an empty one does, or reaching the
        // total just reported. A log of 70000 read whole takes slices of 65536 and 4464. When
        // `first` lies past the end, the first answer is empty and is returned with its total.
        if (n == 0 || first >= all.total || (count != 0 && all.requests.size() >= count)) return all;
    }
}

}  // namespace emud
