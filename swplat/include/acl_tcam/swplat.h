// Software platform: an in-process stand-in for the switch platform that the
// library runs on (message service, TLV arrays, queue, system log, interface
// and module databases), plus the controls that tests and the demo use to
// script it and to look at what the library did.
//
// Threads.  As on the switch, the message service and the databases may be
// called from several threads at once: mts_send, mts_recv, mts_drop,
// mts_payload_get/size, mts_rr_token_get, mts_errno_get, the TLV readers,
// norv_syslog and every interface, index-map, port-channel, multi-protocol
// and module query.  So may the controls below: the responders, the send
// gate, the observer, scripted replies, injected send and receive faults,
// recording and the counters, and the chassis setup (add_interface and the
// others may run while other threads query).  Accessors return copies, never
// references into the platform's state.  Each handle keeps its own error
// number; one thread per handle is the intended use, but sharing one is safe.
//
// The platform never holds its lock while it calls a responder, the send gate
// or the observer, so those may sleep and may call back into the platform.
// Responders and the gate may run on several threads at once (each on the
// sending thread); observer calls are serialised, one message at a time.
//
// Not for concurrent use: reset() (call it while no other thread uses the
// platform), ConsoleCapture (it redirects the process's file descriptors) and
// the generic queue functions, which work on the caller's queue only (the
// caller guards its queue).  The allocation controls are per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acl_tcam_platform.h"

namespace swplat {

using Bytes = std::vector<uint8_t>;

// Clears every message, reply, responder, fault, database entry, log line,
// recorded send and reference count, and turns the loose TLV walk off.
// Handles opened before stay usable; references handed out before are stale
// (dropping one counts as a bad drop).  The observer and the recording limit
// stay as they are (see record_sent).  Not to be called while other threads
// use the platform.
void reset();

// ------------------------------------------------------------------------
// Message service
// ------------------------------------------------------------------------

mts_handle open_handle();
void close_handle(mts_handle handle);

// One call of mts_send, as the service received it.
struct SentMessage {
    mts_handle handle = nullptr;
    mts_addr dst{};            // copy of the address passed
    uint32_t opcode = 0;
    Bytes payload;             // flat payload, or the iov elements concatenated
    std::vector<uint32_t> iov_sizes;  // length of each iov element in order (empty when flat)
    bool flat = true;          // no iov in the options
    bool has_ref = false;      // a request reference was passed
    uint32_t zero = 0;         // the constant argument before the options
    bool has_opts = false;
    mts_send_opts opts{};      // copy of the options; pointers as passed
    bool has_node_list = false;
    uint32_t node_list_one = 0;
    uint32_t node_list_count = 0;
    std::vector<uint32_t> node_list;  // the nodes, read at the time of the call
    bool accepted = true;      // false when the send was made to fail

