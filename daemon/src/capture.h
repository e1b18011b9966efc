// The daemon's capture of every client's traffic: a pcapng file with one
// interface per client ("client N", described with its process and user),
// so that each record names its client.  A record is the frame as read or
// written without its length word: the 24-byte pseudo-header of the
// in-process capture, then the payload, with the same link type, so the
// same readers (msgdump, the dissector) read both.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <map>
#include <span>
#include <string>

namespace emud {

class Capture {
public:
    Capture() = default;
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // Creates the file (replacing one that is there); false with *error set.
    bool open(const std::string &path, std::string *error);
    bool is_open() const { return file_ != nullptr; }
    // Declares a client; its records name it from now on.
    void add_client(uint32_t client, pid_t pid, uid_t uid);
    // The client has gone: nothing more is recorded for it, and nothing of
    // it is kept (its interface stays in the file).
    void remove_client(uint32_t client);
    // One record of the client's traffic: pseudo-header and payload.
    void record(uint32_t client, std::span<const uint8_t> header, std::span<const uint8_t> payload);
    size_t records() const;
    void close();

private:
    void put_block(uint32_t type, std::span<const uint8_t> body);

    mutable std::mutex mutex_;
    std::FILE *file_ = nullptr;
    std::map<uint32_t, uint32_t> interface_of_;  // client -> interface id
    uint32_t interfaces_ = 0;
    size_t records_ = 0;
};

}  // namespace emud
