// acl_tcam._inproc: the library on the software platform with the linecard
// service emulator behind it, in the Python process.  The chassis comes from
// a chassis file (the daemon's format) and is described to the platform's
// databases the way the switch's would describe it.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "acl_tcam/capture.h"
#include "acl_tcam/emu.h"
#include "acl_tcam/swplat.h"
#include "chassis_file.h"
#include "common.h"
#include "layouts.h"

namespace acl_py {
namespace {

using namespace py::literals;

// The emulator and the platform are process-wide: one chassis at a time.
bool g_open = false;

class InProc {
public:
    InProc(const std::string &chassis_file, const std::optional<std::string> &capture) {
        // Checked before anything is touched: swplat::reset() below acts on the whole process and
        // would pull the platform from under a chassis that is still open.
        if (g_open) raise_error(ACL_TCAM_ERR_INVALID_ARG, "an in-process chassis is open already: close it first");
        std::string error;
        // Read before the platform is reset, so a file that cannot be read raises ValueError with
        // the reader's message and leaves the platform as it was.
        auto chassis = emud::read_chassis_file(chassis_file, &error);
        if (!chassis) throw py::value_error(error);
        chassis_ = std::move(*chassis);
        swplat::reset();
        if (capture) {
            if (!swplat::capture_start(*capture, &error)) throw py::value_error(*capture + ": " + error);
            // Set only once the recording has started, since close_now() and stop_capture() decide
            // on this flag alone whether there is one to stop.
            capturing_ = true;
        }
        for (const emud::Module &m : chassis_.modules) swplat::add_module(m.slot, m.card_id);
        // The chassis file and the platform have interface records of different types, so the
        // fields are copied one by one; a field added to both has to be added here too, or the
        // file's value never reaches the platform. The interface index goes beside the record, as
        // an argument of its own.
        for (const emud::Interface &i : chassis_.interfaces) {
            swplat::Interface s;
            s.type = i.type;
            s.pc_subtype = i.pc_subtype;
            s.slot = i.slot;
            s.eth_slot = i.eth_slot;
            s.eth_field2 = i.eth_field2;
            s.eth_field3 = i.eth_field3;
            s.in_idxmap = i.in_idxmap;
            s.node = i.node;
            s.idx_slot = i.idx_slot;
            s.has_out_tcam_index = i.has_out_tcam_index;
            s.out_tcam_index = i.out_tcam_index;
            s.kestrin_out_tcam_index = i.kestrin_out_tcam_index;
            swplat::add_interface(i.if_index, s);
        }
        // Keeps the order of the file's list. The reported count is passed on separately below and
        // not worked out from the list's length: a port channel with a reported count of 3 and two
        // members listed is handed on as 3 and those two.
        auto members = [](const std::vector<emud::Member> &in) {
            std::vector<swplat::Member> out;
            for (const emud::Member &m : in) out.push_back({m.if_index, m.member_byte});
            return out;
        };
        for (const emud::PortChannel &p : chassis_.port_channels) swplat::add_port_channel(p.if_index, members(p.members), p.reported);
        for (const emud::Vfc &v : chassis_.vfcs) swplat::add_vfc(v.if_index, members(v.bindings), v.reported);
        for (const emud::Path &p : chassis_.paths) swplat::add_path(p.path_index, p.if_index);
        svc_ = std::make_unique<emu::Service>();
        // The linecards go in before configure_regions(), which addresses the service by their
        // nodes.
        for (const emud::Linecard &l : chassis_.linecards) svc_->add_linecard(l.node);
        configure_regions();
        link.handle = swplat::open_handle();
        link.kind = "in-process";
        // Set last, so that a constructor that throws on the way leaves the flag false and another
        // chassis can still be opened.
        g_open = true;
    }
    // No request can run any more: no lock to take.
    ~InProc() { close_now(); }
    InProc(const InProc &) = delete;
    InProc &operator=(const InProc &) = delete;

