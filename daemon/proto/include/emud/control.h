// Control requests of the chassis daemon (kind 4 frames, the command in the
// opcode word) and their answers (kind 5: u32 status, then the answer), and
// a blocking client for them.  acl-tcam-emuctl, the tests and the demo use
// the client; the daemon uses the codecs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emud/bytes.h"
#include "emud/chassis.h"
#include "emud/frame.h"
#include "emud/pieces.h"

namespace emud {

enum class Command : uint32_t {
    show = 1,      // linecards, their faults and regions
    dump = 2,      // u32 node, u8 instance, u8 region, u32 first, u32 count (0:
                   // all from first): those of the region's records
    fault = 3,     // u32 node, u8 fault, u32 a, u32 b
    reset = 4,     // every linecard emptied, every fault cleared
    reload = 5,    // u32 node: its tables emptied, its replies in flight dropped
    capacity = 6,  // u32 node, u8 instance, u8 region, u32 capacity
    state = 7,     // u32 node: what the node keeps besides its tables
    routes = 8,    // the interop-4 local routes
    status_name = 9,  // u32 status: the linecard service's name for it ("table full")
    requests = 10,    // u32 first, u32 count (0: all from first, at most
                      // kRequestSlice): those of the emulator's request log
};

// Statuses of a control reply besides 0: error numbers.
inline constexpr uint32_t kControlBadRequest = 22;    // EINVAL: arguments do not parse
inline constexpr uint32_t kControlNoSuchNode = 19;    // ENODEV: not a linecard of the chassis
inline constexpr uint32_t kControlUnknown = 38;       // ENOSYS: no such command

enum class FaultKind : uint8_t { clear = 0, refuse = 1, silent = 2, late = 3, nth = 4 };

struct FaultRequest {
    uint32_t node = 0;
    FaultKind kind = FaultKind::clear;
    uint32_t a = 0;  // refuse: error number; late: milliseconds; nth: N
    uint32_t b = 0;  // refuse: how many sends (0 = all); nth: the status
};

struct FaultState {
    uint32_t refuse_err = 0;  // 0: sends accepted
    uint32_t refuse_count = 0;
    bool silent = false;
    uint32_t late_ms = 0;
    uint32_t nth = 0;
    uint32_t nth_status = 0;
    bool operator==(const FaultState &) const = default;
};

struct RegionState {
    uint8_t instance = 0, region = 0, kind = 0;
    uint32_t entries = 0, capacity = 0;
    bool operator==(const RegionState &) const = default;
};

struct LinecardState {
    uint32_t node = 0;
    uint8_t slot = 0;
    uint16_t card_id = 0;
    FaultState faults;
    std::vector<RegionState> regions;  // configured or holding records
    bool operator==(const LinecardState &) const = default;
};

struct ShowReply {
    std::string chassis;
    uint32_t clients = 0;  // connected now
    std::vector<LinecardState> linecards;
};

struct DumpRecord {
    bool gen6 = false;
    Bytes bytes;
};
// A region's records from index `first` on (all the request asked for that
// the region has), and how many the region holds in all.
struct DumpReply {
    uint8_t kind = 0;
    uint32_t capacity = 0;
    uint32_t total = 0;
    std::vector<DumpRecord> records;
};
struct DumpRequest {
    uint32_t node = 0;
    uint8_t instance = 0, region = 0;
    uint32_t first = 0, count = 0;  // count 0: every record from first on
};

struct NodeState {
    uint32_t inits[2] = {0, 0};
    bool has_vsan_mask = false;
    uint8_t vsan_mask[3] = {0, 0, 0};
    uint32_t vsan_mask_flags = 0;
    uint32_t handled = 0;  // requests the node took
    uint32_t last_sap = 0, last_opcode = 0, last_status = 0;
};

// The emulator's request log, oldest first: the requests it took from every
// client, each with its reply's status.
struct LoggedRequest {
    uint32_t node = 0, sap = 0, opcode = 0, status = 0;
    bool replied = false;
};
struct RequestLog {
    uint32_t total = 0;  // requests the log holds now
    std::vector<LoggedRequest> requests;
};
inline constexpr uint32_t kRequestSlice = 65536;

struct Route {
    uint32_t vsan = 0;
    uint8_t domain = 0;
    uint32_t flags = 0;
};

Bytes encode(const ShowReply &r);
std::optional<ShowReply> decode_show(std::span<const uint8_t> b);
Bytes encode(const DumpReply &r);
std::optional<DumpReply> decode_dump(std::span<const uint8_t> b);
Bytes encode(const DumpRequest &r);
std::optional<DumpRequest> decode_dump_request(std::span<const uint8_t> b);
// The records of a dump reply, one after the other as encode(DumpReply)
// writes them, appended to out (for the daemon, which writes the reply's head
// itself and the records straight from the emulator's).
void append_dump_record(Bytes &out, bool gen6, std::span<const uint8_t> bytes);
Bytes encode(const FaultRequest &r);
std::optional<FaultRequest> decode_fault(std::span<const uint8_t> b);
Bytes encode(const NodeState &s);
std::optional<NodeState> decode_state(std::span<const uint8_t> b);
Bytes encode(const RequestLog &log);
std::optional<RequestLog> decode_requests(std::span<const uint8_t> b);
Bytes encode(const std::vector<Route> &routes);
std::optional<std::vector<Route>> decode_routes(std::span<const uint8_t> b);

// How long a client waits for the daemon's hello.
inline constexpr std::chrono::milliseconds kHelloWait{10000};

// Reads the hello a connection starts with, until the deadline: 0 with
// `hello` filled (what came after it stays in `reader`), or an error number:
// a refusal's own (EACCES when it gives none that is an error number), EPROTO
// for a broken frame (reader.error() says why) or a first frame that is not
// a hello, ECONNRESET when the daemon closes first, ETIMEDOUT at the
// deadline, or the socket's.  *refused, when given, tells a refusal's
// number from the others.
int read_hello(int fd, FrameReader &reader, Hello &hello, std::chrono::steady_clock::time_point deadline,
               bool *refused = nullptr);

// A connection for control requests.  Every call blocks until the daemon
// answers; a failure leaves a reason in error().
class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient &) = delete;
    ControlClient &operator=(const ControlClient &) = delete;

    // Connects and reads the hello (waiting at most hello_wait).  False with
    // error() set when the daemon is not there, refuses the connection or
    // says no hello in time.
    bool connect(const std::string &socket_path, std::chrono::milliseconds hello_wait = kHelloWait);
    const Hello &hello() const { return hello_; }

    // One control request: the reply's status, and its answer in *answer.
    // No value when the connection failed.
    std::optional<uint32_t> call(Command c, std::span<const uint8_t> args, Bytes *answer);

    std::optional<ShowReply> show();
    // The region's records from index `first` on, at most `count` of them
    // (0: all), asked for kDumpSlice records at a time: a region changed
    // between two of the requests gives a mix of its before and after.
    std::optional<DumpReply> dump(uint32_t node, uint8_t instance, uint8_t region, uint32_t first = 0,
                                  uint32_t count = 0);
    static constexpr uint32_t kDumpSlice = 65536;
    bool fault(const FaultRequest &f);
    bool reset();
    bool reload(uint32_t node);
    bool set_capacity(uint32_t node, uint8_t instance, uint8_t region, uint32_t capacity);
    std::optional<NodeState> state(uint32_t node);
    std::optional<std::vector<Route>> routes();
    // The emulator's request log from index `first` on, at most `count`
    // requests (0: all), asked for kRequestSlice at a time: requests taken
    // between two of them shift the log under the later ones.
    std::optional<RequestLog> requests(uint32_t first = 0, uint32_t count = 0);
    // The linecard service's name of a status word; empty when it has none.
    std::optional<std::string> status_name(uint32_t status);

    const std::string &error() const { return error_; }
    // The error number of the last failure to connect or to talk (the
    // socket's or a refusal's; EPERM for a server not trusted, EPROTO for an
    // answer out of turn or broken, ENOTCONN once the connection is lost).
    int error_number() const { return errno_; }
    // The status of the daemon's refusal of the last request (its error
    // number), 0 when it did not refuse (it answered, or it could not be
    // asked).
    uint32_t refused_status() const { return refused_; }

