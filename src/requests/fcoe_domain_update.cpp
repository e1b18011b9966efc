// FCoE domain update: the library builds two kind-0 entries, a placeholder
// and one for the domain, and has the linecard that serves an FCoE interface
// replace one by the other with a search-and-overwrite request.  Adding a
// domain replaces the placeholder by the domain entry; removing it, the
// reverse.  Ormel linecards take entries with one more field (8) and are
// addressed through the interface; the others through their node.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "acl_tcam.h"
#include "classify/classify.h"

namespace {

// ---- the two entries

enum class Form { uint8, uint16, fcid };

struct FieldValue {
    uint32_t number;  // field bit number
    Form form;
    uint32_t value;
};

// The fields of one entry, in the order they are written.
struct EntryFields {
    std::array<FieldValue, 6> fields{};
    size_t count = 0;

    constexpr EntryFields &with(uint32_t number, Form form, uint32_t value) {
        fields[count++] = FieldValue{number, form, value};
        return *this;
    }
    // The entry's mask: exactly the fields written.
    constexpr uint64_t mask() const {
        uint64_t m = 0;
        for (size_t i = 0; i < count; ++i) m |= uint64_t{1} << fields[i].number;
        return m;
    }
};

// An FCID as domain.area.port.
constexpr uint32_t fcid(uint32_t domain, uint32_t area, uint32_t port) {
    return (domain & 0xffu) << 16 | (area & 0xffu) << 8 | (port & 0xffu);
}

constexpr EntryFields placeholder_entry(bool ormel) {
    EntryFields e;
    e.with(0, Form::uint8, 3)
        .with(9, Form::uint16, 204)
        .with(3, Form::fcid, fcid(255, 252, 255));
    if (ormel) e.with(8, Form::uint16, 0);
    return e;
}

constexpr EntryFields domain_entry(bool ormel, uint32_t domain) {
    EntryFields e;
    e.with(0, Form::uint8, 3)
        .with(9, Form::uint16, 204)
        .with(3, Form::fcid, fcid(255, 252, domain))
        .with(38, Form::uint8, 1)
        .with(44, Form::fcid, fcid(domain, 255, 255));
    if (ormel) e.with(8, Form::uint16, 0);
    return e;
}

static_assert(placeholder_entry(false).mask() == 0x209);
static_assert(placeholder_entry(true).mask() == 0x309);
static_assert(domain_entry(false, 10).mask() == 0x0000104000000209u);
static_assert(domain_entry(true, 10).mask() == 0x0000104000000309u);

acl_tcam_status write_field(acl_tcam_entry *entry, const FieldValue &f) {
    const uint64_t bit = uint64_t{1} << f.number;
    switch (f.form) {
    case Form::uint8: {
        const auto v = static_cast<uint8_t>(f.value);
        return acl_tcam_set_field(0, entry, bit, &v);
    }
    case Form::uint16: {
        const auto v = static_cast<uint16_t>(f.value);
        return acl_tcam_set_field(0, entry, bit, &v);
    }
    case Form::fcid:
        return acl_tcam_set_field(0, entry, bit, &f.value);
    }
    return ACL_TCAM_ERR_INVALID_ARG;
}

// ---- queues of entries built here

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Heap = std::unique_ptr<T, FreeDeleter>;

// A queue whose elements and records the library allocated.  Every element
// and its record are freed, the record first, when the queue goes out of
// scope.
class BuiltQueue {
public:
    BuiltQueue() = default;
    BuiltQueue(const BuiltQueue &) = delete;
    BuiltQueue &operator=(const BuiltQueue &) = delete;
    ~BuiltQueue() {
        while (gen_queue_elem *elem = dequeue_head(&queue_)) {
            std::free(elem->data);
            std::free(elem);
        }
    }

    gen_queue *get() { return &queue_; }

