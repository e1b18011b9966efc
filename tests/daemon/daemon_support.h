// Starting and stopping acl-tcam-emud for a test: a temporary folder for its
// socket, log and capture, the daemon a child process stopped by its pid.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "emud/control.h"

extern char **environ;

namespace daemon_test {

inline std::string make_temp_dir() {
    char tmpl[] = "/tmp/acl-emud-test-XXXXXX";
    const char *d = mkdtemp(tmpl);
    return d != nullptr ? d : "";
}

inline void remove_tree(const std::string &dir) {
    if (dir.empty()) return;
    const std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror(cmd.c_str());
}

// The names these suites have used for bytes.h's read_file and ToolRun.
inline constexpr auto &read_text = read_file;
using Run = ToolRun;

// Runs a program with the arguments given, standard output and error to the
// files named (empty: inherited).  The child's pid, or -1.
inline pid_t spawn(const std::vector<std::string> &argv, const std::string &out = "", const std::string &err = "") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!out.empty()) posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!err.empty()) posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The exit status of a child (128 + signal when a signal ended it).
inline int wait_exit(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return WEXITSTATUS(st);
}

// Runs a program to its end: exit status, standard output and error.
inline Run run(const std::string &dir, const std::vector<std::string> &argv) {
    const std::string out = dir + "/run.out", err = dir + "/run.err";
    unlink(err.c_str());
    Run r;
    const pid_t pid = spawn(argv, out, err);
    if (pid < 0) return r;
    r.status = wait_exit(pid);
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

class Daemon {
public:
    explicit Daemon(std::string dir) : dir_(std::move(dir)) {}
    ~Daemon() {
        if (pid_ > 0) stop(SIGKILL);
    }
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    std::string socket() const { return dir_ + "/emud.sock"; }
    std::string log_path() const { return dir_ + "/emud.log"; }
    std::string capture_path() const { return dir_ + "/emud.pcapng"; }
    std::string log() const { return read_text(log_path()); }
    pid_t pid() const { return pid_; }

    // Starts the daemon on the sample chassis (or the chassis given) and waits
    // until it takes connections.
    bool start(const std::vector<std::string> &extra = {}, const std::string &chassis = ACL_SAMPLE_CHASSIS) {
        std::vector<std::string> argv = {ACL_EMUD_PATH, "--chassis", chassis, "--socket", socket()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The log goes on across restarts; this start's line comes after
        // what is there now.
        const size_t logged = read_text(log_path()).size();
        pid_ = spawn(argv, "", log_path());
        if (pid_ < 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_text(log_path()).find("serving chassis", logged) != std::string::npos) return true;
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Sends sig and waits: the daemon's exit status (128 + signal when the
    // signal ended it).
    int stop(int sig = SIGTERM) {
        if (pid_ <= 0) return -1;
        kill(pid_, sig);
        const int st = wait_exit(pid_);
        pid_ = -1;
        return st;
    }

    // A control connection.
    bool control(emud::ControlClient &cc) const { return cc.connect(socket()); }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

// A fixture with a temporary folder removed afterwards.
class TempDir {
public:
    TempDir() : path_(make_temp_dir()) {}
    ~TempDir() { remove_tree(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace daemon_test
