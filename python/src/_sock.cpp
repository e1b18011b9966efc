// acl_tcam._sock: the library on the socket platform, against a running
// acl-tcam-emud, with the daemon's control requests (faults, reset, reload,
// tables) through the control client that acl-tcam-emuctl uses.
#include <cerrno>
#include <cstring>
#include <memory>

#include "acl_tcam/sockplat.h"
#include "common.h"
#include "emud/control.h"

namespace acl_py {
namespace {

using namespace py::literals;

// Holds two connections to the daemon, both made to the same path: link.handle for the library's
// own requests and ctl_ for control requests. A non-null link.handle marks the object as open,
// while ctl_ is non-null for the object's whole life. Control requests run with the GIL released,
// and their failures are raised once it is held again.
class Sock {
public:
    Sock(const std::string &path, std::optional<uint32_t> wait_unit_ms) : path_(path) {
        // Set before the open. The setter takes no handle, so the value is not tied to this
        // object; without the argument the platform's current value stands.
        if (wait_unit_ms) sockplat_set_wait_unit_ms(*wait_unit_ms);
        mts_handle h = nullptr;
        int err = 0;
        {
            py::gil_scoped_release unlocked;
            h = sockplat_open(path.c_str());
            // Read before the scope ends: taking the GIL back can itself change errno, and the
            // message below would then give the wrong reason.
            err = errno;
        }
        if (h == nullptr) {
            raise_error(ACL_TCAM_ERR_SYS_CODE(err), path + ": no daemon to connect to (" + std::strerror(err) + ")");
        }
        // Stored before the control connection is tried, so that close_now() finds the handle and
        // closes it if that connection fails.
        link.handle = h;
        link.kind = "daemon";
        bool ok = false;
        {
            py::gil_scoped_release unlocked;
            ok = ctl_->connect(path);
        }
        if (!ok) {
            // Copied before close_now(), which replaces the client that holds the text. The
            // explicit close is needed because the destructor does not run for an object whose
            // constructor throws.
            const std::string why = ctl_->error();
            close_now();
            raise_error(ACL_TCAM_ERR_SYS_CODE(ENOTCONN), path + ": the daemon's control connection failed: " + why);
        }
    }
    // No request can run any more: no lock to take.
    ~Sock() { close_now(); }
    Sock(const Sock &) = delete;
    Sock &operator=(const Sock &) = delete;

    void close() {
        if (link.handle == nullptr) return;
        link.closing([&] { close_now(); });
    }
    void close_now() {
        if (link.handle == nullptr) return;
        sockplat_close(link.handle);
        link.handle = nullptr;
        // Replaced and not just reset, so that ctl_ never becomes null and ctl() has only the
        // handle to check.
        ctl_ = std::make_unique<emud::ControlClient>();  // the old one's connection closed
    }

    // The control client, once the chassis is known to be open.
    emud::ControlClient &ctl() {
        link.get();
        return *ctl_;
    }

    // A control request that answers with success or failure.
    template <class F>
    void control(const char *what, F &&f) {
        // f runs without the GIL, so it may use the client and plain C++ values but no Python
        // objects. The inner scope ends before the result is looked at, because raising needs the
        // GIL again. A false result is raised as EPROTO with the client's own error text after the
        // name of the request.
        emud::ControlClient &c = ctl();
        bool ok = false;
        {
            py::gil_scoped_release unlocked;
            ok = f(c);
        }
        if (!ok) raise_error(ACL_TCAM_ERR_SYS_CODE(EPROTO), std::string(what) + ": " + c.error());
    }

    // Asks the daemon anew on each call, so name, linecards, regions and faults cost a round trip
    // apiece and show its state at that moment. The dereference at the end relies on raise_error
    // not returning.
    emud::ShowReply show() {
        emud::ControlClient &c = ctl();
        std::optional<emud::ShowReply> s;
        {
            py::gil_scoped_release unlocked;
            s = c.show();
        }
        if (!s) raise_error(ACL_TCAM_ERR_SYS_CODE(EPROTO), "show: " + c.error());
        return *s;
    }

    Link link;
    std::string path_;

private:
    std::unique_ptr<emud::ControlClient> ctl_ = std::make_unique<emud::ControlClient>();
};

uint8_t u8_arg(uint32_t v, const char *name) {
    if (v > 255) throw py::value_error(std::string(name) + ": 0 to 255, not " + std::to_string(v));
    return static_cast<uint8_t>(v);
}

}  // namespace
}  // namespace acl_py

