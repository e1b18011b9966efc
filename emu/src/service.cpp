// The emulated ACL TCAM service: where each request goes (node, SAP,
// opcode), the injected faults, segment reassembly in front of the
// handlers, and the Service object's accessors.  The handlers live in one
// file per request family (entries.cpp, match.cpp, adjacency.cpp, fcoe.cpp,
// diagnostics.cpp).
#include <algorithm>
#include <thread>

#include "state.h"

// Takes requests from the platform's responders, finds the handler by node, SAP and opcode, and
// keeps the state that the accessors read. A request passes the injected faults, then reassembly
// if its opcode is segmented, then a handler for the node or for each linecard behind a group
// node; afterwards the arena is tidied and the request logged. One mutex guards the shared State:
// answer and the Service methods take it, while handlers and State helpers expect it held.
// Responders and send gate hold weak pointers, so they do not keep the State alive.
static_assert(2 * emu::kMostCapacity < emu::detail::Table::kMostNodes,
              "records and the ones a request still holds fit the hash's node numbers");

namespace emu {
namespace detail {
namespace {

using wire::put32;
using wire::Reader;

// Columns: opcode, reply layout, whether the request starts with its sequence number, the two
// places that serve it (the same one twice if there is just one), and whether it comes in
// segments. A new opcode needs a row here and a case in dispatch; a segmented one must also have
// its header length in segment_header_len.
constexpr Opcode kOpcodes[] = {
    {217, Layout::basic, false, Where::linecard, Where::linecard, false},
    {700, Layout::basic, false, Where::linecard, Where::linecard, false},
    {701, Layout::program, true, Where::linecard, Where::linecard, true},
    {703, Layout::basic, true, Where::linecard, Where::linecard, false},
    {704, Layout::match, true, Where::linecard, Where::linecard, true},
    {706, Layout::dump, true, Where::fixed_906, Where::fixed_906, false},
    {707, Layout::shadow, true, Where::linecard, Where::fixed_906, false},
    {708, Layout::basic, false, Where::linecard, Where::linecard, false},
    {709, Layout::match, true, Where::linecard, Where::linecard, false},
    {710, Layout::basic, true, Where::linecard, Where::linecard, false},
    {713, Layout::match, true, Where::linecard, Where::linecard, true},
    {714, Layout::basic, true, Where::linecard, Where::linecard, false},
    {715, Layout::match, true, Where::linecard, Where::linecard, false},
    {716, Layout::match, true, Where::linecard, Where::linecard, false},
    {717, Layout::basic, false, Where::fixed_940, Where::fixed_940, false},
    {718, Layout::basic, false, Where::linecard, Where::linecard, false},
    {1324, Layout::basic, false, Where::download, Where::download, false},
    {1333, Layout::basic, false, Where::linecard, Where::linecard, false},
    {1340, Layout::basic, false, Where::fixed_906, Where::fixed_906, false},
    {1341, Layout::sloc, true, Where::fixed_906, Where::fixed_906, false},
    {1342, Layout::basic, false, Where::fixed_0, Where::fixed_0, false},
    {1343, Layout::basic, false, Where::fixed_906, Where::fixed_906, false},
};

// Header length of a segmented request: the program header grows by the
// gen-6 word when its flags (offset 18) say so.
size_t segment_header_len(uint32_t opcode, std::span<const uint8_t> req) {
    if (opcode == 713) return 42;
    if (opcode == 704) return 46;
    Reader r(req);
    // Sequence number (4), three segment words (12), instance and region (2) come before the
    // flags: 18 bytes.
    r.skip(18);
    const uint32_t flags = r.u32();
    // Up to the flags' end there are 22 bytes; the reserved word, count, interface index and VSAN
    // add 16, giving 38, and the gen-6 word makes it 42. This must agree with what the program
    // handler skips before its records. A request too short to hold the flags is taken as 38.
    return r.ok() && (flags & kGen6Flag) != 0 ? 42 : 38;
}

}  // namespace

// Null also for a known opcode sent to the wrong place: 701 at the fixed node finds nothing, while
// 707 is found both at a linecard and at SAP 906 of the fixed node.
const Opcode *find_opcode(uint32_t opcode, Where where) {
    for (const Opcode &o : kOpcodes) {
        if (o.opcode == opcode && (o.where == where || o.also == where)) return &o;
    }
    return nullptr;
}

// Ignores the place, so that a misdirected request can still be refused in the layout its sender
// expects. Opcodes are unique in the table, so the first match is the right one.
const Opcode *any_opcode(uint32_t opcode) {
    for (const Opcode &o : kOpcodes) {
        if (o.opcode == opcode) return &o;
    }
    return nullptr;
}

Where where_of(uint32_t node, uint32_t sap) {
    // At the fixed node any SAP other than 906 and 940 counts as SAP 0. For the other nodes the
    // SAP plays no part.
    if (node == kFixedNode) return sap == 906 ? Where::fixed_906 : sap == 940 ? Where::fixed_940 : Where::fixed_0;
    if (node == kDownloadNode) return Where::download;
    return Where::linecard;
}

// Gives 0 when the opcode is unknown, does not start with a sequence number, or the request is
// shorter than four bytes, so that a failure reply can be built for any input.
uint32_t seq_of(std::span<const uint8_t> req, const Opcode *op) {
    if (op == nullptr || !op->seq_first) return 0;
    Reader r(req);
    const uint32_t seq = r.u32();
    return r.ok() ? seq : 0;
}

// The match layout puts word0 ahead of the status; the other layouts ignore word0 and start with
// the status.
Bytes reply(Layout layout, uint32_t status, uint32_t seq, uint32_t word0) {
    Bytes out;
    if (layout == Layout::match) {
        put32(out, word0);
        put32(out, status);
        put32(out, 0);
        put32(out, seq);
        return out;
    }
    put32(out, status);
    put32(out, 0);
    put32(out, seq);
    // Zero padding brings the 12 common bytes to the layout's fixed length: 16 for program, 36 for
    // dump, 21 for shadow, 20 for sloc. Basic stays at 12.
    switch (layout) {
    case Layout::program: put32(out, 0); break;
    case Layout::dump: out.resize(36, 0); break;
    case Layout::shadow: out.resize(21, 0); break;
    case Layout::sloc: out.resize(20, 0); break;
    default: break;
    }
    return out;
}

// True for an empty span as well.
bool all_zero(std::span<const uint8_t> b) {
    return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

}  // namespace detail

using namespace detail;

// Makes the region on first use, with default settings. The map holds pointers, so the returned
// reference stays good while other regions are added. Regions share the one arena, which is why
// compaction has to be given all their tables.
Region &Service::State::region(uint32_t node, uint8_t instance, uint8_t region_id) {
    auto &slot = regions[RegionKey{node, instance, region_id}];
    if (!slot) slot = std::make_unique<Region>(arena);
    return *slot;
}

// Adds nothing to the map, so reads can use it freely; callers must treat null as an empty region
// of kind 0 and default capacity.
const Region *Service::State::find_region(uint32_t node, uint8_t instance, uint8_t region_id) const {
    const auto it = regions.find(RegionKey{node, instance, region_id});
    return it == regions.end() ? nullptr : it->second.get();
}

bool Service::State::has_linecard(uint32_t node) const {
    return std::find(linecards.begin(), linecards.end(), node) != linecards.end();
}

std::optional<int32_t> Service::State::entry_kind(uint32_t node, uint32_t instance,
                                                  uint32_t region_id) const {
    // Checked before the casts below, which would otherwise turn region 256 into region 0.
    if (instance > 0xff || region_id > 0xff) return std::nullopt;
    const auto kind_at = [&](uint32_t n) {
        const Region *r = find_region(n, static_cast<uint8_t>(instance), static_cast<uint8_t>(region_id));
        return r == nullptr ? 0 : r->kind;
    };
    if (has_linecard(node)) return kind_at(node);
    // A group node has a kind only if its linecards agree. With kinds 0 and 0 the answer is 0;
    // with 0 and 1 there is none, as no single record format would suit every member. A linecard
    // without the region counts as kind 0.
    if (!is_group(node) || linecards.empty()) return std::nullopt;
    const int first = kind_at(linecards.front());
    for (uint32_t member : linecards) {
        if (kind_at(member) != first) return std::nullopt;
    }
    return first;
}

void Service::State::tidy() {
    // Compaction copies every live byte once; it pays when at least as many
    // bytes are garbage, so that its cost is spread over the requests that
    // made them.
    // It also keeps chunk numbers within what a record's location holds.
    const bool many_chunks = arena.chunks() >= Loc::kMostChunks / 2;
    // Below the chunk limit, garbage must both exceed the live bytes and reach 1 MiB. With 3 MiB
    // live, 2 MiB of garbage stays and 4 MiB is compacted. Nearing the chunk limit forces
    // compaction whatever the amounts.
    if (!many_chunks && (arena.garbage() <= arena.live() || arena.garbage() < (size_t{1} << 20))) return;
    compact(arena, tables());
}

// Collected afresh for each use, because requests and settings can add regions at any time.
std::vector<Table *> Service::State::tables() {
    std::vector<Table *> out;
    out.reserve(regions.size());
    for (auto &[key, r] : regions) out.push_back(&r->table);
    return out;
}

// A negative instance means all of them. Only records go; capacity and kind stay as they were set.
void Service::State::empty_node(uint32_t node, int instance) {
    for (auto &[key, r] : regions) {
        if (key.node == node && (instance < 0 || key.instance == instance)) r->table.clear();
    }
}

// Drops what requests left for the accessors outside the region tables. A new container of that
// sort must be added here, or it would survive Service::clear. Initialisation and reload leave
// these alone.
void Service::State::clear_kept() {
    vsan_masks.clear();
    ivr_traps.clear();
    share_flips.clear();
    adjacencies.clear();
    adj_drops.clear();
    redirects.clear();
    fcoe.clear();
    fib.clear();
    routes.clear();
    downloads.clear();
    usage.clear();
}

std::optional<swplat::Reply> Service::State::answer(uintptr_t sender, uint32_t node, uint32_t sap,
                                                    uint32_t opcode, std::span<const uint8_t> req) {
    const Where where = where_of(node, sap);
    const Opcode *served = find_opcode(opcode, where);
    // An opcode that is not served here is still answered in its own layout.
    const Opcode *op = served != nullptr ? served : any_opcode(opcode);
    const Layout layout = op != nullptr ? op->layout : Layout::basic;
    Handled h{node, sap, opcode, 0, false};

    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(mu);
        const Faults &f = faults[node].faults;
        // A silenced request is logged as unanswered with status 0 and goes no further: it changes
        // no table and does not count towards the N-th request fault.
        if (f.silent) {
            log_request(h);
            return std::nullopt;
        }
        delay = f.delay;
    }
    // A late answer keeps only its own caller waiting.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);

