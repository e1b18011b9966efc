// acl-tcam-replay: sends the requests of a capture again to an emulated
// chassis (the emulator in this process, or a running acl-tcam-emud) and
// compares each reply with the recorded one.  The command line and its
// documentation: doc.h (also the source of the manual page).
//
// One program for both: it links the software platform and the emulator
// for the chassis in this process, and reaches a daemon through its own
// client of the daemon's frames (daemon/proto), never through the socket
// platform's message service, which a program linked to the software
// platform cannot also link.
#include <poll.h>
#include <pcap/pcap.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "acl_tcam/capture.h"
#include "acl_tcam/decoder.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/swplat.h"
#include "acl_tcam/version.h"
#include "capture_file.h"
#include "cli.h"
#include "text.h"
#include "chassis_file.h"
#include "doc.h"
#include "emud/control.h"
#include "emud/frame.h"
#include "emud/pieces.h"
#include "sample_chassis.h"

namespace {

namespace fmt = swplat::capture_format;
using Clock = std::chrono::steady_clock;

// With fast, a request goes out as soon as the one before it is settled; with recorded, run also
// holds it back until its distance in time from the first selected request has passed.
enum class Timing { fast, recorded };

struct Args {
    std::string capture;
    std::string chassis;  // empty: the sample chassis
    std::string socket;   // empty: in this process
    // Counts the requests that pass the client filter, those refused in the recording included, so
    // it is a position in the capture and not a number of requests sent.
    std::optional<uint64_t> until;
    bool stop_at_first = false;
    // Unset replays every client. Zero is a client number like any other, which is why this is an
    // optional and not a number with a special value.
    std::optional<uint32_t> client;
    Timing timing = Timing::fast;
    std::string out;
    bool json = false;
};

// Exit statuses (doc.h, kExit).
constexpr int kEqual = 0, kDiffer = 1, kUsage = 2, kBadCapture = 3, kNoChassis = 4;

// ------------------------------------------------------------ command line

int usage_error(const std::string &why) { return clidoc::usage_error(replay_doc::kPage, why); }

// Decimal, or hex after 0x, at most `most`.
bool number(std::string_view text, uint64_t most, uint64_t &out) {
    // Leaves out as it was when the text does not parse or exceeds the limit, so the caller must
    // test the result before using the value.
    const std::optional<uint64_t> v = clidoc::number(text, most);
    if (v) out = *v;
    return v.has_value();
}

// Returns an exit status when the program should end now, and nothing when the replay should go
// on. Options with a value to check are first taken as text and converted after the parse, so that
// their errors are worded here; an empty text counts as an option not given.
std::optional<int> parse_args(int argc, char **argv, Args &a) {
    CLI::App app;
    std::string until, client, timing;
    app.add_option("--chassis", a.chassis);
    auto *sock = app.add_option("--socket", a.socket);
    // A replay goes to one chassis: a chassis description configures the emulator in this process
    // and has no meaning for a daemon that already runs.
    app.get_option("--chassis")->excludes(sock);
    app.add_option("--until", until);
    app.add_flag("--stop-at-first-difference", a.stop_at_first);
    app.add_option("--client", client);
    app.add_option("--timing", timing);
    app.add_option("--capture", a.out);
    app.add_flag("--json", a.json);
    app.add_option("CAPTURE", a.capture);
    // An option it does not know is named before a missing capture.
    app.allow_extras();
    if (const std::optional<int> code = clidoc::parse(app, replay_doc::kPage, ACL_TCAM_VERSION_STRING, argc, argv)) {
        return code;
    }
    if (const auto extra = app.remaining(); !extra.empty()) {
        const std::string &x = extra.front();
        // A lone "-" is reported as an argument, not an option, hence the length test.
        return usage_error(x.size() > 1 && x[0] == '-' ? "unrecognised option '" + x + "'"
                                                       : "unexpected argument '" + x + "'");
    }
    if (a.capture.empty()) return usage_error("argument CAPTURE is required");
    uint64_t v = 0;
    if (!until.empty()) {
        // Requests are numbered from 1, so 0 would name none and is rejected. For "--until 3" the
        // replay ends after the third request that passes the client filter.
        if (!number(until, UINT64_MAX / 2, v) || v == 0) return usage_error("--until: a request number from 1: " + until);
        a.until = v;
    }
    if (!client.empty()) {
        if (!number(client, 0xffffffffu, v)) return usage_error("--client: a client number: " + client);
        a.client = static_cast<uint32_t>(v);
    }
    if (timing == "recorded") {
        a.timing = Timing::recorded;
    } else if (!timing.empty() && timing != "fast") {
        return usage_error("--timing: recorded or fast, not " + timing);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- capture

struct Message {
    size_t record = 0;        // 1 = the capture's first record
    uint64_t time_us = 0;
    // Set when the capture's record names a client. Where it is absent, pairing and sending use
    // client 0, while the client filter and the printed output still tell absent from 0.
    std::optional<uint32_t> client;
    bool reply = false;
    uint16_t flags = 0;
    uint32_t node = 0, sap = 0, opcode = 0, token = 0, segment = 0;
    // A view into the bytes the capture reader handed out, not a copy, so the reader's storage has
    // to outlive the message; run keeps both in the same scope.
    std::span<const uint8_t> payload;  // what the capture kept
    // Larger than payload.size() when the capture cut the record. Lengths are compared with this
    // field and contents with payload.
    size_t length = 0;                 // the payload's length as carried
    bool refused() const { return (flags & fmt::kFlagRefused) != 0; }
    bool has_payload() const { return (flags & fmt::kFlagNoPayload) == 0; }
};

// Reads four bytes, most significant first: 00 00 01 02 gives 258. The caller must have checked
// that four bytes are there; read_capture does so with its test on the header length.
uint32_t be32(const uint8_t *p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The capture's messages; false with *why set ("record 7: ...").
bool read_capture(capture_file::Reader &reader, const std::string &path, std::vector<Message> &out, std::string &why) {
    if (!reader.open(path)) {
        why = reader.error();
        return false;
    }
    // A negative link type means the reader has none to report, and the check is then left to the
    // version byte of each record.
    if (reader.link_type() >= 0 && reader.link_type() != swplat::kCaptureLinkType) {
        why = "link type " + std::to_string(reader.link_type()) + ", not the message capture's " +
              std::to_string(swplat::kCaptureLinkType);
        return false;
    }
    capture_file::Record r;
    for (size_t index = 1;; ++index) {
        const auto got = reader.next(r);
        if (got == capture_file::Reader::Next::end) return true;
        if (got == capture_file::Reader::Next::error) {
            // The index is that of the record that failed to read, so the last good one is one
            // less; a failure on the very first record reads "damaged after record 0".
            why = "damaged after record " + std::to_string(index - 1) + ": " + reader.error();
            return false;
        }
        const std::string at = "record " + std::to_string(index) + ": ";
        // Must come before the fields are picked out: all the reads below are at fixed places
        // inside the pseudo-header and do no length check of their own.
        if (r.bytes.size() < fmt::kHeaderLen) {
            why = at + std::to_string(r.bytes.size()) + " bytes, shorter than the " +
                  std::to_string(fmt::kHeaderLen) + "-byte pseudo-header";
            return false;
        }
        const uint8_t *p = r.bytes.data();
        if (p[fmt::kVersionAt] != fmt::kVersion) {
            why = at + "pseudo-header version " + std::to_string(p[fmt::kVersionAt]);
            return false;
        }
        // Anything above 1 is an error and not taken as a request, since the direction decides
        // whether run sends the message or uses it as the expected answer.
        if (p[fmt::kDirectionAt] > 1) {
            why = at + "direction " + std::to_string(p[fmt::kDirectionAt]) + " (expected 0 or 1)";
            return false;
        }
        Message m;
        m.record = index;
        m.time_us = r.time_us;
        m.client = r.client;
        m.reply = p[fmt::kDirectionAt] == 1;
        m.flags = static_cast<uint16_t>(p[fmt::kFlagsAt] << 8 | p[fmt::kFlagsAt + 1]);
        m.node = be32(p + fmt::kNodeAt);
        m.sap = be32(p + fmt::kSapAt);
        m.opcode = be32(p + fmt::kOpcodeAt);
        m.token = be32(p + fmt::kTokenAt);
        m.segment = be32(p + fmt::kSegmentAt);
        m.payload = r.bytes.subspan(fmt::kHeaderLen);
        // Taken from the record's original length, not from the bytes kept. With a header of H
        // bytes, a record of H + 100 that was cut to H + 60 has length 100 and a payload of 60.
        m.length = r.length - fmt::kHeaderLen;
        out.push_back(m);
    }
}

// ------------------------------------------------------------ the chassis

// A reply as a chassis gave it.
struct Reply {
    // Kept apart from an empty byte list, because a reply without a payload and a reply with one
    // of zero bytes are different answers to compare.
    bool has_payload = true;
    std::vector<uint8_t> bytes;
};

// What became of one request sent.
struct Outcome {
    // A refusal is a result to compare, not a failure of the replay, so send still returns true
    // with this set.
    int refused = 0;              // the service's error number, 0 when accepted
    // Stays unset for a refused send, for a request without a reference, and when no reply came in
    // time.
    std::optional<Reply> reply;   // when awaited and given
};

// What run needs of a chassis, so that its loop is the same for both kinds. Each call is complete
// in itself: it sends one request, waits as far as it has to, and fills in the outcome before the
// next request goes out.
class Chassis {
public:
    virtual ~Chassis() = default;
    // Sends one request as client `client` sent it; awaits its reply when
    // it went with a reference.  False with *error set when the chassis is
    // lost.
    // recorded: whether the recording has its reply (a daemon's late reply
    // is then waited for).
    virtual bool send(uint32_t client, const Message &req, bool recorded, Outcome &out, std::string &error) = 0;
};

// The emulator in this process, on the software platform: one handle per
// client of the capture.
class InProcess : public Chassis {
public:
    explicit InProcess(const emud::Chassis &chassis) {
        // All the linecards are added in a first pass, so that each region below is set on a
        // service that already knows its node.
        for (const emud::Linecard &l : chassis.linecards) svc_.add_linecard(l.node);
        for (const emud::Linecard &l : chassis.linecards) {
            for (const emud::RegionConfig &g : l.regions) {
                // A capacity of 0 in the chassis description means none was given, and the service
                // keeps its own. The entry kind is set in either case.
                if (g.capacity != 0) svc_.set_capacity(l.node, g.instance, g.region, g.capacity);
                svc_.set_entry_kind(l.node, g.instance, g.region, g.kind);
            }
        }
    }
    ~InProcess() override {
        // Handles are closed in the destructor's body, which runs before the members are
        // destroyed, so the service they talk to still exists at this point.
        for (auto &[client, h] : handles_) swplat::close_handle(h);
    }
    InProcess(const InProcess &) = delete;
    InProcess &operator=(const InProcess &) = delete;

    // Ignores the last two parameters it leaves unnamed uses for: it awaits a reply whenever the
    // request carried a token, recorded or not, and it always returns true, since a service in
    // this process cannot be lost like a connection.
    bool send(uint32_t client, const Message &req, bool, Outcome &out, std::string &) override {
        auto it = handles_.find(client);
        // A client's handle is opened at its first request and kept for the later ones, so
        // requests of one client share a handle and those of different clients do not.
        if (it == handles_.end()) it = handles_.emplace(client, swplat::open_handle()).first;
        mts_handle h = it->second;
        mts_addr dst{req.node, req.sap};
        mts_send_opts opts{};
        opts.mode = 1;
        opts.segmented = req.segment;
        mts_msg_ref ref{};
        // The recorded token serves as a yes or no here. Its value is not sent: the platform gives
        // the new request a reference of its own, and the reply is fetched by that one.
        const bool await = req.token != 0;
        // The platform takes the payload as it is; it is not written to.
        auto *payload = const_cast<uint8_t *>(req.payload.data());
        const int rc = mts_send(h, &dst, req.opcode, req.payload.empty() ? nullptr : payload,
                                static_cast<uint32_t>(req.payload.size()), await ? &ref : nullptr, 0, &opts);
        out = Outcome{};
        if (rc < 0) {
            const int e = mts_errno_get(h);
            // Falls back to EIO because 0 in this field means accepted; a failed send with no
            // error number would otherwise pass for a success.
            out.refused = e != 0 ? e : EIO;
            return true;
        }
        if (!await) return true;
        mts_recv_opts ro{};
        ro.mode = 1;
        ro.timeout = 5;
        ro.rr_token = mts_rr_token_get(&ref);
        mts_msg_ref rep{};
        const int rr = mts_recv(h, &rep, &ro);
        // Dropped whether or not the reply arrived, since the request's reference is of no more
        // use once the receive has returned. The reply has its own reference, dropped below after
        // its bytes are copied out.
        mts_drop(h, &ref);
        if (rr >= 0) {
            Reply r;
            // A null payload pointer is how the platform shows a reply without a payload, and it
            // is recorded as such and not as zero bytes.
            if (const auto *p = static_cast<const uint8_t *>(mts_payload_get(&rep))) {
                r.bytes.assign(p, p + mts_payload_size(&rep));
            } else {
                r.has_payload = false;
            }
            mts_drop(h, &rep);
            out.reply = std::move(r);
        }
        return true;
    }

private:
    emu::Service svc_;
    std::map<uint32_t, mts_handle> handles_;
};

// A running daemon: one connection per client of the capture, spoken to in
// the daemon's frames.
class Daemon : public Chassis {
public:
    explicit Daemon(std::string path) : path_(std::move(path)) {}
    ~Daemon() override {
        // Conn has no destructor that closes its descriptor, so the owner of the map does it here;
        // conn closes those that do not get as far as the map.
        for (auto &[client, c] : conns_) close(c->fd);
    }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Opens the first connection (so that a daemon that is not there shows
    // before anything is sent).
    bool start(std::string &error) { return conn(0, error) != nullptr; }

    // Writes one request frame and then reads frames until the request is settled. Replies are
    // filed by token as they come, because one may arrive ahead of the send's result or belong to
    // an earlier request that was not waited for. The error text should be empty on entry: an
    // empty text after a failed read is how a timeout is recognised.
    bool send(uint32_t client, const Message &req, bool recorded, Outcome &out, std::string &error) override {
        Conn *c = conn(client, error);
        if (c == nullptr) return false;
        emud::Header h;
        h.kind = emud::Kind::request;
        h.node = req.node;
        h.sap = req.sap;
        h.opcode = req.opcode;
        h.segment = req.segment;
        const bool await = req.token != 0;
        // Tokens are numbered per connection from 1, independent of the recorded ones. Zero stands
        // for no reply wanted, so when the counter wraps from 0xffffffff to 0 it is stepped once
        // more, to 1.
        if (await) h.token = ++c->tokens == 0 ? ++c->tokens : c->tokens;
        const std::span<const uint8_t> pieces[] = {req.payload};
        // With an empty payload the span covers no pieces, so the frame is the header alone.
        if (!emud::write_frame(c->fd, h, std::span(pieces, req.payload.empty() ? 0 : 1))) {
            error = "writing to the daemon: " + std::string(std::strerror(errno));
            return false;
        }
        out = Outcome{};
        const auto deadline = Clock::now() + kReplyWait;
        // The send's result comes first; the reply, when there is one, next
        // (or later, when the linecard is late).
        bool result = false;
        emud::Frame f;
        // The result is waited for in every case. The reply is waited for as well only when one
        // was asked for, the recording has one and the send was accepted. Without the recorded
        // test, each request that was unanswered in the recording would cost the full wait.
        while (!result || (await && recorded && out.refused == 0 && !c->replies.count(h.token))) {
            if (!read_frame(*c, f, deadline, error)) {
                // The request was accepted but its reply did not come before the deadline. That is
                // an outcome for run to report as a difference, whereas a missing result, below,
                // means the daemon is lost.
                if (error.empty() && result) break;  // no reply in time
                if (error.empty()) error = "no answer from the daemon within " + std::to_string(kReplyWait.count()) + " s";
                return false;
            }
            if (f.header.kind == emud::Kind::reply) {
                c->replies[f.header.token] =
                    Reply{(f.header.flags & emud::kFlagNoPayload) == 0, std::move(f.payload)};
            } else if (f.header.kind == emud::Kind::send_result && f.header.token == h.token && !result) {
                result = true;
                emud::ByteReader r(f.payload);
                const uint32_t err = r.u32();
                // A result too short to hold the error number counts as a refusal with EIO, not as
                // an accepted send.
                out.refused = r.ok() ? static_cast<int>(err) : EIO;
            } else if (f.header.kind == emud::Kind::refusal) {
                error = "the daemon refused the connection";
                return false;
            }
        }
        if (await) {
            // Looked up even when the reply was not waited for, as it may have come before the
            // result. Taking it out of the map leaves there just the replies nobody has claimed.
            if (const auto it = c->replies.find(h.token); it != c->replies.end()) {
                out.reply = std::move(it->second);
                c->replies.erase(it);
            }
        }
        return true;
    }

private:
    // One deadline covers both the send's result and the reply, counted from the moment the
    // request was written.
    static constexpr std::chrono::seconds kReplyWait{10};

    struct Conn {
        int fd = -1;
        emud::FrameReader reader{emud::kDaemonKinds, emud::kKnownFlags};
        emud::PieceJoiner pieces;
        uint32_t tokens = 0;
        std::map<uint32_t, Reply> replies;  // replies not yet taken, by token
    };

    // Returns the client's connection, opening it at first use, or null with the error set. A
    // connection enters the map after its peer and hello have been checked, so whatever is found
    // in the map is ready for requests. The pointer stays valid as long as the Daemon, since
    // entries are not removed.
    Conn *conn(uint32_t client, std::string &error) {
        if (const auto it = conns_.find(client); it != conns_.end()) return it->second.get();
        auto c = std::make_unique<Conn>();
        c->fd = emud::connect_unix(path_);
        if (c->fd < 0) {
            // The text has to be made from errno straight after the failed call, before another
            // call can change it.
            error = path_ + ": " + std::strerror(errno);
            return nullptr;
        }
        // The daemon is trusted only when it runs as this user (or root).
        ucred cred{};
        socklen_t len = sizeof cred;
        // The kernel supplies these credentials for a local socket, so the check does not rest on
        // anything the other side says. It comes before the hello is read.
        if (getsockopt(c->fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            (cred.uid != geteuid() && cred.uid != 0)) {
            error = path_ + ": served by another user (uid " + std::to_string(cred.uid) + ")";
            close(c->fd);
            return nullptr;
        }
        emud::Hello hello;
        bool refused = false;
        // Read through the connection's own frame reader, the same one read_frame goes on with, so
        // the stream has one buffer from its first byte.
        const int err = emud::read_hello(c->fd, c->reader, hello, Clock::now() + emud::kHelloWait, &refused);
        if (err != 0) {
            error = path_ + ": " + (refused ? "the daemon refused the connection: " : "no hello from the daemon: ") +
                    std::strerror(err);
            close(c->fd);
            return nullptr;
        }
        emud::widen_send_buffer(c->fd);
        return conns_.emplace(client, std::move(c)).first->second.get();
    }

    // The next frame; false at the deadline (error empty) or on a failure.
    static bool read_frame(Conn &c, emud::Frame &f, Clock::time_point deadline, std::string &error) {
        for (;;) {
            switch (c.reader.next(f)) {
            case emud::FrameReader::Result::frame:
                // A large reply comes in pieces, joined here.
                switch (c.pieces.add(f)) {
                case emud::PieceJoiner::Result::whole: return true;
                case emud::PieceJoiner::Result::partial: continue;
                case emud::PieceJoiner::Result::error:
                    error = std::string("the daemon's frames: ") + c.pieces.error();
                    return false;
                }
                break;
            case emud::FrameReader::Result::error: error = std::string("the daemon's frames: ") + c.reader.error(); return false;
            case emud::FrameReader::Result::need_more: break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The time left is in whole milliseconds, so a remainder under one counts as the
            // deadline. Returning here also keeps a negative value from poll, which would wait
            // without end.
            if (left <= 0) return false;
            pollfd p{c.fd, POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>(left));
            // An interrupted wait starts over, and the time left is worked out anew, so signals do
            // not extend the deadline.
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return false;
            auto room = c.reader.space(256 * 1024);
            const ssize_t got = recv(c.fd, room.data(), room.size(), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                error = got == 0 ? "the daemon closed the connection" : std::strerror(errno);
                return false;
            }
            // Just the bytes received are handed to the reader; the rest of the room it lent was
            // not filled.
            c.reader.commit(static_cast<size_t>(got));
        }
    }

    std::string path_;
    std::map<uint32_t, std::unique_ptr<Conn>> conns_;
};

// ------------------------------------------------------- the replay's capture

class Writer {
public:
    // Closes the file on the early returns of run too, for instance when the daemon is lost
    // halfway, so that what was written up to then is kept.
    ~Writer() { close(); }
    bool open(const std::string &path, std::string &error) {
        // A pcap handle with no device behind it, needed because libpcap takes the link type and
        // snap length of a file from such a handle.
        pcap_ = pcap_open_dead(swplat::kCaptureLinkType, static_cast<int>(swplat::kCaptureSnapLen));
        if (pcap_ == nullptr) {
            error = "cannot open a pcap writer";
            return false;
        }
        dumper_ = pcap_dump_open(pcap_, path.c_str());
        if (dumper_ == nullptr) {
            // The message belongs to the pcap handle, so that handle stays open here and is
            // released by close.
            error = pcap_geterr(pcap_);
            return false;
        }
        return true;
    }
    // Builds the pseudo-header at the places read_capture reads, then appends the payload. A reply
    // takes its node, SAP and opcode from the request it answers, since Reply carries none of
    // them.
    void write(bool reply, uint16_t flags, const Message &req, uint32_t token, std::span<const uint8_t> payload) {
        // Without an output file this does nothing, so run can call it for each message
        // unconditionally.
        if (dumper_ == nullptr) return;
        buf_.assign(fmt::kHeaderLen, 0);
        buf_[fmt::kVersionAt] = fmt::kVersion;
        buf_[fmt::kDirectionAt] = reply ? 1 : 0;
        put(fmt::kFlagsAt, flags, 2);
        put(fmt::kNodeAt, req.node, 4);
        put(fmt::kSapAt, req.sap, 4);
        put(fmt::kOpcodeAt, req.opcode, 4);
        put(fmt::kTokenAt, token, 4);
        put(fmt::kSegmentAt, reply ? 0 : req.segment, 4);
        buf_.insert(buf_.end(), payload.begin(), payload.end());
        pcap_pkthdr h{};
        // The time of the replay, not the recorded one.
        gettimeofday(&h.ts, nullptr);
        h.len = static_cast<bpf_u_int32>(buf_.size());
        // The length field keeps the full size while the kept size stops at the snap length, which
        // is how a reader can tell that a record was cut.
        h.caplen = h.len < swplat::kCaptureSnapLen ? h.len : swplat::kCaptureSnapLen;
        pcap_dump(reinterpret_cast<u_char *>(dumper_), &h, buf_.data());
    }
    void close() {
        // The dumper goes first, as it flushes the file and was opened on the pcap handle. Both
        // pointers are then cleared, because run closes the writer itself and the destructor does
        // so again.
        if (dumper_ != nullptr) pcap_dump_close(dumper_);
        if (pcap_ != nullptr) pcap_close(pcap_);
        dumper_ = nullptr;
        pcap_ = nullptr;
    }

private:
    void put(size_t at, uint32_t v, size_t n) {
        // Most significant byte first, the counterpart of be32: 0x0102 in two bytes is written as
        // 01 02. The buffer must already reach past the field.
        for (size_t i = 0; i < n; ++i) buf_[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
    pcap_t *pcap_ = nullptr;
    pcap_dumper_t *dumper_ = nullptr;
    std::vector<uint8_t> buf_;
};

// ------------------------------------------------------------ comparing

// One reply that differs: the first field that does, as msgdump decodes it.
struct Difference {
    std::string field, recorded, replayed;
    // Does not count the difference named in field.
    size_t more = 0;  // further decoded lines that differ
};

// A newline at the end adds no empty line, while blank lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A decoded line as (field, value): "  reply_word0     2 (0x2)" reads as
// ("reply_word0", "2 (0x2)").
std::pair<std::string, std::string> field_of(const std::string &line) {
    size_t a = line.find_first_not_of(' ');
    if (a == std::string::npos) return {"", ""};
    const size_t sep = line.find("  ", a);
    const size_t colon = line.find(": ", a);
    // The name ends at two spaces or at a colon and a space, whichever comes first; with neither,
    // the minimum is npos and the whole line is the value. In "  mode: 3" the indent is skipped,
    // the colon ends the name, and the rest is "3".
    size_t name_end = std::min(sep, colon);
    if (name_end == std::string::npos) return {"", line.substr(a)};
    std::string value = line.substr(name_end + (name_end == colon ? 2 : 0));
    value.erase(0, value.find_first_not_of(' '));
    return {line.substr(a, name_end - a), value};
}

// Decodes a reply's bytes with the opcode and node of its request, so the recorded and the
// replayed reply are read in the same way. The text is returned, and the full result, with the
// status compare needs, is left in res.
std::string decoded(const Message &req, std::span<const uint8_t> bytes, bool has_payload, acl::decoder::Result *res) {
    acl::decoder::Options o;
    o.status_name = emu::status_name;
    acl::decoder::Message m;
    m.opcode = req.opcode;
    m.direction = acl::decoder::Direction::reply;
    m.bytes = bytes;
    m.has_payload = has_payload;
    m.node = req.node;
    *res = acl::decoder::decode(m, o);
    return res->text;
}

std::string payload_text(bool has_payload, size_t size) {
    return has_payload ? std::to_string(size) + " bytes" : "no payload";
}

// The difference between the recorded reply and the replayed one, or none.
std::optional<Difference> compare(const Message &req, const Message &rec, const Reply &now) {
    const bool rec_payload = rec.has_payload();
    // Uses the length as carried, so a recording that was cut still shows a reply of another size.
    // Past this test the replayed reply has as many bytes as the original had.
    if (rec_payload != now.has_payload || rec.length != now.bytes.size()) {
        return Difference{"payload", payload_text(rec_payload, rec.length), payload_text(now.has_payload, now.bytes.size())};
    }
    // A cut recording is compared as far as it goes.
    const std::span<const uint8_t> kept(now.bytes.data(), rec.payload.size());
    // Equal bytes settle it without decoding. From here on at least one kept byte differs, and the
    // rest of the function looks for the best way to name it.
    if (std::equal(rec.payload.begin(), rec.payload.end(), kept.begin())) return std::nullopt;
    acl::decoder::Result a, b;
    const auto la = lines_of(decoded(req, rec.payload, rec_payload, &a));
    // Decodes the replayed bytes as far as the recording goes, so that a cut recording does not
    // add differences of its own.
    const auto lb = lines_of(decoded(req, kept, now.has_payload, &b));
    std::optional<Difference> d;
    size_t differing = 0;
    // A differing status takes precedence over the lines, since it says most about what went
    // otherwise.
    if (a.status != b.status) {
        d = Difference{"status", a.status ? acl::decoder::status_text(*a.status, emu::status_name) : "none",
                       b.status ? acl::decoder::status_text(*b.status, emu::status_name) : "none"};
    }
    // Lines are matched by position, not by name. When one side has an extra line, those after it
    // may all count as differing, and the field then shows both names, as in "x / y".
    for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const std::string x = i < la.size() ? la[i] : "", y = i < lb.size() ? lb[i] : "";
        if (x == y) continue;
        const auto fx = field_of(x), fy = field_of(y);
        // The status and its meaning are the status difference.
        if (fx.first == "status" || fx.first == "status means") continue;
        ++differing;
        if (!d) d = Difference{fx.first == fy.first ? fx.first : fx.first + " / " + fy.first, fx.second, fy.second};
    }
    if (!d) {
        // Bytes the decoder does not show.
        size_t at = 0;
        while (rec.payload[at] == kept[at]) ++at;
        char r[8], n[8];
        std::snprintf(r, sizeof r, "0x%02x", rec.payload[at]);
        std::snprintf(n, sizeof n, "0x%02x", kept[at]);
        d = Difference{"byte " + std::to_string(at), r, n};
    } else {
        // The loop skips status lines, so with a status difference all the counted lines are
        // further ones. Otherwise the first counted line is the one reported: three differing
        // lines give a field and "more" of 2.
        d->more = d->field == "status" ? differing : differing - 1;
    }
    return d;
}

using clidoc::json_string;

std::string hex32(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%" PRIx32, v);
    return buf;
}

std::string request_label(const Message &req) {
    // A request the decoder has no name for is shown by its opcode number.
    const char *name = acl::decoder::request_name(req.opcode);
    return name != nullptr ? name : "opcode " + std::to_string(req.opcode);
}

struct Totals {
    // Every request sent with a token ends up in equal, different or unanswered; those without a
    // token are counted in sent alone. Requests refused in the recording are not part of sent.
    size_t sent = 0, equal = 0, different = 0, unanswered = 0, refused_recorded = 0;
};

std::string plural(size_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ------------------------------------------------------------------ run

int run(const Args &a) {
    // The chassis first: a chassis file that does not read is the caller's.
    std::unique_ptr<Chassis> chassis;
    if (a.socket.empty()) {
        std::string error;
        std::optional<emud::Chassis> c =
            a.chassis.empty() ? emud::read_chassis_text(kSampleChassis, "the sample chassis", &error)
                              : emud::read_chassis_file(a.chassis, &error);
        if (!c) {
            std::fprintf(stderr, "%s: %s\n", replay_doc::kName, error.c_str());
            return kUsage;
        }
        chassis = std::make_unique<InProcess>(*c);
    }

    capture_file::Reader reader;
    std::vector<Message> msgs;
    std::string why;
    if (!read_capture(reader, a.capture, msgs, why)) {
        std::fprintf(stderr, "%s: %s: %s\n", replay_doc::kName, a.capture.c_str(), why.c_str());
        return kBadCapture;
    }
    // A plain pcap records no client numbers, so the filter would match nothing and the replay
    // would end as if all were equal.
    if (a.client && !reader.pcapng()) {
        std::fprintf(stderr, "%s: %s: --client: the capture is not a daemon's (it names no clients)\n",
                     replay_doc::kName, a.capture.c_str());
        return kUsage;
    }

    // Each request with its recorded reply, by client and token.
    std::vector<std::optional<size_t>> reply_of(msgs.size());
    {
        std::map<std::pair<uint32_t, uint32_t>, size_t> waiting;
        for (size_t i = 0; i < msgs.size(); ++i) {
            const Message &m = msgs[i];
            if (m.token == 0) continue;
            const std::pair<uint32_t, uint32_t> key{m.client.value_or(0), m.token};
            if (!m.reply) {
                // A request that reuses a token still waiting takes its place, and the earlier one
                // stays unanswered. Once a reply is matched its entry is erased, so request 5,
                // reply 5, request 5, reply 5 from one client makes two pairs.
                waiting[key] = i;
            } else if (const auto it = waiting.find(key); it != waiting.end()) {
                reply_of[it->second] = i;
                waiting.erase(it);
            }
        }
    }

    // The daemon is contacted after the capture has been read and paired, so a damaged capture is
    // reported without touching a running chassis.
    if (!a.socket.empty()) {
        auto d = std::make_unique<Daemon>(a.socket);
        std::string error;
        if (!d->start(error)) {
            std::fprintf(stderr, "%s: %s\n", replay_doc::kName, error.c_str());
            return kNoChassis;
        }
        chassis = std::move(d);
    }
    Writer writer;
    if (!a.out.empty()) {
        std::string error;
        // Opened last, because opening truncates the file: the earlier errors leave an existing
        // one as it was.
        if (!writer.open(a.out, error)) {
            std::fprintf(stderr, "%s: %s: %s\n", replay_doc::kName, a.out.c_str(), error.c_str());
            return kUsage;
        }
    }

    Totals t;
    size_t number = 0;
    std::optional<uint64_t> first_us;
    const auto start = Clock::now();
    // Tokens in the written capture are numbered anew across all clients. The file names no
    // clients, so two of them that used the same token could not be told apart by their recorded
    // numbers.
    uint32_t out_token = 0;
    for (size_t i = 0; i < msgs.size(); ++i) {
        const Message &req = msgs[i];
        if (req.reply) continue;
        // A message without a client number does not match any number asked for, 0 included.
        if (a.client && req.client != a.client) continue;
        ++number;
        // Set by the first selected request even when that one is not sent, as it is the zero
        // point of the recorded timing.
        if (!first_us) first_us = req.time_us;
        // The chassis did not take this request when it was recorded, so there is no reply to
        // expect, and it is counted but not sent.
        if (req.refused()) {
            ++t.refused_recorded;
        } else {
            // The comparison also keeps the unsigned subtraction from wrapping when a record is
            // stamped earlier than the first; such a request goes out at once.
            if (a.timing == Timing::recorded && req.time_us > *first_us) {
                // Each moment is reckoned from the common start and not from the previous request,
                // so time spent waiting for replies does not add up. A request that is already
                // late is sent immediately.
                std::this_thread::sleep_until(start + std::chrono::microseconds(req.time_us - *first_us));
            }
            Outcome got;
            std::string error;
            if (!chassis->send(req.client.value_or(0), req, reply_of[i].has_value(), got, error)) {
                // Pushes out the differences printed so far before the error, so that the two
                // streams keep their order when they go to the same place.
                std::fflush(stdout);
                std::fprintf(stderr, "%s: request %zu (record %zu): %s\n", replay_doc::kName, number, req.record,
                             error.c_str());
                return kNoChassis;
            }
            ++t.sent;
            const uint32_t token = req.token != 0 ? ++out_token : 0;
            // Written after the send, because whether the request was refused is known by then and
            // goes into its flags.
            writer.write(false, got.refused != 0 ? fmt::kFlagRefused : 0, req, token, req.payload);
            if (got.reply) {
                writer.write(true, got.reply->has_payload ? 0 : fmt::kFlagNoPayload, req, token, got.reply->bytes);
            }
            std::optional<Difference> d;
            // Comparison rests on the recording having a reply. A new refusal and a missing reply
            // are differences of their own, with the fields "send" and "reply".
            if (reply_of[i]) {
                const Message &rec = msgs[*reply_of[i]];
                if (got.refused != 0) {
                    d = Difference{"send", "accepted", "refused (service error " + std::to_string(got.refused) + ")"};
                } else if (!got.reply) {
                    d = Difference{"reply", payload_text(rec.has_payload(), rec.length), "none"};
                } else {
                    d = compare(req, rec, *got.reply);
                }
                if (d) {
                    ++t.different;
                    const std::string where = request_label(req) + " to node " + hex32(req.node) + " SAP " +
                                              std::to_string(req.sap);
                    if (a.json) {
                        // One object to a line, so the output can be read as it comes. The strings
                        // are inserted without quotes in the format, as json_string supplies them.
                        std::printf("{\"difference\": {\"request\": %zu, \"record\": %zu, \"reply_record\": %zu, "
                                    "\"client\": %s, \"opcode\": %" PRIu32 ", \"name\": %s, \"node\": %" PRIu32
                                    ", \"sap\": %" PRIu32 ", \"field\": %s, \"recorded\": %s, \"replayed\": %s, "
                                    "\"more\": %zu}}\n",
                                    number, req.record, rec.record,
                                    req.client ? std::to_string(*req.client).c_str() : "null", req.opcode,
                                    json_string(request_label(req)).c_str(), req.node, req.sap,
                                    json_string(d->field).c_str(), json_string(d->recorded).c_str(),
                                    json_string(d->replayed).c_str(), d->more);
                    } else {
                        std::printf("request %zu (record %zu%s, %s): %s: recorded %s, replayed %s", number,
                                    req.record, req.client ? (", client " + std::to_string(*req.client)).c_str() : "",
                                    where.c_str(), d->field.c_str(), d->recorded.c_str(), d->replayed.c_str());
                        if (d->more != 0) std::printf(" (and %s)", plural(d->more, "more line differs", "more lines differ").c_str());
                        std::printf("\n");
                    }
                } else {
                    ++t.equal;
                }
            } else if (req.token != 0) {
                // Counted by what the recording holds, whatever the chassis answered now, and it
                // does not affect the exit status.
                ++t.unanswered;
            }
            // Leaves the loop, not the function: the written capture is closed and the summary
            // printed as after a full run.
            if (d && a.stop_at_first) break;
        }
        // Tested after refused requests as well. With "--until 3" and the second request refused
        // in the recording, two are sent.
        if (a.until && number >= *a.until) break;
    }
    // Closed before the summary, so the file is complete by the time the totals appear.
    writer.close();

    if (a.json) {
        std::printf("{\"summary\": {\"requests\": %zu, \"sent\": %zu, \"equal\": %zu, \"different\": %zu, "
                    "\"never_answered\": %zu, \"refused_in_recording\": %zu, \"all_equal\": %s}}\n",
                    number, t.sent, t.equal, t.different, t.unanswered, t.refused_recorded,
                    t.different == 0 ? "true" : "false");
    } else {
        std::printf("%s sent, %s equal, %s different, %s never answered in the recording", plural(t.sent, "request", "requests").c_str(),
                    plural(t.equal, "reply", "replies").c_str(), plural(t.different, "reply", "replies").c_str(),
                    plural(t.unanswered, "request", "requests").c_str());
        if (t.refused_recorded != 0) {
            std::printf(", %s refused in the recording (not sent)", plural(t.refused_recorded, "request", "requests").c_str());
        }
        std::printf("\n");
        if (t.different == 0) {
            std::printf("all replies equal\n");
        } else {
            std::printf("%s different\n", plural(t.different, "reply", "replies").c_str());
        }
    }
    std::fflush(stdout);
    // The status depends on differing replies alone, so a replay in which nothing could be
    // compared also ends with 0.
    return t.different == 0 ? kEqual : kDiffer;
}

}  // namespace

int main(int argc, char **argv) {
    Args a;
    if (const auto rc = parse_args(argc, argv, a)) return *rc;
    return run(a);
}