PYBIND11_MODULE(_sock, m) {
    using namespace acl_py;
    m.doc() = "The library on the socket platform, against a running acl-tcam-emud.";
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    bind_codec(m);
    m.def("outstanding_refs", [] { return sockplat_outstanding_refs(); });
    m.def("bad_drops", [] { return sockplat_bad_drops(); });

    py::class_<Sock> c(m, "Backend", py::module_local());
    c.def(py::init<const std::string &, std::optional<uint32_t>>(), "socket_path"_a, "wait_unit_ms"_a);
    c.def("close", &Sock::close);
    c.def_property_readonly("closed", [](const Sock &b) { return b.link.handle == nullptr; });
    // Tests the handle first, so that a closed object answers False instead of raising. An open
    // handle can also answer False, when the platform no longer counts it as connected.
    c.def_property_readonly("connected", [](Sock &b) { return b.link.handle != nullptr && sockplat_connected(b.link.handle) != 0; });
    c.def_property_readonly("client_id", [](Sock &b) { return sockplat_client_id(b.link.get()); });
    c.def_property_readonly("name", [](Sock &b) { return b.show().chassis; });
    c.def("linecards", [](Sock &b) {
        py::list out;
        // The loop runs over a member of the temporary that show() returns; binding to the member
        // directly keeps the whole reply alive until the loop ends. A function call in between
        // that returned a reference would lose that.
        for (const emud::LinecardState &l : b.show().linecards) out.append(py::make_tuple(l.slot, l.node, l.card_id));
        return out;
    });
    c.def("records", [](Sock &b, uint32_t node, uint32_t instance, uint32_t region) {
        emud::ControlClient &cc = b.ctl();
        std::optional<emud::DumpReply> d;
        // Narrowed before the request, so that an out-of-range argument raises without anything
        // being sent.
        const uint8_t i = u8_arg(instance, "instance"), r = u8_arg(region, "region");
        {
            py::gil_scoped_release unlocked;
            d = cc.dump(node, i, r);
        }
        if (!d) raise_error(ACL_TCAM_ERR_SYS_CODE(EPROTO), "dump: " + cc.error());
        py::list out;
        for (const emud::DumpRecord &rec : d->records) {
            out.append(py::make_tuple(py::bytes(reinterpret_cast<const char *>(rec.bytes.data()), rec.bytes.size()), rec.gen6));
        }
        return out;
    }, "node"_a, "instance"_a, "region"_a);
    c.def("regions", [](Sock &b) {
        py::list out;
        for (const emud::LinecardState &l : b.show().linecards) {
            for (const emud::RegionState &r : l.regions) {
                out.append(py::make_tuple(l.node, r.instance, r.region, r.entries, r.capacity, r.kind));
            }
        }
        return out;
    });
    c.def("faults", [](Sock &b, uint32_t node) -> py::object {
        for (const emud::LinecardState &l : b.show().linecards) {
            if (l.node != node) continue;
            py::dict d;
            // Here an error number of 0 means that no refusal is set; it becomes None, so that the
            // dict reads the same as the one from _inproc.
            d["refuse"] = l.faults.refuse_err != 0 ? py::object(py::int_(l.faults.refuse_err)) : py::object(py::none());
            d["refuse_count"] = l.faults.refuse_count;
            d["silent"] = l.faults.silent;
            d["late_ms"] = l.faults.late_ms;
            d["nth"] = l.faults.nth;
            d["nth_status"] = l.faults.nth_status;
            return d;
        }
        raise_error(ACL_TCAM_ERR_INVALID_ARG, "node " + std::to_string(node) + " is not a linecard of the chassis");
    }, "node"_a);
    // The request has two plain numbers whose meaning depends on the kind: error and count for
    // refuse, milliseconds and 0 for late, position and status for nth, and 0 twice for silent and
    // clear. The bindings below capture this lambda by value because they outlive the module's
    // init function, where it is a local.
    auto fault = [](Sock &b, uint32_t node, emud::FaultKind k, uint32_t a, uint32_t x) {
        b.control("fault", [&](emud::ControlClient &cc) { return cc.fault(emud::FaultRequest{node, k, a, x}); });
    };
    c.def("fault_refuse", [fault](Sock &b, uint32_t node, int err, size_t count) {
        fault(b, node, emud::FaultKind::refuse, static_cast<uint32_t>(err), static_cast<uint32_t>(count));
    }, "node"_a, "err"_a, "count"_a);
    c.def("fault_silent", [fault](Sock &b, uint32_t node) { fault(b, node, emud::FaultKind::silent, 0, 0); }, "node"_a);
    c.def("fault_late", [fault](Sock &b, uint32_t node, uint32_t ms) { fault(b, node, emud::FaultKind::late, ms, 0); },
          "node"_a, "ms"_a);
    c.def("fault_nth", [fault](Sock &b, uint32_t node, size_t n, uint32_t status) {
        fault(b, node, emud::FaultKind::nth, static_cast<uint32_t>(n), status);
    }, "node"_a, "n"_a, "status"_a);
    c.def("fault_clear", [fault](Sock &b, uint32_t node) { fault(b, node, emud::FaultKind::clear, 0, 0); }, "node"_a);
    c.def("reload", [](Sock &b, uint32_t node) {
        b.control("reload", [&](emud::ControlClient &cc) { return cc.reload(node); });
    }, "node"_a);
    c.def("reset", [](Sock &b) { b.control("reset", [](emud::ControlClient &cc) { return cc.reset(); }); });
    c.def("set_capacity", [](Sock &b, uint32_t node, uint32_t instance, uint32_t region, size_t capacity) {
        const uint8_t i = u8_arg(instance, "instance"), r = u8_arg(region, "region");
        b.control("capacity", [&](emud::ControlClient &cc) {
            return cc.set_capacity(node, i, r, static_cast<uint32_t>(capacity));
        });
    }, "node"_a, "instance"_a, "region"_a, "capacity"_a);
    c.def("inits", [](Sock &b, uint32_t node, uint32_t instance) {
        emud::ControlClient &cc = b.ctl();
        // instance indexes the inits array of the reply, so it is held to 0 or 1 here, before the
        // request; u8_arg would let 2 to 255 through.
        if (instance > 1) throw py::value_error("instance: 0 or 1");
        std::optional<emud::NodeState> s;
        {
            py::gil_scoped_release unlocked;
            s = cc.state(node);
        }
        if (!s) raise_error(ACL_TCAM_ERR_SYS_CODE(EPROTO), "state: " + cc.error());
        return s->inits[instance];
    }, "node"_a, "instance"_a);
    c.def("node_state", [](Sock &b, uint32_t node) {
        emud::ControlClient &cc = b.ctl();
        std::optional<emud::NodeState> s;
        {
            py::gil_scoped_release unlocked;
            s = cc.state(node);
        }
        if (!s) raise_error(ACL_TCAM_ERR_SYS_CODE(EPROTO), "state: " + cc.error());
        py::dict d;
        d["handled"] = s->handled;
        d["last_sap"] = s->last_sap;
        d["last_opcode"] = s->last_opcode;
        d["last_status"] = s->last_status;
        return d;
    }, "node"_a);
    // The optional tells a failed request from an empty table: the first raises, the second gives
    // an empty list.
    c.def("interop4_routes", [](Sock &b) {
        emud::ControlClient &cc = b.ctl();
        std::optional<std::vector<emud::Route>> routes;
        {
            py::gil_scoped_release unlocked;
            routes = cc.routes();
        }
        if (!routes) raise_error(ACL_TCAM_ERR_SYS_CODE(EPROTO), "routes: " + cc.error());
        py::list out;
        for (const emud::Route &r : *routes) out.append(py::make_tuple(r.vsan, r.domain, r.flags));
        return out;
    });
    c.def("requests", [](Sock &b) {
        emud::ControlClient &cc = b.ctl();
        std::optional<emud::RequestLog> log;
        {
            py::gil_scoped_release unlocked;
            log = cc.requests();
        }
        if (!log) raise_error(ACL_TCAM_ERR_SYS_CODE(EPROTO), "requests: " + cc.error());
        py::list out;
        for (const emud::LoggedRequest &q : log->requests) {
            out.append(py::make_tuple(q.node, q.sap, q.opcode, q.status, q.replied));
        }
        return out;
    });
    c.def("vsan_mask", [](Sock &b, uint32_t node) -> py::object {
        emud::ControlClient &cc = b.ctl();
        std::optional<emud::NodeState> s;
        {
            py::gil_scoped_release unlocked;
            s = cc.state(node);
        }
        if (!s) raise_error(ACL_TCAM_ERR_SYS_CODE(EPROTO), "state: " + cc.error());
        // The reply has a flag of its own for this, so a mask of zeros comes back as a tuple and
        // only an absent one as None.
        if (!s->has_vsan_mask) return py::none();
        return py::make_tuple(s->vsan_mask[0], s->vsan_mask[1], s->vsan_mask[2], s->vsan_mask_flags);
    }, "node"_a);
    bind_requests(c);
}
