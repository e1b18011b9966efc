// The demo's chassis in acl-tcam-emud: the demo's handle is a connection of
// the socket platform, and what it looks at or injects goes over a control
// connection to the same daemon.  The daemon's socket: $ACL_TCAM_EMUD_SOCKET,
// else the default one.  The daemon writes its own capture (--capture).
#include <cerrno>
#include <cstring>

#include "demo_chassis.h"
#include "emud/control.h"
#include "acl_tcam/sockplat.h"

namespace {

// Serves the demo's chassis interface over two connections to one daemon: h_ is the handle the
// library sends through, and cc_ carries the control requests that inspect linecards and inject
// faults. connect() has to succeed before the other calls, and make_demo_chassis hands out only an
// object for which it did. Looks at the linecards keep no copy here: they ask cc_ anew, and an
// answer that does not come reads as zero, empty or false. The send and reference counts come from
// the socket platform instead.
class DaemonChassis : public DemoChassis {
public:
    ~DaemonChassis() override {
        // h_ is null when the open failed but set when only the control connection did, so a
        // half-connected object still closes its handle.
        if (h_ != nullptr) sockplat_close(h_);
    }

    bool connect(std::string *error) {
        const std::string socket = emud::default_socket_path();
        h_ = sockplat_open(socket.c_str());
        if (h_ == nullptr) {
            if (error != nullptr) *error = socket + ": " + std::strerror(errno);
            return false;
        }
        if (!cc_.connect(socket)) {
            if (error != nullptr) *error = cc_.error();
            return false;
        }
        name_ = cc_.hello().chassis.name;
        return true;
    }

    mts_handle handle() override { return h_; }
    std::string where() const override {
        return "the chassis \"" + name_ + "\" of acl-tcam-emud (client " + std::to_string(sockplat_client_id(h_)) + ")";
    }
    std::string capture() const override { return "the daemon's (acl-tcam-emud --capture FILE)"; }
    std::string finish() override { return ""; }
    std::vector<std::vector<uint8_t>> records(uint32_t node, uint8_t instance, uint8_t region) override {
        std::vector<std::vector<uint8_t>> out;
        // Without a dump the result stays empty, so a failed request looks the same as a region
        // with no records.
        if (const auto d = cc_.dump(node, instance, region)) {
            for (const auto &r : d->records) out.push_back(r.bytes);
        }
        return out;
    }
    // Replaces the base version, which would fetch every record just to count them; show() already
    // has a count per region.
    size_t entries(uint32_t node, uint8_t instance, uint8_t region) override {
        const auto s = cc_.show();
        if (!s) return 0;
        for (const auto &l : s->linecards) {
            if (l.node != node) continue;
            for (const auto &g : l.regions) {
                if (g.instance == instance && g.region == region) return g.entries;
            }
        }
        return 0;
    }
    void set_capacity(uint32_t node, uint8_t instance, uint8_t region, size_t capacity) override {
        cc_.set_capacity(node, instance, region, static_cast<uint32_t>(capacity));
    }
    size_t inits(uint32_t node, uint8_t instance) override {
        const auto s = cc_.state(node);
        // The bound is tested before the index, so instance 2 gives 0 without touching inits.
        return s && instance < 2 ? s->inits[instance] : 0;
    }
    Flip vsan_mask(uint32_t node) override {
        const auto s = cc_.state(node);
        // Flip numbers the mask bytes from 1 and the array from 0: byte1 is element 0, byte3
        // element 2.
        return s && s->has_vsan_mask ? Flip{true, s->vsan_mask[0], s->vsan_mask[2]} : Flip{};
    }
    size_t routes() override { return cc_.routes().value_or(std::vector<emud::Route>{}).size(); }
    bool has_route(uint32_t vsan, uint8_t domain) override {
        for (const auto &r : cc_.routes().value_or(std::vector<emud::Route>{})) {
            if (r.vsan == vsan && r.domain == domain) return true;
        }
        return false;
    }
    uint32_t last_sap(uint32_t node) override {
        const auto s = cc_.state(node);
        return s ? s->last_sap : 0;
    }
    std::string status_name(uint32_t status) override { return cc_.status_name(status).value_or(""); }
    size_t sends() override { return sockplat_sent_count(h_); }
    size_t outstanding_refs() override { return sockplat_outstanding_refs(); }
    size_t bad_drops() override { return sockplat_bad_drops(); }
    void refuse_sends(uint32_t node, int err, size_t count) override {
        cc_.fault({node, emud::FaultKind::refuse, static_cast<uint32_t>(err), static_cast<uint32_t>(count)});
    }
    void never_reply(uint32_t node) override { cc_.fault({node, emud::FaultKind::silent, 0, 0}); }
    void answer_late(uint32_t node, std::chrono::milliseconds delay) override {
        // The first number is an error for refuse but milliseconds here: a 20 ms delay goes out as
        // {node, late, 20, 0}.
        cc_.fault({node, emud::FaultKind::late, static_cast<uint32_t>(delay.count()), 0});
    }
    void clear_faults(uint32_t node) override { cc_.fault({node, emud::FaultKind::clear, 0, 0}); }

private:
    mts_handle h_ = nullptr;
    emud::ControlClient cc_;
    std::string name_;
};

}  // namespace

std::unique_ptr<DemoChassis> make_demo_chassis(const std::string &, std::string *error) {
    auto c = std::make_unique<DaemonChassis>();
    // Returning null destroys c, which closes the handle if it was opened; connect() has already
    // filled *error.
    if (!c->connect(error)) return nullptr;
    return c;
}