private:
    bool simple(Command c, std::span<const uint8_t> args);
    bool read_frame(Frame &f);

    int fd_ = -1;
    Hello hello_;
    FrameReader reader_{kDaemonKinds, kKnownFlags};
    PieceJoiner pieces_;
    std::string error_;
    int errno_ = 0;
    uint32_t refused_ = 0;
};

// Whose daemon a client talks to.  A client checks the credentials of the
// socket's server (SO_PEERCRED) as soon as it has connected, before it reads
// or writes anything: the server must run as this process's effective user
// or as root, or as a user the program trusts besides (trust_server_uid;
// $ACL_TCAM_SOCKPLAT_SERVER_UIDS, user ids separated by commas).  kAnyServer,
// or "any" in the variable, turns the check off.
inline constexpr uint32_t kAnyServer = 0xffffffffu;
void trust_server_uid(uint32_t uid);
bool server_trusted(uint32_t uid);
// The check on a connected socket: 0, or EPERM for a server of a user not
// trusted (with `why` saying who serves the socket, and a line in the system
// log), or the error number of reading the credentials.
int check_server(int fd, const std::string &path, std::string *why = nullptr);

// The daemon's socket when none is given: $ACL_TCAM_EMUD_SOCKET when set,
// else acl-tcam-emud.sock in $XDG_RUNTIME_DIR when that is set, else
// /tmp/acl-tcam-UID/emud.sock.
std::string default_socket_path();
// Connects a stream socket to path: the descriptor, or -1 with errno set.
int connect_unix(const std::string &path);
// Writes all of bytes (retrying short writes and EINTR); false on failure.
bool write_all(int fd, std::span<const uint8_t> bytes);
// Writes one frame straight from its pieces (no copy into one buffer).
bool write_frame(int fd, const Header &h, std::span<const std::span<const uint8_t>> payload);
// Room for a whole segment of a request in the socket's send buffer, so that
// it crosses in one write.
void widen_send_buffer(int fd);

}  // namespace emud