    // The i-th iov element: its bytes within payload (empty past the last).
    std::span<const uint8_t> element(size_t i) const;
    // The same as a copy, to compare with expected bytes.
    Bytes iov_element(size_t i) const;
};

// Recording of sends.  From this call on, the platform keeps a copy of the
// first `limit` sends (refused ones included; SIZE_MAX: all of them, 0: none)
// and forgets what it kept before.  reset() forgets what was kept and starts
// counting again under the same limit.  Until a program asks, nothing is
// recorded: a send then leaves no copy of its payload behind (responders and
// the observer see the bytes during the call only).
void record_sent(size_t limit);
// The recorded sends, in the order the service finished them (a copy).
std::vector<SentMessage> sent();
// How many sends are recorded, and a copy of the i-th (0 = the first), if
// recorded.
size_t sent_count();
std::optional<SentMessage> sent_at(size_t i);
// Every mts_send since the last reset(), refused ones included, recorded or
// not.
size_t sends_total();

// The n-th send from now (1 = the next) fails with service error number err.
void fail_send(size_t nth, int err);
// The next receive fails with errno err (62 is a time-out); the handle's error
// number becomes service_err (default: err).
void fail_recv(int err, int service_err = -1);

// A reply: bytes, or std::nullopt for a reply without payload.
using Reply = std::optional<Bytes>;
// Answers a request (opcode, payload bytes).  Returning no value means the
// service sends no reply at all (a receive then times out).
using Responder = std::function<std::optional<Reply>(uint32_t opcode, std::span<const uint8_t>)>;

// Answers every request to (node, sap).  Called for every message sent there,
// with or without a reference; the reply is kept only for sends that passed a
// reference.
void set_responder(uint32_t node, uint32_t sap, Responder responder);
// Decides, after fail_send and before any responder, whether the service
// accepts a send: 0 accepts it, any other value refuses it with that service
// error number (as fail_send does).  One gate at a time; an empty function
// removes it.
using SendGate = std::function<int(mts_handle handle, const mts_addr &dst, uint32_t opcode)>;
void set_send_gate(SendGate gate);
// The handle of the mts_send in progress on the calling thread (so inside a
// send gate or a responder, the sender); nullptr outside mts_send.
mts_handle current_sender();
// Queues a reply for the next send with a reference that no responder
// answers.  Without a scripted reply or responder a receive times out.
void script_reply(Reply reply);

// Message references handed out by the service and not yet dropped.
size_t outstanding_refs();
// Drops of a reference that was never handed out or was already dropped.
size_t bad_drops();
// The same two counts, including references and bad drops that a reset()
// cleared away since ref_ledger_begin() (which also clears bad_drops()).
struct RefLedger {
    size_t outstanding = 0;
    size_t bad_drops = 0;
};
void ref_ledger_begin();
RefLedger ref_ledger();
// Number of mts_recv calls and the last options passed to it.
size_t recv_count();
mts_recv_opts last_recv_opts();

// One message as the service carries it: a request when mts_send is called
// (refused sends included), a reply when mts_recv hands it out.
struct Carried {
    bool reply = false;
    uint32_t node = 0, sap = 0;  // the request's destination; for a reply, where it came from
    uint32_t opcode = 0;         // for a reply, the opcode of its request
    uint32_t token = 0;          // reply token of the request; 0 when sent without a reference
    uint32_t segmented = 0;      // the `segmented` word of the send options (0 without options)
    bool has_payload = true;     // false for a reply without payload
    bool refused = false;        // the send was made to fail
    std::span<const uint8_t> payload;  // valid during the call only
};
using Observer = std::function<void(const Carried &)>;
// Calls observer for every message carried from now on (an empty function
// stops).  Calls are serialised (one message at a time, whatever the thread)
// and set_observer waits for a call in progress.  reset() leaves the observer
// in place, so that a capture spans several tests or a whole demo run.
void set_observer(Observer observer);

// Builds a TLV array in this platform's format (what tlv_array_get_* read).
struct Tlv {
    uint16_t type;
    Bytes value;
};
Bytes tlv_array(const std::vector<Tlv> &items);
// A TLV whose value is one big-endian 32-bit word.
Tlv tlv_u32(uint16_t type, uint32_t value);

// Loose TLV walk (off by default and after reset()): tlv_array_get_next_tlv
// still refuses an item header that runs past the reply, but hands out an
// item whose value runs past it, length as declared, as a platform that
// trusts the array may; the reader's own bound must then catch it.
void set_loose_tlv_walk(bool on);

// ------------------------------------------------------------------------
// System log and console
// ------------------------------------------------------------------------

struct SyslogLine {
    int severity;
    std::string text;
};
std::vector<SyslogLine> syslog_lines();

// Redirects file descriptors 1 and 2 into temporary files while alive, so
// that what the library prints with printf / perror can be compared.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;
    // Text written so far (flushes first).
    std::string out();
    std::string err();

private:
    int saved_out_ = -1, saved_err_ = -1;
    std::FILE *out_file_ = nullptr, *err_file_ = nullptr;
};