    std::lock_guard lock(mu);
    // Looked up again because the lock was released during the delay: clear_faults may have erased
    // the entry meanwhile, and a reference kept from before would dangle.
    Faults &f = faults[node].faults;
    // The N-th request fault counts requests: a segmented one at its first
    // segment, and answers it at its final one.
    const auto nth_hits = [&]() -> std::optional<uint32_t> {
        // Fires once. With nth set to 3 the counter goes 2, 1, 0 and the third request fails; at 0
        // the fault is off until it is set again.
        if (f.nth > 0 && --f.nth == 0) return f.nth_status;
        return std::nullopt;
    };
    // A whole request, at the node or at every linecard behind a group node
    // (the first failing member's reply wins, else the first member's).
    const auto take_whole = [&](std::span<const uint8_t> whole_req, Bytes *whole) -> Outcome {
        if (!is_group(node)) return dispatch(node, where, opcode, whole_req, whole);
        Outcome out;
        bool have = false;
        for (size_t i = 0; i < linecards.size(); ++i) {
            Bytes copy;
            // The handlers of segmented requests move the buffer into the arena, so each member
            // needs its own. With three linecards the first two get copies and the last takes the
            // original, which must therefore not be used up earlier.
            Bytes *mine = whole;
            if (whole != nullptr && i + 1 < linecards.size()) {
                copy = *whole;
                mine = &copy;
            }
            Outcome o = dispatch(linecards[i], where, opcode, whole_req, mine);
            // Statuses of ok, table full, bad instance give the table full reply. The remaining
            // members still run after a failure, and what the successful ones did is not undone.
            if (!have || (o.status != 0 && out.status == 0)) out = std::move(o);
            have = true;
        }
        // A group with no linecards has nobody to carry out the request, so it is answered as not
        // found.
        if (!have) out = fail(layout, kNotFound, seq_of(whole_req, op));
        return out;
    };

