// Reader of the message captures: the in-process capture's pcap file and
// the daemon's pcapng file (either byte order), record by record, with the
// client each record of a daemon capture belongs to.
//
// The file is mapped and read in place; every length a block or record
// header states is checked against what the file holds before it is used.
// A record longer than libpcap's limit of 256 KiB is read as it stands (the
// capture's snap length holds the library's largest reply).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace capture_file {

struct Record {
    uint64_t time_us = 0;             // microseconds since the epoch
    uint32_t length = 0;              // the packet's length as it was carried
    std::span<const uint8_t> bytes;   // what the capture kept (bytes.size() < length: cut)
    std::optional<uint32_t> client;   // daemon captures: the client ("client N")
    bool cut() const { return bytes.size() < length; }
};

class Reader {
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Opens and checks the file header; false with error() set.
    bool open(const std::string &path);
    // Link type of the records (of the first interface in a pcapng file).
    int link_type() const { return link_type_; }
    bool pcapng() const { return pcapng_; }

    enum class Next { record, end, error };
    // The next record (valid while the reader is open), the end of the file,
    // or an error with error() set.
    Next next(Record &out);
    const std::string &error() const { return error_; }

private:
    Next next_pcap(Record &out);
    Next next_pcapng(Record &out);
    bool section(size_t len);
    uint32_t u32(size_t at) const;
    uint16_t u16(size_t at) const;
    bool fail(const std::string &why);

    struct Interface {
        int link_type = 0;
        std::optional<uint32_t> client;
        uint64_t units_per_second = 1000000;
    };

    const uint8_t *data_ = nullptr;
    size_t size_ = 0, at_ = 0;
    bool big_ = false, pcapng_ = false, nanos_ = false;
    int link_type_ = -1;
    std::vector<Interface> interfaces_;
    std::string error_;
};

}  // namespace capture_file
