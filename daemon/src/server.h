// The chassis daemon: the software platform and the linecard service
// emulator hosted for clients on a Unix-domain socket.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <span>
#include <string>
#include <vector>

#include "emud/chassis.h"

namespace emud {

struct ServerOptions {
    std::string socket_path;
    bool default_socket = false;  // the default path: its private folder may be created
    std::string capture_path;     // empty: no capture
    std::vector<uid_t> allowed_uids;
    Chassis chassis;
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