// ------------------------------------------------------------------------
// Chassis: interfaces, index map, port channels, vfc bindings, modules
// ------------------------------------------------------------------------

struct Interface {
    uint8_t type = 1;
    uint8_t pc_subtype = 0;      // if_index_port_channel_get_subtype
    uint8_t slot = 0;            // if_index_get_slot
    uint8_t eth_slot = 0;        // if_index_phy_eth_get_fields, first byte
    uint8_t eth_field2 = 0;
    uint8_t eth_field3 = 0;
    bool in_idxmap = true;       // known to the index map
    uint32_t node = 0;           // idxmap_node_by_if_index
    uint8_t idx_slot = 0;        // idxmap_entry.slot
    uint32_t has_out_tcam_index = 0;
    uint16_t out_tcam_index = 0;
    uint16_t kestrin_out_tcam_index = 0;
};
void add_interface(uint32_t if_index, const Interface &intf);

struct Member {
    uint32_t if_index;
    uint8_t member_byte;
};
// Port channel known to the port-channel map.  reported_count, when given,
// is what num_members says (members beyond 16 are not stored).
void add_port_channel(uint32_t if_index, const std::vector<Member> &members,
                      std::optional<uint32_t> reported_count = std::nullopt);
// vfc interface known to the multi-protocol map.
void add_vfc(uint32_t if_index, const std::vector<Member> &bindings,
             std::optional<uint16_t> reported_count = std::nullopt);
// Bundle path index of a port channel.
void add_path(uint32_t path_index, uint32_t if_index);
// Module in a slot.
void add_module(uint8_t slot, uint16_t card_id);

enum class Query {
    get_type,
    get_subtype,
    get_slot,
    phy_eth_fields,
    port_channel_init,
    idxmap_entry,
    idxmap_node,
    pcmap_port_channel,
    pcmap_path,
    mpmap_vfc,
    pdb_mod_info,
    count_
};
// Makes a query fail with the given result code (and errno err_no, which the
// module database uses).  key: the interface index, path index or slot; an
// absent key makes every call of that query fail.
void fail_query(Query q, int code, int err_no = 0, std::optional<uint32_t> key = std::nullopt);
// How often a query was made, and the keys it was asked for, in order.
size_t query_count(Query q);
std::vector<uint32_t> query_keys(Query q);
// The last mpmap_vfc_query the library passed in (as it was on entry).
mpmap_vfc_query last_vfc_query();

// hton_if_index of this platform: a byte rotation, so that a missing or
// doubled conversion shows in the bytes of a message (constexpr here for
// expected bytes; the platform's own definition is checked against it).
constexpr uint32_t hton_if_index_of(uint32_t v) { return (v << 8) | (v >> 24); }

// ------------------------------------------------------------------------
// Heap allocations made by the library (test programs that link the library
// copy whose malloc and calloc go to the allocation hook, with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=free)
// ------------------------------------------------------------------------

struct AllocStats {
    size_t count = 0;   // allocations attempted inside the window
    size_t failed = 0;  // of which were made to fail
    size_t live = 0;    // allocated inside the window and not yet freed
    size_t bytes = 0;   // bytes requested by successful allocations
    size_t sends_at_failure = 0;  // sends made before the failed allocation
};
// Opens a counting window on this thread: every allocation the library makes
// is counted, and the fail_at-th (1-based, 0 = none) returns NULL.
void alloc_window_begin(size_t fail_at = 0);
AllocStats alloc_window_end();
// True when the program was linked with the allocation hook.
bool alloc_hook_linked();

// The heap ledger, over every thread: the library's blocks allocated since
// heap_ledger_begin() and not yet freed (by whoever frees them), and frees of
// library blocks that were already freed (those never reach the C library).
struct HeapLedger {
    size_t outstanding = 0;
    size_t double_frees = 0;
};
void heap_ledger_begin();
HeapLedger heap_ledger();

}  // namespace swplat
