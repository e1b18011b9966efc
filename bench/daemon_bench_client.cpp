// The processes of daemon_bench other than itself and the daemon, steered
// by daemon_bench over their standard input.
//
// Clients linked against the library and the socket platform:
//   daemon_bench_client program SOCKET N   builds N zoning entries; for each
//       "run" line programs them on slot 0 region 1 and prints the call's
//       time in nanoseconds, then empties the chassis (not timed)
//   daemon_bench_client churn SOCKET REGION M   prints "ready", waits for
//       "go", runs M program and delete requests and prints "done STATUS"
//   daemon_bench_client timed-churn SOCKET REGION M   the same, timing each
//       request: prints "done STATUS COUNT" (COUNT requests returned 0) and
//       then "times" and the COUNT times in nanoseconds on one line
//
// The plain round trips that the daemon's path is measured against, with no
// library, platform or emulator on either side:
//   daemon_bench_client floor-serve SOCKET   listens on SOCKET, prints
//       "ready", and answers every frame of every connection (a thread each):
//       a request frame with a send result, and one that carries a token
//       with a reply too; a control frame with a reply alone.  A reply's
//       payload size is the SAP word of the frame it answers.  Exits when
//       its standard input ends
//   daemon_bench_client floor SOCKET SHAPES [M]   SHAPES lists requests by
//       their messages' payload sizes, "S1,S2,S3:R/S:R" (segments, then the
//       reply to the last).  One round trip per message: each segment as a
//       frame, its send result read before the next; then a header-only
//       frame answered by the reply.  Without M: for each "run" line sends
//       the first request and prints its time in nanoseconds.  With M:
//       prints "ready", waits for "go", sends M requests taking the shapes in
//       turn and prints "done 0x0"
//   daemon_bench_client exchange SOCKET SHAPES [M]   the same with the
//       daemon's own exchange: the reply follows the last segment's send
//       result unasked (one message fewer from the client, one wait fewer)
//
// A hostile client:
//   daemon_bench_client hog SOCKET LIMIT   lowers its descriptor limit to
//       LIMIT, connects until no descriptor is left, prints "holding N" and
//       stays at its limit (a connection the daemon closes is made again,
//       what the daemon sends is read and dropped) until its standard input
//       ends
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emud/control.h"
#include "emud/frame.h"
#include "acl_tcam/sockplat.h"
#include "workload.h"

