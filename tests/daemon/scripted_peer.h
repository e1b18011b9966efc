// A scripted peer in place of the daemon, for tests of the socket platform:
// it listens on a Unix-domain socket in the test's temporary folder, takes
// one connection and runs a script on it (saying hello, reading the client's
// frames and answering them as the test wants).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string>
#include <thread>

#include "acl_tcam/sockplat.h"
#include "emud/chassis.h"
#include "emud/control.h"
#include "emud/frame.h"

namespace scripted_peer {

using emud::Bytes;

class ScriptedPeer {
public:
    // script(fd) runs once a client has connected.
    template <class Script>
    ScriptedPeer(const std::string &path, Script script) {
        listen_fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ok_ = path.size() < sizeof addr.sun_path;
        if (ok_) std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ok_ = ok_ && bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              listen(listen_fd_, 1) == 0;
        thread_ = std::thread([this, script] {
            const int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) return;
            script(fd);
            close(fd);
        });
    }
    ~ScriptedPeer() {
        shutdown(listen_fd_, SHUT_RDWR);
        thread_.join();
        close(listen_fd_);
    }
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;
    bool ok() const { return ok_; }

private:
    int listen_fd_ = -1;
    bool ok_ = false;
    std::thread thread_;
};

// The hello of a chassis with one interface on `node`.
inline Bytes hello_frame(uint32_t node) {
    emud::Hello hello;
    hello.client = 9;
    hello.chassis.interfaces.push_back({});
    hello.chassis.interfaces.back().if_index = 0x01000000;
    hello.chassis.interfaces.back().node = node;
    Bytes frame;
    emud::Header h;
    h.kind = emud::Kind::hello;
    emud::append_frame(frame, h, emud::encode_hello(hello));
    return frame;
}

// The next whole frame the client writes; false when it went away first.
inline bool read_frame(int fd, emud::FrameReader &r, emud::Frame &f) {
    char buf[4096];
    ssize_t n;
    while (r.next(f) != emud::FrameReader::Result::frame) {
        if ((n = recv(fd, buf, sizeof buf, 0)) <= 0) return false;
        r.append(std::span<const uint8_t>(reinterpret_cast<uint8_t *>(buf), static_cast<size_t>(n)));
    }
    return true;
}

// An answer to a request: its header with another kind (and token), and the
// payload given.
inline Bytes answer_frame(const emud::Header &request, emud::Kind kind, const Bytes &payload) {
    emud::Header h = request;
    h.kind = kind;
    h.segment = 0;
    Bytes frame;
    emud::append_frame(frame, h, payload);
    return frame;
}

inline void drain(int fd) {
    char buf[256];
    while (recv(fd, buf, sizeof buf, 0) > 0) {}
}

// A handle closed however the test ends, so that a peer draining the
// connection sees it close (declare it after the peer: closed before the
// peer is joined).
struct OpenHandle {
    explicit OpenHandle(const std::string &path) : h(sockplat_open(path.c_str())) {}
    ~OpenHandle() {
        if (h != nullptr) sockplat_close(h);
    }
    OpenHandle(const OpenHandle &) = delete;
    OpenHandle &operator=(const OpenHandle &) = delete;
    mts_handle h;
};

}  // namespace scripted_peer
