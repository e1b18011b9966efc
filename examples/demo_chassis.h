// What the demo needs of its emulated chassis: a handle for the library, a
// look at what the emulated linecards hold, and their faults.  One
// implementation runs the emulator in the demo's own process on the
// software platform (demo_chassis_emu.cpp); the other reaches acl-tcam-emud
// through the socket platform and the daemon's control requests
// (demo_chassis_daemon.cpp).  The demo links one of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acl_tcam_platform.h"

class DemoChassis {
public:
    virtual ~DemoChassis() = default;

    // The handle the demo passes to the library.
    virtual mts_handle handle() = 0;
    // What this build's chassis is, for the demo's heading.
    virtual std::string where() const = 0;
    // Where the messages of the run are captured, for the heading.
    virtual std::string capture() const = 0;
    // Ends the capture: the line that says what it holds ("" for none).
    virtual std::string finish() = 0;

    // The records of one region, first to last, and how many there are.
    virtual std::vector<std::vector<uint8_t>> records(uint32_t node, uint8_t instance, uint8_t region) = 0;
    virtual size_t entries(uint32_t node, uint8_t instance, uint8_t region) = 0;
    virtual void set_capacity(uint32_t node, uint8_t instance, uint8_t region, size_t capacity) = 0;
    virtual size_t inits(uint32_t node, uint8_t instance) = 0;
    // The VSAN mask a node was switched to: bytes 1 and 3, when it was.
    struct Flip {
        bool set = false;
        uint8_t byte1 = 0, byte3 = 0;
    };
    virtual Flip vsan_mask(uint32_t node) = 0;
    // The interop-4 local routes the service keeps: how many, and whether
    // (vsan, domain) is one.
    virtual size_t routes() = 0;
    virtual bool has_route(uint32_t vsan, uint8_t domain) = 0;
    // The SAP of the last request the node took.
    virtual uint32_t last_sap(uint32_t node) = 0;
    // The service's own name of a status word, or "" when it has none.
    virtual std::string status_name(uint32_t status) = 0;

    // Messages the demo's handle sent so far, refused ones included.
    virtual size_t sends() = 0;
    // Message references not dropped, and drops of references not live.
    virtual size_t outstanding_refs() = 0;
    virtual size_t bad_drops() = 0;

    // Faults of one node.
    virtual void refuse_sends(uint32_t node, int err, size_t count) = 0;
    virtual void never_reply(uint32_t node) = 0;
    virtual void answer_late(uint32_t node, std::chrono::milliseconds delay) = 0;
    virtual void clear_faults(uint32_t node) = 0;
};

// The chassis of the demo: five linecards, one interface on each (slots 0 to
// 4: an ordinary FC card, a kestrin card, an IPS card, a STROM card, an FCoE
// card).  The daemon's sample chassis file describes the same one.
inline constexpr uint8_t kFcSlot = 0, kKestrinSlot = 1, kIpsSlot = 2, kStromSlot = 3, kFcoeSlot = 4;
inline constexpr uint32_t kFcIf = 0x01000000;       // type 1 on the ordinary card
inline constexpr uint32_t kKestrinIf = 0x01010000;  // type 1 on the kestrin card
inline constexpr uint32_t kIpsIf = 0x0d020000;      // type 13 on the IPS card
inline constexpr uint32_t kStromIf = 0x01030000;    // type 1 on the STROM card
inline constexpr uint32_t kFcoeIf = 0x1e040000;     // an FCoE interface (type 30)
struct DemoCard {
    uint8_t slot;
    uint16_t card_id;
    uint32_t if_index;
    uint8_t if_type;
};
inline constexpr DemoCard kDemoCards[] = {{kFcSlot, 0x05, kFcIf, 1},
                                          {kKestrinSlot, 0x1d, kKestrinIf, 1},
                                          {kIpsSlot, 0x173, kIpsIf, 13},
                                          {kStromSlot, 0x180, kStromIf, 1},
                                          {kFcoeSlot, 0x3c, kFcoeIf, 30}};

// capture: where an in-process chassis writes its capture.  Null with
// *error set when the chassis cannot be reached or set up.
std::unique_ptr<DemoChassis> make_demo_chassis(const std::string &capture, std::string *error);