namespace {

using Clock = std::chrono::steady_clock;

bool line_is(const char *want) {
    char buf[64];
    if (std::fgets(buf, sizeof buf, stdin) == nullptr) return false;
    return std::strncmp(buf, want, std::strlen(want)) == 0;
}

int64_t ns_since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

uint32_t be32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// ------------------------------------------------------------ library side

int library_client(const std::string &mode, const std::string &socket, int argc, char **argv) {
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    mts_handle h = sockplat_open(socket.c_str());
    if (h == nullptr) {
        std::fprintf(stderr, "daemon_bench_client: %s: %s\n", socket.c_str(), std::strerror(errno));
        return 3;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    int rc = 0;
    if (mode == "program") {
        const auto n = static_cast<uint32_t>(std::atoi(argv[3]));
        CodecQueue q;
        for (uint32_t i = 0; i < n; ++i) q.zone(daemon_test::kVsan, 0x0a0000 + i, 0x0b0000 + i % 64);
        emud::ControlClient cc;
        if (!cc.connect(socket) || !cc.set_capacity(0x0102, 0, 1, 65536)) return 3;
        while (line_is("run")) {
            const auto t0 = Clock::now();
            const acl_tcam_status st = acl_tcam_program_entries(h, 0, 1, daemon_test::kFcIf, daemon_test::kVsan, 0, q.get());
            const int64_t ns = ns_since(t0);
            if (st != 0 || !cc.reset() || !cc.set_capacity(0x0102, 0, 1, 65536)) {
                std::printf("failed 0x%x\n", st);
                rc = 1;
                break;
            }
            std::printf("%lld\n", static_cast<long long>(ns));
        }
    } else if (mode == "churn" && argc == 5) {
        const auto region = static_cast<uint8_t>(std::atoi(argv[3]));
        const auto m = static_cast<uint32_t>(std::atoi(argv[4]));
        std::printf("ready\n");
        if (!line_is("go")) return 1;
        const acl_tcam_status st = daemon_test::churn(h, region, m);
        std::printf("done 0x%x\n", st);
    } else if (mode == "timed-churn" && argc == 5) {
        // The requests of daemon_test::churn, one at a time.
        const auto region = static_cast<uint8_t>(std::atoi(argv[3]));
        const auto m = static_cast<uint32_t>(std::atoi(argv[4]));
        std::vector<int64_t> times;
        times.reserve(m);
        std::printf("ready\n");
        if (!line_is("go")) return 1;
        acl_tcam_status st = 0;
        for (uint32_t k = 0; k < m && st == 0; ++k) {
            CodecQueue q;
            daemon_test::churn_entry(q, region, k - k % 2, 0);
            if (k % 2 == 0) daemon_test::churn_entry(q, region, k, 1);
            const auto t0 = Clock::now();
            st = k % 2 == 0 ? acl_tcam_program_entries(h, 0, region, daemon_test::kFcIf, daemon_test::kVsan, 0, q.get())
                            : acl_tcam_delete_entries(h, 0, region, daemon_test::kFcIf, daemon_test::kVsan, 0, q.get());
            const int64_t ns = ns_since(t0);
            if (st == 0) times.push_back(ns);
        }
        std::printf("done 0x%x %zu\n", st, times.size());
        std::string line = "times";
        for (int64_t t : times) {
            line += ' ';
            line += std::to_string(t);
        }
        std::printf("%s\n", line.c_str());
    } else {
        rc = 2;
    }
    sockplat_close(h);
    return rc;
}

// ------------------------------------------------------------------ floor

// Reads whole frames off a stream socket into one buffer that is kept.
class Frames {
public:
    // The next frame (its length word first), valid until the next call;
    // empty when the connection ended or broke.
    std::span<const uint8_t> next(int fd) {
        if (used_ > 0) {
            std::memmove(buf_.data(), buf_.data() + used_, end_ - used_);
            end_ -= used_;
            used_ = 0;
        }
        for (;;) {
            if (end_ >= emud::kLengthLen) {
                const uint32_t len = be32(buf_.data());
                if (len < emud::kHeaderLen || len > emud::kHeaderLen + emud::kMaxPayload) return {};
                const size_t total = emud::kLengthLen + len;
                if (buf_.size() < total) buf_.resize(total);
                if (end_ >= total) {
                    used_ = total;
                    return std::span<const uint8_t>(buf_.data(), total);
                }
                // The rest of a frame whose length is known, in one wait.
                const ssize_t n = recv(fd, buf_.data() + end_, total - end_, MSG_WAITALL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return {};
                end_ += static_cast<size_t>(n);
                continue;
            }
            const ssize_t n = recv(fd, buf_.data() + end_, buf_.size() - end_, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {};
            end_ += static_cast<size_t>(n);
        }
    }

private:
    std::vector<uint8_t> buf_ = std::vector<uint8_t>(256 * 1024);
    size_t end_ = 0, used_ = 0;
};

emud::Bytes frame_of(emud::Kind kind, uint32_t sap, uint32_t token, uint32_t segment, size_t payload) {
    emud::Header h;
    h.kind = kind;
    h.node = 0x0102;
    h.sap = sap;
    h.opcode = ACL_TCAM_OPC_PROGRAM_ENTRIES;
    h.token = token;
    h.segment = segment;
    const emud::Bytes body(payload, 0x5a);
    emud::Bytes frame;
    emud::append_frame(frame, h, body);
    return frame;
}

void floor_connection(int fd) {
    emud::widen_send_buffer(fd);
    Frames frames;
    emud::Bytes result = frame_of(emud::Kind::send_result, 0, 0, 0, 4);
    std::fill(result.end() - 4, result.end(), uint8_t{0});
    emud::Bytes reply;
    for (;;) {
        const auto f = frames.next(fd);
        if (f.empty()) break;
        const uint32_t size = be32(f.data() + emud::kLengthLen + emud::kSapAt);
        const uint32_t token = be32(f.data() + emud::kLengthLen + emud::kTokenAt);
        const bool reply_only = f[emud::kLengthLen + emud::kKindAt] == static_cast<uint8_t>(emud::Kind::control);
        put_be32(result.data() + emud::kLengthLen + emud::kTokenAt, token);
        if (!reply_only && !emud::write_all(fd, result)) break;
        if (token == 0) continue;
        if (reply.size() != emud::kLengthLen + emud::kHeaderLen + size) {
            reply = frame_of(emud::Kind::reply, 0, token, 0, size);
        }
        put_be32(reply.data() + emud::kLengthLen + emud::kTokenAt, token);
        if (!emud::write_all(fd, reply)) break;
    }
    close(fd);
}

int floor_serve(const std::string &socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket.size() >= sizeof addr.sun_path) return 2;
    std::memcpy(addr.sun_path, socket.data(), socket.size());
    const int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0 || bind(lfd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || listen(lfd, 64) != 0) {
        std::fprintf(stderr, "daemon_bench_client: %s: %s\n", socket.c_str(), std::strerror(errno));
        return 3;
    }
    // Gone with standard input: the server ends with the run that started it.
    std::thread([] {
        char c;
        while (read(0, &c, 1) > 0) {
        }
        _exit(0);
    }).detach();
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("ready\n");
    for (;;) {
        const int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            std::fprintf(stderr, "daemon_bench_client: accept: %s\n", std::strerror(errno));
            return 1;
        }
        std::thread(floor_connection, fd).detach();
    }
}

struct Shape {
    std::vector<emud::Bytes> segments;  // whole frames
    emud::Bytes ask;  // for a round trip per message: the frame the reply answers
};

// "S1,S2:R/S:R" into frames.  In an exchange a request's last segment
// carries a token and, in its SAP word, the size of the reply the server is
// to send; with a round trip per message, the segments carry no token and a
// header-only control frame asks for the reply.
std::vector<Shape> parse_shapes(const std::string &shapes_text, bool per_message) {
    std::vector<Shape> shapes;
    size_t at = 0;
    uint32_t token = 1;
    while (at < shapes_text.size()) {
        const size_t end = std::min(shapes_text.find('/', at), shapes_text.size());
        const std::string one = shapes_text.substr(at, end - at);
        const size_t colon = one.find(':');
        if (colon == std::string::npos) return {};
        const auto reply = static_cast<uint32_t>(std::strtoul(one.c_str() + colon + 1, nullptr, 10));
        std::vector<size_t> sizes;
        for (size_t p = 0; p < colon;) {
            const size_t comma = std::min(one.find(',', p), colon);
            sizes.push_back(std::strtoul(one.substr(p, comma - p).c_str(), nullptr, 10));
            p = comma + 1;
        }
        Shape s;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const bool last = i + 1 == sizes.size() && !per_message;
            s.segments.push_back(frame_of(emud::Kind::request, last ? reply : 0, last ? token : 0,
                                          sizes.size() > 1 ? (last ? 2u : 1u) : 0u, sizes[i]));
        }
        if (per_message) s.ask = frame_of(emud::Kind::control, reply, token, 0, 0);
        ++token;
        shapes.push_back(std::move(s));
        at = end + 1;
    }
    return shapes;
}

// One request: each segment and its send result, then the reply (asked
// for with a round trip per message).
bool floor_request(int fd, Frames &frames, const Shape &s) {
    for (const emud::Bytes &seg : s.segments) {
        if (!emud::write_all(fd, seg) || frames.next(fd).empty()) return false;
    }
    if (!s.ask.empty() && !emud::write_all(fd, s.ask)) return false;
    return !frames.next(fd).empty();
}

int floor_client(const std::string &socket, const std::string &shapes_text, bool per_message, int argc, char **argv) {
    const std::vector<Shape> shapes = parse_shapes(shapes_text, per_message);
    if (shapes.empty()) return 2;
    const int fd = emud::connect_unix(socket);
    if (fd < 0) {
        std::fprintf(stderr, "daemon_bench_client: %s: %s\n", socket.c_str(), std::strerror(errno));
        return 3;
    }
    emud::widen_send_buffer(fd);
    Frames frames;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 4) {
        while (line_is("run")) {
            const auto t0 = Clock::now();
            const bool ok = floor_request(fd, frames, shapes[0]);
            const int64_t ns = ns_since(t0);
            if (!ok) {
                std::printf("failed\n");
                return 1;
            }
            std::printf("%lld\n", static_cast<long long>(ns));
        }
    } else {
        const auto m = static_cast<uint32_t>(std::atoi(argv[4]));
        std::printf("ready\n");
        if (!line_is("go")) return 1;
        bool ok = true;
        for (uint32_t k = 0; k < m && ok; ++k) ok = floor_request(fd, frames, shapes[k % shapes.size()]);
        std::printf(ok ? "done 0x0\n" : "failed\n");
    }
    close(fd);
    return 0;
}