    Outcome out;
    if (served != nullptr && served->segmented) {
        Reader peek(req);
        peek.skip(4);
        const uint32_t segment = peek.u32();
        // Only segment 1 counts towards the N-th request, so a request in five segments counts
        // once. One too short to hold a segment number counts as well, since no later segment
        // could stand for it.
        const std::optional<uint32_t> doom = !peek.ok() || segment == 1 ? nth_hits() : std::nullopt;
        auto step = assembly.take(sender, node, opcode, req, segment_header_len(opcode, req), doom);
        switch (step.step) {
        // More segments are expected: no reply is sent, and the log shows status 0 and unanswered.
        case Reassembly::Step::pending: out = Outcome{0, std::nullopt}; break;
        case Reassembly::Step::bad: out = fail(layout, kBadSegment, step.seq); break;
        case Reassembly::Step::malformed: out = fail(layout, kMalformed, step.seq); break;
        case Reassembly::Step::doomed: out = fail(layout, step.status, step.seq); break;
        case Reassembly::Step::whole: {
            // The span and the pointer passed on refer to the same buffer. A handler that moves it
            // away must not read the span afterwards.
            Bytes whole = std::move(step.whole);
            out = take_whole(whole, &whole);
            break;
        }
        }
    } else if (const auto status = nth_hits()) {
        // Tested before the opcode is checked, so unknown opcodes also use up the count.
        out = fail(layout, *status, seq_of(req, op));
    } else if (served == nullptr) {
        out = fail(layout, kUnknownOpcode, seq_of(req, op));
    } else {
        // The init handler drops partial requests under each linecard's own number. Segments sent
        // to a group node are held under the group's number, and this is what drops those.
        if (opcode == 700) assembly.drop_node(node);
        out = take_whole(req, nullptr);
    }
    // Run once the handlers are done, because compaction moves record bytes and would invalidate
    // spans into the arena. The reply is a separate buffer and is not affected.
    tidy();
    h.status = out.status;
    h.replied = out.reply.has_value();
    log_request(h);
    if (!out.reply) return std::nullopt;
    return swplat::Reply(std::move(*out.reply));
}

// The buffer pointer must be set for 701, 704 and 713, the segmented rows of the table, and is
// ignored for the rest. The lock is held throughout.
Outcome Service::State::dispatch(uint32_t node, Where where, uint32_t opcode,
                                 std::span<const uint8_t> req, Bytes *whole) {
    switch (opcode) {
    case 700: return init(node, req);
    case 701: return program(node, std::move(*whole));
    case 703: return remove(node, req);
    case 704: return search_overwrite(node, std::move(*whole));
    case 706: return dump(req);
    // Node 0 tells the handler that the request came through the fixed node, so the linecard has
    // to be taken from its slot byte.
    case 707: return shadow(where == Where::linecard ? node : 0, req);
    case 708: return share_flip(node, req);
    case 709: return update_matching(node, req);
    case 710: return program_at_location(node, req);
    case 713: return update_and_program(node, std::move(*whole));
    case 714:
    case 217: return flip(node, opcode, req);
    case 715: return move_matching(node, req);
    case 716: return adjacency(node, req);
    case 717: return drops(req);
    case 718: return usage_msg(node, req);
    case 1324: return download(req);
    case 1333: return fcoe_interface(node, req);
    case 1340: return interop4(req);
    case 1341: return sloc(req);
    case 1342: return fib_notice(req);
    case 1343: return redirect(req);
    default: return fail(Layout::basic, kUnknownOpcode, 0);
    }
}

// ---------------------------------------------------------------- Service

const char *status_name(uint32_t status) {
    switch (status) {
    case kOk: return "ok";
    case kTableFull: return "table full";
    case kBadSegment: return "bad segment";
    case kMalformed: return "malformed request";
    case kUnknownOpcode: return "unknown opcode";
    case kBadInstance: return "bad TCAM instance";
    case kNotFound: return "no matching entry";
    case kBadLocation: return "location beyond the table";
    // Codes without a name give null, which a caller has to check before printing.
    default: return nullptr;
    }
}

namespace {
// The responder stays registered with the platform, so a strong pointer here would keep the State
// alive after its Service. Locking the weak one holds the State for the length of one answer, even
// if the Service is destroyed meanwhile.
void attach(const std::shared_ptr<Service::State> &st, uint32_t node, uint32_t sap) {
    std::weak_ptr<Service::State> weak = st;
    swplat::set_responder(node, sap, [weak, node, sap](uint32_t opcode, std::span<const uint8_t> req)
                                         -> std::optional<swplat::Reply> {
        auto s = weak.lock();
        if (!s) return std::nullopt;  // the service is gone: nobody answers
        // The sender is read at the time of the call and goes into reassembly, which keeps the
        // segments of different senders apart.
        return s->answer(reinterpret_cast<uintptr_t>(swplat::current_sender()), node, sap, opcode, req);
    });
}
}  // namespace

// Fixed, download and group nodes answer from the start; a linecard answers only once add_linecard
// has named it. A group request before that reaches no member and fails.
Service::Service() : state_(std::make_shared<State>()) {
    for (uint32_t sap : {906u, 940u, 0u}) attach(state_, kFixedNode, sap);
    attach(state_, kDownloadNode, 22);
    for (uint32_t g : kGroupNodes) {
        for (uint32_t sap : kLinecardSaps) attach(state_, g, sap);
    }
    std::weak_ptr<State> weak = state_;
    swplat::set_send_gate([weak](mts_handle, const mts_addr &dst, uint32_t) -> int {
        auto s = weak.lock();
        if (!s) return 0;
        std::lock_guard lock(s->mu);
        // Uses find rather than indexing, so that sends to nodes without faults leave no empty
        // entries behind. Returning 0 lets the send through.
        auto it = s->faults.find(dst.node);
        if (it == s->faults.end() || !it->second.faults.refuse) return 0;
        NodeFaults &nf = it->second;
        // A count of 0 refuses without limit. With a count of 2, the first two sends are refused
        // and the third passes.
        if (nf.faults.refuse_count != 0 && nf.refused >= nf.faults.refuse_count) return 0;
        ++nf.refused;
        return *nf.faults.refuse;
    });
}

// The gate is process-wide and has to be removed here. Responders stay registered, but their weak
// pointers no longer lock, so they answer nothing.
Service::~Service() { swplat::set_send_gate({}); }

void Service::add_linecard(uint32_t node) {
    {
        std::lock_guard lock(state_->mu);
        // Adding a node twice keeps one entry; otherwise a group request would run twice on that
        // linecard. The order of adding is the order in which group members are served.
        if (!state_->has_linecard(node)) state_->linecards.push_back(node);
    }
    // Done after the node is listed, so its first request already finds the linecard, and outside
    // the lock, which the responders themselves take when they answer.
    for (uint32_t sap : kLinecardSaps) attach(state_, node, sap);
}

std::vector<uint32_t> Service::linecards() const {
    std::lock_guard lock(state_->mu);
    return state_->linecards;
}

std::vector<Record> Service::entries(uint32_t node, uint8_t instance, uint8_t region, size_t first,
                                     size_t most) const {
    std::lock_guard lock(state_->mu);
    std::vector<Record> out;
    const Region *r = state_->find_region(node, instance, region);
    if (r == nullptr) return out;
    const auto [from, count] = page_of(r->table.size(), first, most);
    out.reserve(count);
    // The table is asked for a starting record only when the page has one; an empty page may start
    // past the end.
    uint32_t n = count == 0 ? Table::kNone : r->table.at(from);
    for (size_t i = 0; i < count; ++i, n = r->table.next(n)) {
        const auto b = r->table.bytes(n);
        out.push_back(Record{swplat::Bytes(b.begin(), b.end()), r->table.loc(n).gen6 != 0});
    }
    return out;
}

size_t Service::count(uint32_t node, uint8_t instance, uint8_t region) const {
    std::lock_guard lock(state_->mu);
    const Region *r = state_->find_region(node, instance, region);
    return r == nullptr ? 0 : r->table.size();
}

std::vector<RegionInfo> Service::regions() const {
    std::lock_guard lock(state_->mu);
    std::vector<RegionInfo> out;
    for (const auto &[key, r] : state_->regions) {
        // Merely naming a region in a request creates it, so those that are empty and still at
        // their defaults are left out as if they had not been made.
        if (r->table.size() == 0 && r->capacity == kDefaultCapacity && r->kind == 0) continue;
        out.push_back(RegionInfo{key.node, key.instance, key.region, r->table.size(), r->capacity,
                                 r->kind});
    }
    return out;
}

size_t Service::capacity(uint32_t node, uint8_t instance, uint8_t region) const {
    std::lock_guard lock(state_->mu);
    const Region *r = state_->find_region(node, instance, region);
    return r == nullptr ? kDefaultCapacity : r->capacity;
}

// Clamped to the limit that the assertion at the top relies on. Lowering it below the present size
// removes nothing, but further program requests are refused as table full until enough records are
// gone.
void Service::set_capacity(uint32_t node, uint8_t instance, uint8_t region, size_t capacity) {
    std::lock_guard lock(state_->mu);
    state_->region(node, instance, region).capacity = std::min(capacity, kMostCapacity);
}

// Any nonzero kind becomes 1, which keeps it usable as a table index. Records already held are
// neither checked again nor rewritten, though later requests and the shadow print read them by the
// new kind.
void Service::set_entry_kind(uint32_t node, uint8_t instance, uint8_t region, int kind) {
    std::lock_guard lock(state_->mu);
    state_->region(node, instance, region).kind = kind == 0 ? 0 : 1;
}

std::optional<int32_t> Service::entry_kind(uint32_t node, uint32_t instance, uint32_t region) const {
    std::lock_guard lock(state_->mu);
    return state_->entry_kind(node, instance, region);
}

std::function<std::optional<int32_t>(uint32_t, uint32_t, uint32_t)> Service::region_kind_lookup() const {
    // Holds a strong pointer, unlike the responders, so the lookup keeps working after the Service
    // is gone. It takes the lock itself and must not be called with it held.
    return [state = state_](uint32_t node, uint32_t instance, uint32_t region) {
        std::lock_guard lock(state->mu);
        return state->entry_kind(node, instance, region);
    };
}

// Counts initialisations that passed their checks. One sent to a group node counts at each
// linecard, not at the group's own number.
size_t Service::inits(uint32_t node, uint8_t instance) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->init_counts.find({node, instance});
    return it == state_->init_counts.end() ? 0 : it->second;
}

