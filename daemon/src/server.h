// The chassis daemon: the software platform and the linecard service
// emulator hosted for clients on a Unix-domain socket.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "acl_tcam/emu.h"
#include "emud/chassis.h"

namespace emud {

// The daemon's bounds unless told otherwise.
inline constexpr size_t kDefaultMaxClients = 4096;
inline constexpr size_t kDefaultReadBudget = size_t{256} << 20;
inline constexpr size_t kDefaultReplyQueue = size_t{64} << 20;

struct ServerOptions {
    std::string socket_path;
    bool default_socket = false;  // the default path: its private folder may be created
    std::string capture_path;     // empty: no capture
    std::vector<uid_t> allowed_uids;
    Chassis chassis;
    // Clients connected at once; more are refused (a refusal frame, EUSERS).
    size_t max_clients = kDefaultMaxClients;
    // Bytes all clients' read buffers may hold together (each holds one
    // frame at most); a client whose frame does not fit loses its connection.
    size_t read_budget = kDefaultReadBudget;
    // Bytes of replies a client has not read, beyond the frame being
    // written; a client past it loses its connection.
    size_t reply_queue = kDefaultReplyQueue;
    // The emulator's request log and its bounds on partial segmented requests.
    size_t request_log = emu::kDefaultRequestLog;
    size_t partial_bytes = emu::kDefaultPartialBytes;
    std::chrono::milliseconds partial_age = emu::kDefaultPartialAge;
};

// Whether a peer running as user `peer` may use a daemon running as `self`:
// its own user, or a user it was told to allow.
bool peer_allowed(uid_t peer, uid_t self, std::span<const uid_t> allowed);

// SIGTERM and SIGINT, the signals that stop the daemon.
sigset_t stop_signals();

// Serves until one of stop_signals() (which the caller has blocked in every
// thread): 0 after a clean stop, 1 when the daemon cannot start.
int run_server(const ServerOptions &options);

}  // namespace emud