    void close() {
        // Closing twice does nothing the second time. The teardown runs inside link.closing()
        // here, while the destructor calls close_now() directly.
        if (link.handle == nullptr) return;
        link.closing([&] { close_now(); });
    }
    // Undoes the constructor: the service goes first, then the recording, then the handle.
    // Clearing link.handle makes a further call return at once, so the destructor has nothing left
    // to do after an explicit close. Clearing g_open comes last and lets the next chassis in.
    void close_now() {
        if (link.handle == nullptr) return;
        svc_.reset();
        if (capturing_) swplat::capture_stop();
        capturing_ = false;
        swplat::close_handle(link.handle);
        link.handle = nullptr;
        g_open = false;
    }

    // Ends the recording (the file is whole from then on); the chassis goes on.
    void stop_capture() {
        if (!capturing_) return;
        swplat::capture_stop();
        // Cleared so that close_now() does not stop the recording a second time.
        capturing_ = false;
    }
    bool capturing() const { return capturing_; }

    emu::Service &svc() {
        // Called for its check, not its value: close_now() leaves svc_ null, so the chassis has to
        // be known to be open before the dereference.
        link.get();
        return *svc_;
    }

    // Applies the file's region settings to the service. A capacity of 0 in the file leaves the
    // service's own capacity alone, while the entry kind is set for every region listed. It runs
    // at opening and again on reset, where a nonzero capacity from the file replaces one set from
    // Python.
    void configure_regions() {
        for (const emud::Linecard &l : chassis_.linecards) {
            for (const emud::RegionConfig &g : l.regions) {
                if (g.capacity != 0) svc_->set_capacity(l.node, g.instance, g.region, g.capacity);
                svc_->set_entry_kind(l.node, g.instance, g.region, g.kind);
            }
        }
    }