void Service::refuse_sends(uint32_t node, int err, size_t count) {
    std::lock_guard lock(state_->mu);
    NodeFaults &nf = state_->faults[node];
    nf.faults.refuse = err;
    nf.faults.refuse_count = count;
    // Setting the fault again starts a fresh count, whatever was refused before.
    nf.refused = 0;
}
void Service::never_reply(uint32_t node, bool on) {
    std::lock_guard lock(state_->mu);
    state_->faults[node].faults.silent = on;
}
void Service::answer_late(uint32_t node, std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mu);
    state_->faults[node].faults.delay = delay;
}
// Counts from the next request on; 0 turns the fault off. It applies to the node a request is
// addressed to, so a request to a group node does not use up the count of its members.
void Service::fail_nth(uint32_t node, size_t nth, uint32_t status) {
    std::lock_guard lock(state_->mu);
    state_->faults[node].faults.nth = nth;
    state_->faults[node].faults.nth_status = status;
}
void Service::clear_faults(uint32_t node) {
    std::lock_guard lock(state_->mu);
    state_->faults.erase(node);
    // An unfinished segmented request may already carry the failure assigned at its first segment,
    // so it is dropped along with the faults.
    state_->assembly.drop_node(node);
}
Faults Service::faults(uint32_t node) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->faults.find(node);
    return it == state_->faults.end() ? Faults{} : it->second.faults;
}