    // Allocates an element and its record, writes the fields in order and
    // appends the element.  On a failure nothing is appended and nothing of
    // this entry stays allocated.
    acl_tcam_status add(const EntryFields &e) {
        Heap<gen_queue_elem> elem(
            static_cast<gen_queue_elem *>(std::malloc(sizeof(gen_queue_elem))));
        if (elem == nullptr) return ACL_TCAM_ERR_NO_MEMORY;
        acl_tcam_entry *raw = nullptr;
        if (const acl_tcam_status st = acl_tcam_entry_alloc(0, &raw, e.mask()); st != ACL_TCAM_OK) {
            return st;
        }
        Heap<acl_tcam_entry> record(raw);
        for (size_t i = 0; i < e.count; ++i) {
            if (const acl_tcam_status st = write_field(record.get(), e.fields[i]);
                st != ACL_TCAM_OK) {
                return st;
            }
        }
        elem->link = nullptr;
        elem->data = record.release();
        enqueue_tail(&queue_, elem.release());
        return ACL_TCAM_OK;
    }

private:
    gen_queue queue_{};
};

// ---- the two builders

struct Builder {
    bool ormel;
    uint32_t add_flags;     // flags of a request that adds the domain
    uint32_t remove_flags;  // and of one that removes it
};

// Bit 24 marks a removal.  The other linecards are addressed by node.
constexpr uint32_t kFlagRemove = 0x01000000u;
constexpr Builder kZavik{false, ACL_TCAM_FLAG_NODE_ADDR, kFlagRemove | ACL_TCAM_FLAG_NODE_ADDR};
constexpr Builder kOrmel{true, 0, kFlagRemove};

// target: the node (zavik) or the interface (ormel).  Returns the request's
// status once the entries are freed; ACL_TCAM_ERR_NO_MEMORY, with nothing
// sent, when an entry cannot be built.
acl_tcam_status send_domain_update(const Builder &b, mts_handle handle, uint32_t target,
                                   uint32_t domain, uint32_t add, mts_msg_ref *msg_ref) {
    BuiltQueue search;
    BuiltQueue overwrite;
    BuiltQueue &placeholder_q = add != 0 ? search : overwrite;
    BuiltQueue &domain_q = add != 0 ? overwrite : search;
    if (const acl_tcam_status st = placeholder_q.add(placeholder_entry(b.ormel));
        st != ACL_TCAM_OK) {
        return st;
    }
    if (const acl_tcam_status st = domain_q.add(domain_entry(b.ormel, domain));
        st != ACL_TCAM_OK) {
        return st;
    }
    const uint32_t flags = add != 0 ? b.add_flags : b.remove_flags;
    const uint32_t aux_word = add != 0 ? 0 : 1;
    return acl_tcam_send_search_and_overwrite_entry(handle, 0, 0, target, 0, flags, search.get(),
                                                    overwrite.get(), 0, aux_word, msg_ref);
}

}  // namespace

extern "C" {

ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_domain_update_zavik(mts_handle handle,
                                                                    uint32_t node,
                                                                    uint32_t domain, uint32_t add,
                                                                    mts_msg_ref *msg_ref) {
    return send_domain_update(kZavik, handle, node, domain, add, msg_ref);
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_domain_update_ormel(mts_handle handle,
                                                                    uint32_t if_index,
                                                                    uint32_t domain, uint32_t add,
                                                                    mts_msg_ref *msg_ref) {
    return send_domain_update(kOrmel, handle, if_index, domain, add, msg_ref);
}

ACL_TCAM_API acl_tcam_status acl_tcam_send_fcoe_domain_update(mts_handle handle,
                                                              uint32_t if_index, uint32_t domain,
                                                              uint32_t add,
                                                              mts_msg_ref *msg_ref) {
    uint8_t slot = 0;
    uint8_t field2 = 0;
    uint8_t field3 = 0;
    if (const int rc = if_index_phy_eth_get_fields(if_index, &slot, &field2, &field3); rc != 0) {
        return acl::classify::platform_status(rc);
    }
    uint32_t ormel = 0;
    if (const acl_tcam_status st = acl_tcam_is_ormel_linecard(slot, &ormel); st != ACL_TCAM_OK) {
        return st;
    }
    // Updated are the interfaces whose second field is odd (ormel linecards)
    // or 1 (the others); any other interface is left alone.
    if (ormel != 0) {
        if ((field2 & 1u) == 0) return ACL_TCAM_OK;
        return acl_tcam_send_fcoe_domain_update_ormel(handle, if_index, domain, add, msg_ref);
    }
    if (field2 != 1) return ACL_TCAM_OK;
    return acl_tcam_send_fcoe_domain_update_zavik(handle, acl::classify::node_of_slot(slot), domain,
                                                  add, msg_ref);
}

}  // extern "C"
