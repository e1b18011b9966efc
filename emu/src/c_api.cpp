// The emulator's C interface (acl_tcam/emu_c.h), over emu::Service.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "acl_tcam/emu_c.h"
#include "acl_tcam/emu.h"

// Forwards each C call to the emu::Service held inside the handle, turning C integers and buffers
// into the service's types and back. Creation claims a process-wide flag and destruction gives it
// back, so one handle can live at a time. Apart from destroy, the functions that take a handle
// dereference it unchecked and need a live one. The assertions tie the C constants to the C++
// ones, which lets status numbers pass through without translation.
static_assert(ACL_EMU_TABLE_FULL == emu::kTableFull && ACL_EMU_BAD_SEGMENT == emu::kBadSegment &&
              ACL_EMU_MALFORMED == emu::kMalformed && ACL_EMU_UNKNOWN_OPCODE == emu::kUnknownOpcode &&
              ACL_EMU_BAD_INSTANCE == emu::kBadInstance && ACL_EMU_NOT_FOUND == emu::kNotFound &&
              ACL_EMU_BAD_LOCATION == emu::kBadLocation && ACL_EMU_OK == emu::kOk);
static_assert(ACL_EMU_DEFAULT_CAPACITY == emu::kDefaultCapacity);
static_assert(ACL_EMU_NODE_OF_SLOT(0) == emu::Service::node_of_slot(0) &&
              ACL_EMU_NODE_OF_SLOT(255) == emu::Service::node_of_slot(255));

struct acl_emu {
    emu::Service service;
};

namespace {

// One emulator per process.
std::atomic<bool> g_exists{false};

}  // namespace

extern "C" {

// The flag is claimed before anything is built, so of two racing callers one gets null without
// touching the other's service. When the allocation yields null the claim is undone, and a later
// call can still succeed.
acl_emu *acl_emu_create(void) {
    bool expected = false;
    if (!g_exists.compare_exchange_strong(expected, true)) return nullptr;
    auto *emu = new (std::nothrow) acl_emu;
    if (emu == nullptr) g_exists = false;
    return emu;
}

void acl_emu_destroy(acl_emu *emu) {
    if (emu == nullptr) return;
    delete emu;
    // Released only after the delete: the service's destructor clears the process-wide send gate,
    // and a new emulator created before that would lose its own gate.
    g_exists = false;
}

const char *acl_emu_status_name(uint32_t status) { return emu::status_name(status); }

void acl_emu_add_linecard(acl_emu *emu, uint32_t node) { emu->service.add_linecard(node); }

static_assert(ACL_EMU_MOST_CAPACITY == emu::kMostCapacity);

size_t acl_emu_capacity(const acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region) {
    return emu->service.capacity(node, instance, region);
}

void acl_emu_set_capacity(acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region,
                          size_t capacity) {
    emu->service.set_capacity(node, instance, region, capacity);
}

void acl_emu_set_entry_kind(acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region,
                            int kind) {
    emu->service.set_entry_kind(node, instance, region, kind);
}

int acl_emu_entry_kind(const acl_emu *emu, uint32_t node, uint32_t instance, uint32_t region,
                       int32_t *kind) {
    const std::optional<int32_t> k = emu->service.entry_kind(node, instance, region);
    if (!k) return 0;
    // A null kind asks only whether there is a single answer. When the result is 0, *kind keeps
    // its old value.
    if (kind != nullptr) *kind = *k;
    return 1;
}

size_t acl_emu_inits(const acl_emu *emu, uint32_t node, uint8_t instance) {
    return emu->service.inits(node, instance);
}

size_t acl_emu_entry_count(const acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region) {
    return emu->service.count(node, instance, region);
}

// Returns the bytes needed, whether or not they were copied. Records of 13 and 16 bytes give 29;
// with a cap of 20, or a null buf, nothing is written and 29 still comes back, so a caller can ask
// for the size first. The table may change between two such calls, as each takes the service's
// lock anew.
size_t acl_emu_entries(const acl_emu *emu, uint32_t node, uint8_t instance, uint8_t region,
                       size_t first, size_t max_records, void *buf, size_t cap) {
    const std::vector<emu::Record> records = emu->service.entries(node, instance, region, first, max_records);
    size_t total = 0;
    for (const emu::Record &r : records) total += r.bytes.size();
    if (total == 0 || total > cap || buf == nullptr) return total;
    auto *out = static_cast<uint8_t *>(buf);
    for (const emu::Record &r : records) {
        std::memcpy(out, r.bytes.data(), r.bytes.size());
        out += r.bytes.size();
    }
    return total;
}

void acl_emu_refuse_sends(acl_emu *emu, uint32_t node, int err, size_t count) {
    emu->service.refuse_sends(node, err, count);
}

void acl_emu_never_reply(acl_emu *emu, uint32_t node, int on) {
    emu->service.never_reply(node, on != 0);
}

void acl_emu_answer_late(acl_emu *emu, uint32_t node, uint32_t delay_ms) {
    emu->service.answer_late(node, std::chrono::milliseconds(delay_ms));
}

void acl_emu_fail_nth(acl_emu *emu, uint32_t node, size_t nth, uint32_t status) {
    emu->service.fail_nth(node, nth, status);
}

void acl_emu_clear_faults(acl_emu *emu, uint32_t node) { emu->service.clear_faults(node); }

void acl_emu_set_request_log(acl_emu *emu, size_t size) { emu->service.set_request_log(size); }

size_t acl_emu_request_count(const acl_emu *emu) { return emu->service.handled_count(); }

// Returns 0 and leaves *out alone when the index is past the log's end, which can happen even
// after a fresh count if the log changes in between.
int acl_emu_request_at(const acl_emu *emu, size_t index, acl_emu_request *out) {
    if (out == nullptr) return 0;
    const std::optional<emu::Handled> found = emu->service.handled_at(index);
    if (!found) return 0;
    const emu::Handled &h = *found;
    out->node = h.node;
    out->sap = h.sap;
    out->opcode = h.opcode;
    out->status = h.status;
    out->replied = h.replied ? 1 : 0;
    return 1;
}

void acl_emu_reload(acl_emu *emu, uint32_t node) { emu->service.reload(node); }

void acl_emu_clear(acl_emu *emu) { emu->service.clear(); }

}  // extern "C"