// Empties every instance of the node and forgets its partial requests, while capacities, kinds,
// faults and initialisation counts stay. The emptied tables may leave much garbage, hence the
// tidying.
void Service::reload(uint32_t node) {
    std::lock_guard lock(state_->mu);
    state_->empty_node(node, -1);
    state_->assembly.drop_node(node);
    state_->tidy();
}

// Resets everything but the list of linecards, which go on answering with empty tables.
void Service::clear() {
    std::lock_guard lock(state_->mu);
    // Regions keep their memory for what comes next; the record bytes go
    // all at once.
    clear_all(state_->arena, state_->tables());
    // The Region objects survive, so their settings must be put back by hand; a new per-region
    // setting has to be reset here too.
    for (auto &[key, r] : state_->regions) {
        r->capacity = kDefaultCapacity;
        r->kind = 0;
    }
    state_->init_counts.clear();
    state_->faults.clear();
    state_->assembly.clear();
    state_->handled.clear();
    state_->node_requests.clear();
    state_->clear_kept();
}

size_t Service::partial_requests() const {
    std::lock_guard lock(state_->mu);
    return state_->assembly.partial();
}

size_t Service::partial_bytes() const {
    std::lock_guard lock(state_->mu);
    return state_->assembly.partial_bytes();
}

void Service::set_partial_limits(size_t most_bytes, std::chrono::milliseconds most_age) {
    std::lock_guard lock(state_->mu);
    state_->assembly.set_limits(most_bytes, most_age);
}

