// The demo's chassis in its own process: the linecard service emulator on
// the software platform, with the message capture where the build has it.
#include <algorithm>

#include "demo_chassis.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/swplat.h"
#ifdef ACL_DEMO_CAPTURE
#include "acl_tcam/capture.h"
#endif

namespace {

// Answers the demo's questions from two sources: svc_ for what the linecards hold and their
// faults, and swplat for the handle, the send and reference counts and the capture.
class EmuChassis : public DemoChassis {
public:
    explicit EmuChassis(std::string capture) : capture_(std::move(capture)), h_(swplat::open_handle()) {
        // Each card is registered with the platform and with the service under the same node
        // address, so what the library sends to an interface's node finds its linecard. The last
        // row, for example, gives slot 4, interface 0x1e040000 and type 30.
        for (const DemoCard &c : kDemoCards) {
            const uint32_t node = emu::Service::node_of_slot(c.slot);
            swplat::add_module(c.slot, c.card_id);
            swplat::Interface i;
            i.type = c.if_type;
            i.slot = c.slot;
            i.idx_slot = c.slot;
            i.node = node;
            i.eth_slot = c.slot;
            i.eth_field2 = 1;  // the FCoE domain update's test of the interface
            swplat::add_interface(c.if_index, i);
            svc_.add_linecard(node);
        }
    }
    // Also runs when start_capture failed or finish() already stopped the capture, so capture_stop
    // must accept a capture that is not running. svc_ is destroyed after this body, once the
    // handle is closed.
    ~EmuChassis() override {
#ifdef ACL_DEMO_CAPTURE
        swplat::capture_stop();
#endif
        swplat::close_handle(h_);
    }
    // A copy would close the same handle a second time.
    EmuChassis(const EmuChassis &) = delete;
    EmuChassis &operator=(const EmuChassis &) = delete;

    bool start_capture(std::string *error) {
#ifdef ACL_DEMO_CAPTURE
        return swplat::capture_start(capture_, error);
#else
        (void)error;
        // An empty name is how capture() knows that this build writes none.
        capture_.clear();
        return true;
#endif
    }

    mts_handle handle() override { return h_; }
    std::string where() const override { return "five emulated linecards"; }
    std::string capture() const override {
        return capture_.empty() ? "not in this build (no libpcap)" : capture_;
    }
    std::string finish() override {
#ifdef ACL_DEMO_CAPTURE
        swplat::capture_stop();
        return std::to_string(swplat::capture_count()) + " messages captured in " + capture_ +
               " (read it with msgdump)";
#else
        return "";
#endif
    }
    // Copies the bytes out, so the result stays as it was when the service's records change later.
    std::vector<std::vector<uint8_t>> records(uint32_t node, uint8_t instance, uint8_t region) override {
        std::vector<std::vector<uint8_t>> out;
        for (const emu::Record &r : svc_.entries(node, instance, region)) out.push_back(r.bytes);
        return out;
    }
    size_t entries(uint32_t node, uint8_t instance, uint8_t region) override {
        return svc_.count(node, instance, region);
    }
    void set_capacity(uint32_t node, uint8_t instance, uint8_t region, size_t capacity) override {
        svc_.set_capacity(node, instance, region, capacity);
    }
    size_t inits(uint32_t node, uint8_t instance) override { return svc_.inits(node, instance); }
    Flip vsan_mask(uint32_t node) override {
        const auto f = svc_.vsan_mask(node);
        // Without a switch both bytes are 0, which could also be a real mask, so callers must test
        // set first.
        return f ? Flip{true, f->byte1, f->byte3} : Flip{};
    }
    size_t routes() override { return svc_.interop4_routes().size(); }
    bool has_route(uint32_t vsan, uint8_t domain) override { return svc_.interop4_routes().count({vsan, domain}) != 0; }
    uint32_t last_sap(uint32_t node) override {
        // Held in a local so that rbegin and rend come from the same container.
        const auto handled = svc_.handled();
        // Searches from the back for the node's newest request: with requests to 0x102, 0x202 and
        // 0x102, asking for 0x102 finds the third. A node with no request gives 0.
        const auto it = std::find_if(handled.rbegin(), handled.rend(), [&](const emu::Handled &x) { return x.node == node; });
        return it == handled.rend() ? 0 : it->sap;
    }
    std::string status_name(uint32_t status) override {
        const char *name = emu::status_name(status);
        // A std::string must not be built from a null pointer, so an unknown word becomes "".
        return name != nullptr ? name : "";
    }
    size_t sends() override { return swplat::sends_total(); }
    size_t outstanding_refs() override { return swplat::outstanding_refs(); }
    size_t bad_drops() override { return swplat::bad_drops(); }
    void refuse_sends(uint32_t node, int err, size_t count) override { svc_.refuse_sends(node, err, count); }
    void never_reply(uint32_t node) override { svc_.never_reply(node); }
    void answer_late(uint32_t node, std::chrono::milliseconds delay) override { svc_.answer_late(node, delay); }
    void clear_faults(uint32_t node) override { svc_.clear_faults(node); }

private:
    std::string capture_;
    mts_handle h_;
    // Built before the constructor's body runs, which adds the linecards to it.
    emu::Service svc_;
};

}  // namespace

std::unique_ptr<DemoChassis> make_demo_chassis(const std::string &capture, std::string *error) {
    auto c = std::make_unique<EmuChassis>(capture);
    // On failure the half-used chassis is destroyed here, which closes its handle; the reason is
    // left in *error by start_capture.
    if (!c->start_capture(error)) return nullptr;
    return c;
}
