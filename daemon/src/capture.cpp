// pcapng writer, big-endian throughout (the section header's byte-order
// magic tells readers so).
#include "capture.h"

#include <sys/time.h>

#include <cerrno>
#include <cstring>

#include "acl_tcam/capture.h"
#include "emud/bytes.h"

namespace emud {
namespace {

// Writes client traffic as pcapng blocks: open() puts the section header, add_client() an
// interface description, and record() a packet that names its interface by number. Readers number
// interfaces by their order in the file, so writing a description and taking its number happen
// under one hold of mutex_. put_block() takes no lock and needs an open file_, both of which its
// callers see to.
constexpr uint32_t kSectionHeader = 0x0a0d0d0a, kInterfaceDescription = 1, kEnhancedPacket = 6;
constexpr uint16_t kOptEnd = 0, kOptIfName = 2, kOptIfDescription = 3;

// Pads the whole buffer, not the last value, so what precedes the value must already be aligned.
void pad4(Bytes &b) {
    while (b.size() % 4 != 0) b.push_back(0);
}

void option(Bytes &b, uint16_t code, const std::string &value) {
    // The length is that of the value without padding: "client 12" is stored as 9, followed by
    // three zero bytes.
    ByteWriter(b).u16(code).u16(static_cast<uint32_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    pad4(b);
}

}  // namespace

Capture::~Capture() { close(); }

// The total covers the type and both length words, so a 16-byte body gives 28. It is repeated at
// the end so that readers can walk backwards. The body must already be a multiple of 4 long.
void Capture::put_block(uint32_t type, std::span<const uint8_t> body) {
    Bytes b;
    const auto total = static_cast<uint32_t>(12 + body.size());
    ByteWriter(b).u32(type).u32(total).bytes(body).u32(total);
    std::fwrite(b.data(), 1, b.size(), file_);
}

bool Capture::open(const std::string &path, std::string *error) {
    std::lock_guard lock(mutex_);
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        if (error != nullptr) *error = path + ": " + std::strerror(errno);
        return false;
    }
    Bytes shb;
    // Byte-order magic, version 1.0, section length unknown.
    ByteWriter(shb).u32(0x1a2b3c4d).u16(1).u16(0).u32(0xffffffff).u32(0xffffffff);
    put_block(kSectionHeader, shb);
    std::fflush(file_);
    return true;
}

void Capture::add_client(uint32_t client, pid_t pid, uid_t uid) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    Bytes idb;
    ByteWriter(idb).u16(swplat::kCaptureLinkType).u16(0).u32(swplat::kCaptureSnapLen);
    option(idb, kOptIfName, "client " + std::to_string(client));
    option(idb, kOptIfDescription,
           "pid " + std::to_string(pid) + ", uid " + std::to_string(uid));
    ByteWriter(idb).u16(kOptEnd).u16(0);
    put_block(kInterfaceDescription, idb);
    std::fflush(file_);
    // Numbers are not reused: a client added again after its removal gets a new interface.
    interface_of_[client] = interfaces_++;
}

void Capture::remove_client(uint32_t client) {
    std::lock_guard lock(mutex_);
    interface_of_.erase(client);
}

void Capture::record(uint32_t client, std::span<const uint8_t> header, std::span<const uint8_t> payload) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    const auto it = interface_of_.find(client);
    if (it == interface_of_.end()) return;
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Microseconds are what pcapng readers assume when an interface states no resolution; the
    // value is written as two 32-bit halves, high first.
    const uint64_t us = static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
    const size_t len = header.size() + payload.size();
    const size_t cap = len < swplat::kCaptureSnapLen ? len : swplat::kCaptureSnapLen;
    Bytes epb;
    epb.reserve(20 + cap + 4);
    ByteWriter(epb).u32(it->second).u32(static_cast<uint32_t>(us >> 32)).u32(static_cast<uint32_t>(us));
    ByteWriter(epb).u32(static_cast<uint32_t>(cap)).u32(static_cast<uint32_t>(len));
    epb.insert(epb.end(), header.begin(), header.end());
    // Only the payload is cut, so the header must fit in cap. If the snap length were 100, a
    // 24-byte header and 200 bytes of payload would keep 76 of the payload, with 224 recorded as
    // the full length.
    epb.insert(epb.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cap - header.size()));
    pad4(epb);
    put_block(kEnhancedPacket, epb);
    // A daemon killed later keeps what it captured.
    std::fflush(file_);
    ++records_;
}

size_t Capture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void Capture::close() {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::fclose(file_);
    // Makes later records and a second close, such as the destructor's, do nothing.
    file_ = nullptr;
}

}  // namespace emud