void Service::drop_sender(mts_handle sender) {
    std::lock_guard lock(state_->mu);
    // The same conversion as in the responder, so the value matches the one the segments were
    // filed under.
    state_->assembly.drop_sender(reinterpret_cast<uintptr_t>(sender));
}

void Service::set_request_log(size_t size) {
    std::lock_guard lock(state_->mu);
    state_->handled.set_limit(size);
}

std::vector<Handled> Service::handled() const {
    std::lock_guard lock(state_->mu);
    return state_->handled.all();
}

size_t Service::handled_count() const {
    std::lock_guard lock(state_->mu);
    return state_->handled.size();
}

std::optional<Handled> Service::handled_at(size_t index) const {
    std::lock_guard lock(state_->mu);
    // Checked under the same lock as the read, since the log may have changed after the caller
    // asked for its size.
    if (index >= state_->handled.size()) return std::nullopt;
    return state_->handled.at(index);
}

Service::NodeRequests Service::node_requests(uint32_t node) const {
    std::lock_guard lock(state_->mu);
    const auto it = state_->node_requests.find(node);
    return it == state_->node_requests.end() ? NodeRequests{} : it->second;
}

namespace {
// Returns a copy, made while the caller still holds the lock, so the result stays valid after
// later requests change the map.
template <class M, class K>
auto find_in(const M &m, const K &key) -> std::optional<typename M::mapped_type> {
    auto it = m.find(key);
    if (it == m.end()) return std::nullopt;
    return it->second;
}
}  // namespace