// ------------------------------------------------------------------- hog

int nonblocking_connect(const std::string &path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int hog(const std::string &socket, rlim_t limit) {
    rlimit rl{};
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = std::min(limit, rl.rlim_max);
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return 3;
    std::vector<int> conns;
    // Connects until the descriptors run out (EMFILE); a full backlog
    // (EAGAIN) is waited out, for at most 20 s in all.
    auto fill = [&](Clock::time_point deadline) {
        for (;;) {
            const int fd = nonblocking_connect(socket);
            if (fd >= 0) {
                conns.push_back(fd);
                continue;
            }
            if (errno != EAGAIN || Clock::now() > deadline) return errno;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const int why = fill(Clock::now() + std::chrono::seconds(20));
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("holding %zu (%s)\n", conns.size(), std::strerror(why));
    std::vector<uint8_t> sink(64 * 1024);
    for (;;) {
        std::vector<pollfd> fds{{0, POLLIN, 0}};
        for (int fd : conns) fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 20) < 0 && errno != EINTR) return 1;
        if (fds[0].revents != 0) {
            if (read(0, sink.data(), sink.size()) <= 0) break;
        }
        bool lost = false;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = recv(fds[i].fd, sink.data(), sink.size(), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                close(fds[i].fd);
                conns[i - 1] = -1;
                lost = true;
            }
        }
        if (lost) {
            std::erase(conns, -1);
            fill(Clock::now() + std::chrono::milliseconds(5));
        }
    }
    for (int fd : conns) close(fd);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1], socket = argv[2];
    if (mode == "floor-serve") return floor_serve(socket);
    if ((mode == "floor" || mode == "exchange") && argc >= 4) return floor_client(socket, argv[3], mode == "floor", argc, argv);
    if (mode == "hog" && argc == 4) return hog(socket, static_cast<rlim_t>(std::atoi(argv[3])));
    if (argc < 4) return 2;
    return library_client(mode, socket, argc, argv);
}
