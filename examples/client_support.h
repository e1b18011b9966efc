// What a client of the library needs for a workload, shared by the demo and
// the end-to-end tests: queues of TCAM entries built with the library's own
// codec (acl_tcam_entry_alloc, acl_tcam_set_field ...), and the request
// pattern for requests that have no synchronous form.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "acl_tcam.h"

class CodecQueue {
public:
    CodecQueue() = default;
    CodecQueue(const CodecQueue &) = delete;
    CodecQueue &operator=(const CodecQueue &) = delete;
    ~CodecQueue() {
        for (acl_tcam_entry *e : records_) std::free(e);
    }

    // A zoning entry of kind 0: action (field 0), VSAN (field 1), source and
    // destination FCIDs (fields 3 and 4); 25 bytes.
    CodecQueue &zone(uint32_t vsan, uint32_t src, uint32_t dst, uint8_t action = 1) {
        acl_tcam_entry *e = nullptr;
        if (acl_tcam_entry_alloc(0, &e, 0x1b) != 0) return failed();
        check(acl_tcam_set_field(0, e, 1u << 0, &action));
        check(acl_tcam_set_field(0, e, 1u << 1, &vsan));
        check(acl_tcam_set_field(0, e, 1u << 3, &src));
        check(acl_tcam_set_field(0, e, 1u << 4, &dst));
        return add(e);
    }
    // The placeholder an FCoE TCAM holds where a domain can go: kind 0,
    // fields 0 (3), 3 (FCID 255.252.255) and 9 (204); 19 bytes.
    CodecQueue &fcoe_placeholder() {
        acl_tcam_entry *e = nullptr;
        if (acl_tcam_entry_alloc(0, &e, 0x209) != 0) return failed();
        const uint8_t kind = 3;
        const uint16_t tag = 204;
        const uint32_t fcid = 0xfffcff;
        check(acl_tcam_set_field(0, e, 1u << 0, &kind));
        check(acl_tcam_set_field(0, e, 1u << 9, &tag));
        check(acl_tcam_set_field(0, e, 1u << 3, &fcid));
        return add(e);
    }
    // A kind-1 entry with field 19 (a Uint16 in kind 1) and field 28 (room
    // only); 15 bytes, a size kind 0's catalogue fits as well (a Uint8 and a
    // Uint16 there).
    CodecQueue &kind1(uint16_t value) {
        acl_tcam_entry *e = nullptr;
        if (acl_tcam_entry_alloc(1, &e, (1u << 19) | (1u << 28)) != 0) return failed();
        check(acl_tcam_set_field(1, e, 1u << 19, &value));
        return add(e);
    }
    // A gen-6 entry of kind 0: action (field 0) and additional field 1.
    CodecQueue &gen6(uint8_t action, uint8_t extra) {
        acl_tcam_entry *e = nullptr;
        if (acl_tcam_entry_alloc_gen_6(0, &e, 0x1, 0x2) != 0) return failed();
        check(acl_tcam_set_field_gen_6(0, e, 1u << 0, &action));
        check(acl_tcam_set_additional_field_gen_6(0, e, 1u << 1, &extra));
        return add(e);
    }

    // False once any codec call failed.
    bool ok() const { return ok_; }
    gen_queue *get() { return &queue_; }
    size_t size() const { return records_.size(); }
    // Record i as bytes.
    std::vector<uint8_t> bytes(size_t i) const {
        const auto *p = reinterpret_cast<const uint8_t *>(records_.at(i));
        const uint32_t n =
            (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        return std::vector<uint8_t>(p, p + n);
    }
    std::vector<std::vector<uint8_t>> all() const {
        std::vector<std::vector<uint8_t>> out;
        for (size_t i = 0; i < records_.size(); ++i) out.push_back(bytes(i));
        return out;
    }

private:
    void check(acl_tcam_status st) {
        if (st != 0) ok_ = false;
    }
    CodecQueue &failed() {
        ok_ = false;
        return *this;
    }
    CodecQueue &add(acl_tcam_entry *e) {
        records_.push_back(e);
        elems_.push_back(gen_queue_elem{nullptr, e});
        enqueue_tail(&queue_, &elems_.back());
        return *this;
    }

    gen_queue queue_{};
    std::deque<gen_queue_elem> elems_;
    std::vector<acl_tcam_entry *> records_;
    bool ok_ = true;
};

// Sends with a request reference (send(ref) returns the sender's status),
// waits with acl_tcam_mts_recv, decodes with parse(reply) (which fills the
// caller's variables, `status` among them), drops the reply.  The first
// failure on the library's side, else `status` as the decoder left it.
template <class Send, class Parse>
acl_tcam_status await_reply(mts_handle handle, Send &&send, Parse &&parse, const uint32_t &status) {
    mts_msg_ref req{}, rep{};
    acl_tcam_status st = send(&req);
    if (st != 0) return st;
    st = acl_tcam_mts_recv(handle, &req, &rep);
    if (st != 0) return st;
    st = parse(&rep);
    mts_drop(handle, &rep);
    return st != 0 ? st : status;
}