std::optional<Flip> Service::vsan_mask(uint32_t node) const {
    std::lock_guard lock(state_->mu);
    return find_in(state_->vsan_masks, node);
}
std::optional<Flip> Service::ivr_trap(uint32_t node) const {
    std::lock_guard lock(state_->mu);
    return find_in(state_->ivr_traps, node);
}
std::optional<ShareFlip> Service::share_adj(uint32_t node) const {
    std::lock_guard lock(state_->mu);
    return find_in(state_->share_flips, node);
}
std::vector<Adjacency> Service::adjacencies(uint32_t node) const {
    std::lock_guard lock(state_->mu);
    // A node that has sent nothing gives an empty list, not an error.
    return find_in(state_->adjacencies, node).value_or(std::vector<Adjacency>{});
}
std::map<uint32_t, AdjDrops> Service::adj_drops() const {
    std::lock_guard lock(state_->mu);
    return state_->adj_drops;
}
std::vector<Redirect> Service::redirects() const {
    std::lock_guard lock(state_->mu);
    return state_->redirects;
}
std::vector<swplat::Bytes> Service::fcoe_interfaces(uint32_t node) const {
    std::lock_guard lock(state_->mu);
    return find_in(state_->fcoe, node).value_or(std::vector<swplat::Bytes>{});
}
std::vector<FibNotice> Service::fib_notices() const {
    std::lock_guard lock(state_->mu);
    return state_->fib;
}
std::map<std::pair<uint32_t, uint8_t>, uint32_t> Service::interop4_routes() const {
    std::lock_guard lock(state_->mu);
    return state_->routes;
}
std::vector<Download> Service::downloads() const {
    std::lock_guard lock(state_->mu);
    return state_->downloads;
}
std::optional<Usage> Service::usage(uint32_t node) const {
    std::lock_guard lock(state_->mu);
    return find_in(state_->usage, node);
}

}  // namespace emu