    Link link;
    // Needed after the constructor too: reset reads the region settings from it again, and name
    // and linecards answer from it. It outlives close(), so name still answers on a closed
    // chassis.
    emud::Chassis chassis_;

private:
    std::unique_ptr<emu::Service> svc_;
    bool capturing_ = false;
};

// The decoder's header layouts, by name: [(field, width), ...].
py::dict layouts() {
    namespace d = acl::decoder;
    py::dict out;
    auto put = [&](const char *name, d::Layout l) {
        py::list fields;
        for (const d::HField &f : l) fields.append(py::make_tuple(f.name, f.width));
        out[name] = fields;
    };
    put("program", d::kProgram);
    put("program_gen6", d::kProgramGen6);
    put("program_at_location", d::kProgramLoc);
    put("delete", d::kDelete);
    put("delete_gen6", d::kDeleteGen6);
    put("delete_at_location", d::kDeleteLoc);
    put("update_matching", d::kUpdMatch);
    put("move_matching", d::kMoveMatch);
    put("upd_match_and_program", d::kUpdMatchProg);
    put("search_and_overwrite", d::kSearchOverwrite);
    put("update_adj", d::kAdjUpdate);
    put("flip_share_adj", d::kFlipShare);
    put("update_adj_drops", d::kAdjDropsHead);
    put("redirect_drops", d::kRedirectDrops);
    put("flip", d::kFlip);
    put("fcoe_interface", d::kFcoeIntf);
    put("fcoe_interface_to_fib", d::kFcoeFib);
    put("interop4_local_route", d::kInterop4);
    put("dump", d::kDump);
    put("get_sloc", d::kSloc);
    put("print_shadow", d::kPrintShadow);
    put("download", d::kDownload);
    put("usage", d::kUsage);
    put("init", d::kInitHead);
    put("reply_status", d::kStatusReply);
    put("reply_status_seq", d::kStatusSeqReply);
    put("reply_match", d::kMatchReply);
    put("reply_dump", d::kDumpReply);
    put("reply_shadow", d::kShadowReply);
    return out;
}

// The decoder's requests: (opcode, name, reply field count or -1, tail).
py::list requests_table() {
    namespace d = acl::decoder;
    py::list out;
    for (const d::Request &r : d::kRequests) {
        const char *tail = "unread";
        if (r.reply) {
            switch (r.reply->tail) {
                case d::Tail::unread: tail = "unread"; break;
                case d::Tail::tlvs: tail = "tlvs"; break;
                case d::Tail::data: tail = "data"; break;
                case d::Tail::text: tail = "text"; break;
            }
        }
        py::list reply;
        if (r.reply) {
            for (const d::HField &f : r.reply->fields) reply.append(py::make_tuple(f.name, f.width));
        }
        // None stands for a request without a reply layout, and its tail is then "unread"; an
        // empty list would be a reply layout without fields. Both arms are wrapped in py::object
        // because the conditional needs one type.
        out.append(py::make_tuple(r.opcode, r.name, r.reply ? py::object(reply) : py::object(py::none()), tail));
    }
    return out;
}

// The benchmark's C side (bench/python_bench.py): the same work through the
// C API alone, timed here.  n kind-0 entries of four fields, each allocated
// and written with the codec, queued and programmed in one request to node;
// seconds from the first allocation to the request's return.
double bench_c_program(InProc &b, size_t n, uint32_t node, uint8_t region) {
    // Fetched while the GIL is still held. From the next line to the return other Python threads
    // may run, so nothing below may touch a Python object.
    const mts_handle h = b.link.get();
    py::gil_scoped_release unlocked;
    const auto start = std::chrono::steady_clock::now();
    std::vector<acl_tcam_entry *> entries(n, nullptr);
    // Sized up front and never grown: the queue links the elements by address, and a reallocation
    // would leave it with dangling pointers.
    std::vector<gen_queue_elem> elems(n);
    gen_queue queue{};
    // Bits 0, 1, 3 and 4, which make 0x1b: one for each field the loop sets (permit, vsan, source,
    // destination). A field added to the loop needs its bit here as well.
    const uint64_t mask = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 4);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t permit = 1;
        // Only the source differs between entries, counting up from 0x010000: entry 5 gets
        // 0x010005.
        const uint32_t vsan = 100, src = 0x010000u + static_cast<uint32_t>(i), dst = 0x020001u;
        acl_tcam_entry_alloc(0, &entries[i], mask);
        acl_tcam_set_field(0, entries[i], 1u << 0, &permit);
        acl_tcam_set_field(0, entries[i], 1u << 1, &vsan);
        acl_tcam_set_field(0, entries[i], 1u << 3, &src);
        acl_tcam_set_field(0, entries[i], 1u << 4, &dst);
        elems[i].data = entries[i];
        enqueue_tail(&queue, &elems[i]);
    }
    const acl_tcam_status st = acl_tcam_program_entries(h, 0, region, node, 100, ACL_TCAM_FLAG_NODE_ADDR, &queue);
    const auto end = std::chrono::steady_clock::now();
    // The clock has been read already, so the freeing is not timed. The entries still belong to
    // this function after the request, whether or not it succeeded.
    for (acl_tcam_entry *e : entries) std::free(e);
    // A failed request gives -1.0, which cannot be mistaken for a time because steady_clock never
    // runs backwards.
    if (st != 0) return -1.0;
    return std::chrono::duration<double>(end - start).count();
}

// reps one-entry program requests to node; seconds per request.
double bench_c_one(InProc &b, size_t reps, uint32_t node, uint8_t region) {
    const mts_handle h = b.link.get();
    py::gil_scoped_release unlocked;
    acl_tcam_entry *e = nullptr;
    const uint32_t vsan = 100;
    // The entry and its queue are made once, before the clock starts, so the loop times requests
    // and not the building of entries. The same queue is passed on every turn.
    acl_tcam_entry_alloc(0, &e, 1u << 1);
    acl_tcam_set_field(0, e, 1u << 1, &vsan);
    gen_queue_elem elem{nullptr, e};
    gen_queue queue{};
    enqueue_tail(&queue, &elem);
    acl_tcam_status st = 0;
    const auto start = std::chrono::steady_clock::now();
    // Stops at the first failed request; the result is then -1.0 and not an average over the
    // requests that went through.
    for (size_t i = 0; i < reps && st == 0; ++i) {
        st = acl_tcam_program_entries(h, 0, region, node, 100, ACL_TCAM_FLAG_NODE_ADDR, &queue);
    }
    const auto end = std::chrono::steady_clock::now();
    std::free(e);
    if (st != 0) return -1.0;
    return std::chrono::duration<double>(end - start).count() / static_cast<double>(reps);
}

