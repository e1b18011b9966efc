// Message decoder: turns one request or reply of the ACL TCAM service
// (opcode, direction, payload bytes) into readable text, one line per header
// field, entries field by field, TLVs, and the reply status with its meaning.
//
// A message is described, never trusted: every read is bounded by its bytes,
// and where the bytes are short, too long or inconsistent the text carries a
// line starting with "!! " and the result is marked malformed.
//
// decode() reads one message alone.  A Session reads the messages of one run
// in order and joins the segments of a segmented request (program 701,
// update-match-and-program 713, search-and-overwrite 704), so that every
// entry of the whole request is decoded with its last segment.
//
// This library stands apart from the client library: the client never
// depends on it, and it reads the wire layouts on its own rather than through
// the client's encoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace acl::decoder {

enum class Direction : uint8_t { request = 0, reply = 1 };

// Entry kind of the entries in region `region` of TCAM instance
// `tcam_instance` on node `node` (0, or non-zero for the second catalogue),
// or no value when unknown.
using RegionKindLookup =
    std::function<std::optional<int32_t>(uint32_t node, uint32_t tcam_instance, uint32_t region)>;

// Name of a status word that the client library does not name itself (a
// linecard's own words), or nullptr when the caller knows none.
using StatusNameLookup = std::function<const char *(uint32_t status)>;

// Receives the text of a message piece by piece (whole lines), when the
// caller would rather not hold it all (a reassembled request of a million
// entries reads as some hundred megabytes).
using TextSink = std::function<void(std::string_view text)>;

// How a segment of a segmented request is to be read (set by a Session).
enum class Segments : uint8_t {
    alone,  // read what this message holds: the entries of a first segment,
            // up to where they continue in the next
    held,   // a segment before the last of a request being joined: its
            // entries are read with the last segment
    last,   // the last segment of a joined request: `whole` holds the entry
            // bytes of every segment, in order
};

struct Message {
    uint32_t opcode = 0;  // a reply carries the opcode of its request
    Direction direction = Direction::request;
    std::span<const uint8_t> bytes;  // the whole payload
    bool has_payload = true;         // false for a reply without payload
    uint32_t node = 0;               // the request's destination node (for the region lookup)
    uint32_t sender = 0;             // the sending endpoint, when known (joins segments)
    uint64_t record = 0;             // the message's number in its capture, when known (texts)
    Segments segments = Segments::alone;
    std::span<const uint8_t> whole;  // with Segments::last: the request's entry bytes
    uint32_t joined = 0;             // with Segments::last: how many segments they came in
};

struct Options {
    std::optional<int32_t> entry_kind;  // kind of every entry, when the caller knows it
    RegionKindLookup region_kind;       // else asked per request (node, instance, region)
    StatusNameLookup status_name;       // names of the linecard's own status words
    bool text = true;                   // false: no text at all, only the result's values
    TextSink sink;                      // when set, the text goes here and not into Result::text
    // Entries written for a JSON writer, unindented: sound records in a row
    // as one line "\x03{\"entry\": N, \"head\": \"...\", \"fields\":
    // [[\"field 3\", \"FCID\", \"...\"], ...]}, {...}, ..." (handed to the
    // sink in pieces when it is long); a record with something wrong as its head
    // "\x01{\"entry\": N, \"head\": \"...\"" (the object left open), then a
    // line "\x02[...]" per field among its marks; every other line as text.
    bool json_entries = false;
};

struct Result {
    std::string text;                // lines ending with '\n'
    bool malformed = false;          // short, too long or inconsistent
    std::optional<uint32_t> status;  // a reply's status word, when it has one
    // Whole entry records described, in all of the message's entry lists
    // together; no value for a message that carries no entry list or whose
    // entries are read with a later segment.
    std::optional<size_t> entries;
};

Result decode(const Message &message, const Options &options = {});

// Name of the request an opcode carries ("program entries"), or nullptr for
// an opcode of no request of the library.
const char *request_name(uint32_t opcode);

// A status word and its meaning, as the client library names it:
// "0x0 (ACL_TCAM_OK: success)", "0x5 (linecard status 0x5)"; with a lookup
// that names a linecard's word, "0x4c430006 (linecard status 0x4c430006: no
// matching entry)".
std::string status_text(uint32_t status, const StatusNameLookup &names = {});

// Reads the messages of one run in the order they were carried, joining the
// segments of each segmented request by sender, node, opcode and sequence
// number: segments numbered 1, 2, 3 ..., each carrying the first one's
// total_size, each but the last full, the last bringing the entry bytes to
// total_size.  The last segment's text holds every entry of the request.
// A segment that breaks the order is marked and read alone; the request it
// would have continued is given up.  A first segment that does not fit (not
// final and not full, or already the whole request) is marked and read
// alone, and is not joined; the later segments of a request that is not
// being joined say where it began.
class Session {
public:
    explicit Session(Options options = {});

    Result decode(const Message &message);

    // A request whose segments never completed.
    struct Pending {
        uint32_t opcode = 0, node = 0, sender = 0, seq_num = 0;
        uint32_t segments = 0;       // segments seen, 1 to `segments`
        size_t entry_bytes = 0;      // entry bytes they brought
        size_t whole_bytes = 0;      // entry bytes the request announced
        uint64_t first_record = 0;   // the record of its first segment
    };
    // The requests still waiting for segments, in the order they began.
    std::vector<Pending> pending() const;
    // One line per pending request, marked ("!! ..."), for the end of a run.
    static std::string pending_text(const Pending &p);

    // Room for joined requests: a large one is given huge pages where the
    // system offers them (a million entries are 25 MB).
    struct JoinAllocator {
        using value_type = uint8_t;
        template <class U>
        struct rebind {
            using other = JoinAllocator;  // for bytes only
        };
        uint8_t *allocate(size_t n);
        void deallocate(uint8_t *p, size_t n) noexcept;
        bool operator==(const JoinAllocator &) const = default;
    };

private:
    struct Joining {
        Pending seen;
        size_t header = 0;            // header bytes of each segment
        uint32_t total_size = 0;
        std::vector<uint8_t, JoinAllocator> bytes;  // entry bytes so far
        uint64_t order = 0;           // when it began
    };
    using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;  // sender, node, opcode, seq
    Options options_;
    std::map<Key, Joining> joining_;
    std::vector<std::pair<uint64_t, Pending>> gave_up_;  // (when begun, what was seen)
    // Requests seen but not being joined (a first segment that does not fit,
    // a request given up), until their last segment or a new first one: the
    // record each began in, and whether it was given up.
    std::map<Key, std::pair<uint64_t, bool>> unjoined_;
    uint64_t begun_ = 0;
};

}  // namespace acl::decoder
