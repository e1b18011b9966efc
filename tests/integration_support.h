// End-to-end tests: the library's public C API against the linecard service
// emulator on the software platform.  A chassis of the card families the
// requests tell apart, entries built with the library's own codec, and the
// asynchronous request pattern (send, wait, decode, drop) for the requests
// that have no synchronous form.
#pragma once

#include <memory>
#include <vector>

#include "client_support.h"
#include "acl_tcam/emu.h"
#include "requests_support.h"

// Entries built with the library's codec; the test checks ok().
using Entries = CodecQueue;

// The chassis: an ordinary linecard, a STROM card, an IPS card and a kestrin
// card, each with a type-1 interface; the IPS card also has a type-13 one.
class IntegrationTest : public PlatformTest {
protected:
    static constexpr uint8_t kPlainSlot = 0, kStromSlot = 1, kIpsSlot = 2, kKestrinSlot = 3;
    static constexpr uint16_t kKestrinCard = 0x1d;
    static constexpr uint32_t kPlainIf = 0x01000000, kStromIf = 0x01010000,
                              kIpsFc = 0x01020000, kIpsOther = 0x0d020000,
                              kKestrinIf = 0x01030000;
    static constexpr uint32_t kPlain = node_of_slot(kPlainSlot), kStrom = node_of_slot(kStromSlot),
                              kIps = node_of_slot(kIpsSlot), kKestrin = node_of_slot(kKestrinSlot);

    void SetUp() override {
        PlatformTest::SetUp();
        swplat::add_module(kPlainSlot, kPlainCard);
        swplat::add_module(kStromSlot, kStromCard);
        swplat::add_module(kIpsSlot, kIpsCard);
        swplat::add_module(kKestrinSlot, kKestrinCard);
        add_intf(kPlainIf, 1, kPlainSlot);
        add_intf(kStromIf, 1, kStromSlot);
        add_intf(kIpsFc, 1, kIpsSlot);
        add_intf(kIpsOther, 13, kIpsSlot);
        add_intf(kKestrinIf, 1, kKestrinSlot);
        svc_ = std::make_unique<emu::Service>();
        for (uint32_t n : {kPlain, kStrom, kIps, kKestrin}) svc_->add_linecard(n);
    }
    void TearDown() override {
        svc_.reset();
        PlatformTest::TearDown();
    }

    // Runs f with the library's console captured into console_.
    template <class F>
    auto quiet(F &&f) {
        decltype(f()) result{};
        console_ = captured([&] { result = f(); });
        return result;
    }

    // n zoning entries in VSAN 100, each its own pair of FCIDs, built with
    // the console captured; 10,000 of them make a program request of three
    // segments.
    bool build_zones(Entries &e, uint32_t n) {
        quiet([&] {
            for (uint32_t i = 0; i < n; ++i) e.zone(100, 0x010000 + i, 0x020000 + i);
            return e.ok();
        });
        return e.ok();
    }

    // What the emulated TCAM holds.
    std::vector<swplat::Bytes> table(uint32_t node, uint8_t instance, uint8_t region) const {
        std::vector<swplat::Bytes> out;
        for (const auto &r : svc_->entries(node, instance, region)) out.push_back(r.bytes);
        return out;
    }

    template <class Send, class Parse>
    acl_tcam_status request(Send &&send, Parse &&parse, const uint32_t &status) {
        return await_reply(handle_, send, parse, status);
    }

    // Dumps records of a region through the fixed node (from index first, at
    // most `most`, 0 = all) and returns them, walked with the library's
    // read-back helpers.
    std::vector<swplat::Bytes> dump(uint8_t slot, uint8_t instance, uint8_t region,
                                    uint32_t first = 0, uint32_t most = 0) {
        std::vector<swplat::Bytes> out;
        uint32_t word = 0, seq = 0, status = 0, count = 0, len = 0;
        const acl_tcam_status st = quiet([&] {
            return request(
                [&](mts_msg_ref *ref) {
                    return acl_tcam_send_dump_entries(handle_, slot, instance, region, first, most,
                                                      3, ref);
                },
                [&](mts_msg_ref *rep) {
                    uint8_t *data = nullptr;
                    acl_tcam_status s = acl_tcam_parse_dump_entries(rep, &word, &data, &seq, &status);
                    if (s == 0) s = acl_tcam_dump_data_size(rep, &count, &len);
                    for (uint32_t at = 0, n = 0; s == 0 && at < len; at += n) {
                        s = acl_tcam_entry_size(data + at, len - at, &n);
                        out.emplace_back(data + at, data + at + n);
                    }
                    return s;
                },
                status);
        });
        EXPECT_EQ(st, 0u);
        EXPECT_EQ(seq, 3u);
        EXPECT_EQ(word, out.size());
        EXPECT_EQ(count, out.size());
        return out;
    }

    std::unique_ptr<emu::Service> svc_;
    Console console_;
};