// Without the check the cast would wrap: 256 would become 0 and address a different instance or
// region. 255 is the last value accepted.
uint8_t u8_arg(uint32_t v, const char *name) {
    if (v > 255) throw py::value_error(std::string(name) + ": 0 to 255, not " + std::to_string(v));
    return static_cast<uint8_t>(v);
}

}  // namespace
}  // namespace acl_py

PYBIND11_MODULE(_inproc, m) {
    using namespace acl_py;
    m.doc() = "The library on the software platform with the linecard service emulator (in-process chassis).";
    // Console lines would go to the process's C stdout; the package turns
    // them on on demand (acl_tcam.set_console).
    acl_tcam_set_console(ACL_TCAM_CONSOLE_OFF, nullptr, nullptr);
    bind_codec(m);
    m.def("status_name", [](uint32_t status) -> std::optional<std::string> {
        const char *n = emu::status_name(status);
        return n != nullptr ? std::optional<std::string>(n) : std::nullopt;
    });
    m.def("outstanding_refs", [] { return swplat::outstanding_refs(); });
    m.def("bad_drops", [] { return swplat::bad_drops(); });
    m.def("capture_count", [] { return swplat::capture_count(); });
    m.def("layouts", &layouts);
    m.def("requests_table", &requests_table);

    // Shares its Python name, Backend, and much of its method set, argument names and tuple shapes
    // with the class in _sock, so a change to one usually has to be matched in the other.
    // module_local keeps the type's registration to this extension module.
    py::class_<InProc> c(m, "Backend", py::module_local());
    c.def(py::init<const std::string &, const std::optional<std::string> &>(), "chassis_file"_a, "capture"_a);
    c.def("close", &InProc::close);
    c.def("stop_capture", &InProc::stop_capture);
    c.def_property_readonly("capturing", &InProc::capturing);
    // Reads the handle itself and not link.get(), so that it answers on a closed chassis too.
    c.def_property_readonly("closed", [](const InProc &b) { return b.link.handle == nullptr; });
    c.def_property_readonly("name", [](const InProc &b) { return b.chassis_.name; });
    c.def("linecards", [](InProc &b) {
        b.link.get();
        py::list out;
        for (const emud::Linecard &l : b.chassis_.linecards) out.append(py::make_tuple(l.slot, l.node, l.card_id));
        return out;
    });
    c.def("records", [](InProc &b, uint32_t node, uint32_t instance, uint32_t region) {
        const auto recs = b.svc().entries(node, u8_arg(instance, "instance"), u8_arg(region, "region"));
        py::list out;
        for (const emu::Record &r : recs) {
            // Built with an explicit length, so that zero bytes inside a record do not cut it
            // short.
            out.append(py::make_tuple(py::bytes(reinterpret_cast<const char *>(r.bytes.data()), r.bytes.size()), r.gen6));
        }
        return out;
    }, "node"_a, "instance"_a, "region"_a);
    c.def("count", [](InProc &b, uint32_t node, uint32_t instance, uint32_t region) {
        return b.svc().count(node, u8_arg(instance, "instance"), u8_arg(region, "region"));
    }, "node"_a, "instance"_a, "region"_a);
    c.def("capacity", [](InProc &b, uint32_t node, uint32_t instance, uint32_t region) {
        return b.svc().capacity(node, u8_arg(instance, "instance"), u8_arg(region, "region"));
    }, "node"_a, "instance"_a, "region"_a);
    c.def("set_capacity", [](InProc &b, uint32_t node, uint32_t instance, uint32_t region, size_t capacity) {
        b.svc().set_capacity(node, u8_arg(instance, "instance"), u8_arg(region, "region"), capacity);
    }, "node"_a, "instance"_a, "region"_a, "capacity"_a);
    c.def("regions", [](InProc &b) {
        py::list out;
        for (const emu::RegionInfo &r : b.svc().regions()) {
            out.append(py::make_tuple(r.node, r.instance, r.region, r.count, r.capacity, r.kind));
        }
        return out;
    });
    c.def("requests", [](InProc &b) {
        py::list out;
        for (const emu::Handled &h : b.svc().handled()) out.append(py::make_tuple(h.node, h.sap, h.opcode, h.status, h.replied));
        return out;
    });
    c.def("faults", [](InProc &b, uint32_t node) {
        const emu::Faults f = b.svc().faults(node);
        py::dict d;
        // The service holds the error number as an optional: None in Python means that no refusal
        // is set, whatever the count says.
        d["refuse"] = f.refuse ? py::object(py::int_(*f.refuse)) : py::object(py::none());
        d["refuse_count"] = f.refuse_count;
        d["silent"] = f.silent;
        d["late_ms"] = f.delay.count();
        d["nth"] = f.nth;
        d["nth_status"] = f.nth_status;
        return d;
    }, "node"_a);
    c.def("fault_refuse", [](InProc &b, uint32_t node, int err, size_t count) { b.svc().refuse_sends(node, err, count); },
          "node"_a, "err"_a, "count"_a);
    c.def("fault_silent", [](InProc &b, uint32_t node) { b.svc().never_reply(node, true); }, "node"_a);
    c.def("fault_late", [](InProc &b, uint32_t node, uint32_t ms) { b.svc().answer_late(node, std::chrono::milliseconds(ms)); },
          "node"_a, "ms"_a);
    c.def("fault_nth", [](InProc &b, uint32_t node, size_t n, uint32_t status) { b.svc().fail_nth(node, n, status); },
          "node"_a, "n"_a, "status"_a);
    c.def("fault_clear", [](InProc &b, uint32_t node) { b.svc().clear_faults(node); }, "node"_a);
    // The node's faults are cleared first, so that one set earlier does not carry over to the
    // reloaded linecard.
    c.def("reload", [](InProc &b, uint32_t node) {
        b.svc().clear_faults(node);
        b.svc().reload(node);
    }, "node"_a);
    c.def("reset", [](InProc &b) {
        // The order matters: the file's capacities and entry kinds are applied to the cleared
        // service, where a clear after them could undo them.
        b.svc().clear();
        b.configure_regions();
    });
    c.def("inits", [](InProc &b, uint32_t node, uint32_t instance) { return b.svc().inits(node, u8_arg(instance, "instance")); },
          "node"_a, "instance"_a);
    c.def("interop4_routes", [](InProc &b) {
        py::list out;
        // The key is a pair, flattened here so that a route is a tuple of three, as in _sock.
        for (const auto &[key, flags] : b.svc().interop4_routes()) out.append(py::make_tuple(key.first, key.second, flags));
        return out;
    });
    // The return type is spelled out because None and a tuple are different C++ types, and a
    // lambda can deduce only one.
    c.def("vsan_mask", [](InProc &b, uint32_t node) -> py::object {
        const auto f = b.svc().vsan_mask(node);
        if (!f) return py::none();
        return py::make_tuple(f->byte1, f->byte2, f->byte3, f->flags);
    }, "node"_a);
    // region arrives as 32 bits and is narrowed by u8_arg, so that a value over 255 gives a
    // ValueError naming the argument.
    c.def("bench_c_program", [](InProc &b, size_t n, uint32_t node, uint32_t region) {
        return bench_c_program(b, n, node, u8_arg(region, "region"));
    }, "n"_a, "node"_a, "region"_a);
    c.def("bench_c_one", [](InProc &b, size_t reps, uint32_t node, uint32_t region) {
        return bench_c_one(b, reps, node, u8_arg(region, "region"));
    }, "reps"_a, "node"_a, "region"_a);
    bind_requests(c);
}
