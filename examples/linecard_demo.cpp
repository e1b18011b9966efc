// End-to-end demo: a chassis of emulated linecards, and a zoning-style
// workload driven through the library's public C API only.  The chassis is
// the emulator in this process on the software platform, or, in the build
// against the socket platform (acl_tcam_demo_daemon), the chassis of a
// running acl-tcam-emud (demo_chassis.h).  Each step prints what was asked, the status in words, what the
// emulated TCAM holds afterwards and the time it took; a step that runs
// longer than a second shows that it is still at work.  The library's own
// console lines go to a log file (--log, default acl_tcam_demo.log).  Where
// the build has the message capture, every message of the run is written to
// a pcap file (--capture, default the log's name ending in .pcap instead)
// for msgdump.  --entries sets the size of the zoning workload (default
// 6000).  Exit status 0 when every outcome is the one the scenario expects,
// 1 when any differs, 2 for a usage error or a log or capture that cannot be
// written.  The command line and its documentation: demo_doc.h (also the
// source of the manual page acl_tcam_demo(1)).
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acl_tcam.h"
#include "cli.h"
#include "demo_doc.h"
#include "acl_tcam/emu.h"  // the service's node addresses and status words
#include "client_support.h"
#include "demo_chassis.h"

namespace {

// The chassis's slots and interfaces are demo_chassis.h's; its regions:
constexpr uint8_t kZoneRegion = 1, kQuarantine = 2, kFcoeRegion = 0, kGen6Region = 5;
constexpr uint32_t kVsan = 100;
constexpr uint32_t kDefaultEntries = 6000;
// The most zoning entries a run takes: the emulator in this process holds
// what the workload needs, a region of acl-tcam-emud at most 4194304 entries
// (the most its chassis files and its capacity request give a region, as
// many as the emulator's regions hold).
#ifdef ACL_DEMO_DAEMON
constexpr uint32_t kMaxEntries = 4194304;
static_assert(kMaxEntries == emu::kMostCapacity);
constexpr const char *kMaxEntriesWhy = " (4194304: the most a region of acl-tcam-emud holds)";
#else
constexpr uint32_t kMaxEntries = 10000000;
constexpr const char *kMaxEntriesWhy = "";
#endif
constexpr uint32_t kZoneEntryBytes = 25;  // what CodecQueue::zone builds

constexpr uint32_t node(uint8_t slot) { return emu::Service::node_of_slot(slot); }
// ACL_TCAM_ERR_SYS with a message-service error number.
constexpr acl_tcam_status sys_code(uint32_t err) { return ACL_TCAM_ERR_SYS | (err & 0xfffu); }

// A status word in words: the service's own, a few of the library's in
// short, any other as the library words it.
std::string words(DemoChassis &chassis, acl_tcam_status st) {
    char buf[80];
    if (const std::string name = chassis.status_name(st); !name.empty()) return name;
    switch (st) {
    case ACL_TCAM_ERR_FORMAT: return "refused: format";
    case ACL_TCAM_ERR_INVALID_ARG: return "invalid argument";
    case ACL_TCAM_ERR_NO_PAYLOAD: return "reply without payload";
    case ACL_TCAM_ERR_NO_MEMORY: return "out of memory";
    case ACL_TCAM_ERR_BAD_INSTANCE: return "bad instance";
    case ACL_TCAM_ERR_NOT_TCAM_INTF: return "not a TCAM interface";
    default: break;
    }
    if ((st & 0xfffff000u) == ACL_TCAM_ERR_SYS) {
        const unsigned err = st & 0xfffu;
        std::snprintf(buf, sizeof buf, err == 62 ? "timed out (MTS error %u)" : "send refused (MTS error %u)", err);
        return buf;
    }
    char text[ACL_TCAM_STATUS_STR_LEN];
    return acl_tcam_status_str(st, text, sizeof text);
}

// While a step runs past a second, says so on the summary's stream: on a
// terminal one line rewritten every second and cleared when the step ends,
// elsewhere a line after one second and one every ten seconds after that.
class Progress {
public:
    explicit Progress(std::FILE *out) : out_(out), tty_(isatty(fileno(out)) == 1) {}
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    ~Progress() { stop(); }

    void start(const std::string &what) {
        stop();
        {
            std::lock_guard<std::mutex> lock(mu_);
            running_ = true;
        }
        thread_ = std::thread([this, what] { watch(what); });
    }
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            running_ = false;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void watch(const std::string &what) {
        std::unique_lock<std::mutex> lock(mu_);
        bool shown = false;
        for (int s = 1;; ++s) {
            if (cv_.wait_for(lock, std::chrono::seconds(1), [this] { return !running_; })) break;
            if (tty_) {
                std::fprintf(out_, "\r    ... %s: %d s", what.c_str(), s);
            } else if (s == 1 || s % 10 == 0) {
                std::fprintf(out_, "    ... %s: still at work after %d s\n", what.c_str(), s);
            }
            std::fflush(out_);
            shown = true;
        }
        if (shown && tty_) {
            std::fprintf(out_, "\r\033[K");
            std::fflush(out_);
        }
    }

    std::FILE *out_;
    const bool tty_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool running_ = false;
    std::thread thread_;
};

class Demo {
public:
    Demo(std::FILE *out, DemoChassis &chassis) : out_(out), chassis_(chassis), h_(chassis.handle()), progress_(out) {}

    // Runs one step: `run` returns the status, `holds` describes the TCAM
    // afterwards and clears `ok` when it is not what the scenario expects.
    void step(const std::string &what, acl_tcam_status expected, const std::function<acl_tcam_status()> &run,
              const std::function<std::string(bool &ok)> &holds) {
        ++steps_;
        std::fflush(stdout);
        const auto t0 = std::chrono::steady_clock::now();
        progress_.start(what);
        const acl_tcam_status st = run();
        progress_.stop();
        std::fflush(stdout);
        std::fflush(stderr);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        bool ok = st == expected;
        const std::string after = holds(ok);
        if (!ok) ++failed_;
        std::fprintf(out_, "%2d  %-42s %-29s %-50s %9.2f ms%s\n", steps_, what.c_str(), words(chassis_, st).c_str(),
                     after.c_str(), ms, ok ? "" : "  <-- UNEXPECTED");
        std::fflush(out_);
    }
    int failed() const { return failed_; }
    int steps() const { return steps_; }

    template <class Send, class Parse>
    acl_tcam_status request(Send &&send, Parse &&parse, const uint32_t &status) {
        return await_reply(h_, send, parse, status);
    }

    std::string count(uint8_t slot, uint8_t region, size_t expected, bool &ok, uint8_t instance = 0) {
        const size_t n = chassis_.entries(node(slot), instance, region);
        if (n != expected) ok = false;
        char buf[80];
        std::snprintf(buf, sizeof buf, "slot %u region %u: %zu %s", static_cast<unsigned>(slot),
                      static_cast<unsigned>(region), n, n == 1 ? "entry" : "entries");
        return buf;
    }

private:
    std::FILE *out_;
    DemoChassis &chassis_;
    mts_handle h_;
    Progress progress_;
    int steps_ = 0, failed_ = 0;
};

// The log's name with .pcap in place of a final .log (else added).
std::string capture_name(const std::string &log) {
    const std::string ext = ".log";
    const bool ends = log.size() >= ext.size() && log.compare(log.size() - ext.size(), ext.size(), ext) == 0;
    return (ends ? log.substr(0, log.size() - ext.size()) : log) + ".pcap";
}

// The command line.
struct Options {
    uint32_t entries = kDefaultEntries;
    std::string log = "acl_tcam_demo.log";
    std::string capture;  // empty: the log's name with .pcap
};

// Parses the command line into o; a value when the program is to exit with
// it (0 after --help or --version, 2 after a usage error, said on stderr).
std::optional<int> parse_command_line(int argc, char **argv, Options &o) {
#ifdef ACL_DEMO_DAEMON
    const clidoc::Page &doc = demo_doc::kDaemonPage;
#else
    const clidoc::Page &doc = demo_doc::kPage;
#endif
    CLI::App app;
    app.add_option("--entries", o.entries)
        ->check(CLI::Validator(
            [range = CLI::Range(3u, kMaxEntries)](std::string &v) {
                const std::string e = range(v);
                return e.empty() ? e : e + kMaxEntriesWhy;
            },
            ""));
    // The last of repeated --log and --capture options counts, so that a
    // wrapper's defaults can be overridden by arguments passed after them.
    app.add_option("--log", o.log)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--capture", o.capture)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (const std::optional<int> code = clidoc::parse(app, doc, acl_tcam_version(), argc, argv)) return code;
#ifndef ACL_DEMO_CAPTURE
    if (!o.capture.empty()) {
#ifdef ACL_DEMO_DAEMON
        return clidoc::usage_error(doc, "--capture: against the daemon, the daemon writes the capture "
                                        "(acl-tcam-emud --capture)");
#else
        return clidoc::usage_error(doc, "--capture: this build has no message capture (built without libpcap)");
#endif
    }
#endif
    if (o.capture.empty()) o.capture = capture_name(o.log);
    return std::nullopt;
}

}  // namespace

int main(int argc, char **argv) {
    Options opt;
    if (const std::optional<int> code = parse_command_line(argc, argv, opt)) return *code;
    const uint32_t n_entries = opt.entries;
    const char *log_path = opt.log.c_str();
    [[maybe_unused]] const std::string &capture_path = opt.capture;  // where the build has the capture
    // The summary keeps the terminal; the library's console goes to the log.
    std::FILE *out = fdopen(dup(1), "w");
    const int log_fd = open(log_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out == nullptr || log_fd < 0) {
        std::perror(log_path);
        return 2;
    }
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    close(log_fd);
    std::string chassis_error;
    const auto chassis = make_demo_chassis(capture_path, &chassis_error);
    if (!chassis) {
        std::fprintf(out, "acl_tcam demo: cannot set up the chassis: %s\n", chassis_error.c_str());
        std::fclose(out);
        return 2;
    }
    DemoChassis &svc = *chassis;
    mts_handle h = svc.handle();
    Demo demo(out, svc);

    std::fprintf(out, "acl_tcam demo %s: %s (FC slot %u, kestrin %u, IPS %u, STROM %u, FCoE %u)\n",
                 acl_tcam_version(), svc.where().c_str(), kFcSlot, kKestrinSlot, kIpsSlot, kStromSlot, kFcoeSlot);
    std::fprintf(out, "library console: %s\n", log_path);
    std::fprintf(out, "message capture: %s\n\n", svc.capture().c_str());
    std::fprintf(out, " #  %-42s %-29s %-50s %12s\n", "step", "status", "emulated TCAM afterwards", "time");

    uint32_t dump_word = 0, seq = 0, status = 0;
    demo.step("initialise TCAM 0 on every linecard", 0,
              [&] {
                  std::vector<uint8_t> init(6 + 2 * 73, 0);
                  init[5] = 2;
                  for (uint8_t slot : {kFcSlot, kKestrinSlot, kStromSlot, kFcoeSlot}) {
                      if (const acl_tcam_status st = acl_tcam_init_tcam(h, node(slot), init.data())) return st;
                  }
                  // The IPS card has its own form, without a synchronous call.
                  return demo.request(
                      [&](mts_msg_ref *ref) { return acl_tcam_send_init_tcam_for_ips(h, node(kIpsSlot), init.data(), ref); },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_init_tcam(rep, &status); }, status);
              },
              [&](bool &ok) {
                  for (uint8_t slot : {kFcSlot, kKestrinSlot, kIpsSlot, kStromSlot, kFcoeSlot}) {
                      if (svc.inits(node(slot), 0) != 1) ok = false;
                  }
                  return std::string("5 instances reset");
              });

    // Zoning: the entries on the ordinary card's interface, in segments of
    // at most ACL_TCAM_SEG_MAX entry bytes.
    const std::string n_text = std::to_string(n_entries);
    CodecQueue zone;
    demo.step("build " + n_text + " entries with the codec", 0,
              [&] {
                  for (uint32_t i = 0; i < n_entries; ++i) {
                      zone.zone(kVsan, 0x0a0000 + i, 0x0b0000 + i % 64, i % 2 == 0 ? 1 : 2);
                  }
                  return zone.ok() ? 0u : ACL_TCAM_ERR_NO_MEMORY;
              },
              [&](bool &ok) {
                  if (zone.size() != n_entries) ok = false;
                  return std::to_string(zone.size()) + " records, " +
                         std::to_string(uint64_t{kZoneEntryBytes} * zone.size()) + " bytes";
              });
    svc.set_capacity(node(kFcSlot), 0, kZoneRegion, std::max<size_t>(8192, n_entries));
    const uint64_t zone_bytes = uint64_t{kZoneEntryBytes} * n_entries;
    const size_t expected_segments = static_cast<size_t>((zone_bytes + ACL_TCAM_SEG_MAX - 1) / ACL_TCAM_SEG_MAX);
    const size_t sent_before = svc.sends();
    demo.step("program " + n_text + " zoning entries on fc0", 0,
              [&] { return zone.ok() ? acl_tcam_program_entries(h, 0, kZoneRegion, kFcIf, kVsan, 0, zone.get()) : 1u; },
              [&](bool &ok) {
                  const size_t segments = svc.sends() - sent_before;
                  if (segments != expected_segments) ok = false;
                  return demo.count(kFcSlot, kZoneRegion, n_entries, ok) + " (" + std::to_string(segments) +
                         (segments == 1 ? " segment)" : " segments)");
              });

    // Read back: dump (to the emulator: slot, instance, region, first
    // index, most records with 0 = all) and shadow print.
    std::vector<uint8_t> dumped;
    uint32_t dumped_records = 0;
    demo.step("read back with a dump", 0,
              [&] {
                  return demo.request(
                      [&](mts_msg_ref *ref) { return acl_tcam_send_dump_entries(h, kFcSlot, 0, kZoneRegion, 0, 0, 1, ref); },
                      [&](mts_msg_ref *rep) {
                          uint8_t *data = nullptr;
                          uint32_t len = 0;
                          acl_tcam_status st = acl_tcam_parse_dump_entries(rep, &dump_word, &data, &seq, &status);
                          if (st == 0) st = acl_tcam_dump_data_size(rep, &dumped_records, &len);
                          if (st == 0) dumped.assign(data, data + len);
                          return st;
                      },
                      status);
              },
              [&](bool &ok) {
                  std::vector<uint8_t> expected;
                  expected.reserve(static_cast<size_t>(zone_bytes));
                  for (size_t i = 0; i < zone.size(); ++i) {
                      const auto b = zone.bytes(i);
                      expected.insert(expected.end(), b.begin(), b.end());
                  }
                  if (dump_word != n_entries || dumped_records != n_entries || dumped != expected) ok = false;
                  return std::to_string(dumped_records) + " records, " + std::to_string(dumped.size()) +
                         (dumped == expected ? " bytes, equal to those sent" : " bytes, not those sent");
              });

    size_t text_lines = 0;
    demo.step("read back with a shadow print", 0,
              [&] {
                  return demo.request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_print_shadow_tcam_info(h, 0, 0, 0, kFcSlot, 0, kZoneRegion, 2, ref);
                      },
                      [&](mts_msg_ref *rep) {
                          const auto *p = static_cast<const char *>(mts_payload_get(rep));
                          const uint32_t n = mts_payload_size(rep);
                          for (uint32_t i = 20; p != nullptr && i < n && p[i] != 0; ++i) text_lines += p[i] == '\n';
                          return acl_tcam_parse_print_shadow_tcam(rep, &seq, &status);
                      },
                      status);
              },
              [&](bool &ok) {
                  if (text_lines != n_entries + 2) ok = false;
                  return std::to_string(text_lines) + " lines of text, in the log";
              });

    // Update matching entries: the first two zones change their action.
    CodecQueue upd;
    upd.zone(kVsan, 0x0a0000, 0x0b0000, 1).zone(kVsan, 0x0a0000, 0x0b0000, 3);
    upd.zone(kVsan, 0x0a0001, 0x0b0001, 2).zone(kVsan, 0x0a0001, 0x0b0001, 3);
    uint32_t tlv1 = 0, word0 = 0;
    demo.step("update 2 matching entries (action 3)", 0,
              [&] { return acl_tcam_update_matching_entries(h, 0, kZoneRegion, kFcIf, &tlv1, &word0, 0, upd.get()); },
              [&](bool &ok) {
                  const auto t = svc.records(node(kFcSlot), 0, kZoneRegion);
                  if (word0 != 2 || tlv1 != n_entries || t.size() < 2 || t[0] != upd.bytes(1) ||
                      t[1] != upd.bytes(3)) {
                      ok = false;
                  }
                  return std::to_string(word0) + " updated in place, " + std::to_string(tlv1) + " in region";
              });

    // Move matching entries: the updated two go to the quarantine region.
    CodecQueue mv;
    mv.zone(kVsan, 0x0a0000, 0x0b0000, 3).zone(kVsan, 0x0a0001, 0x0b0001, 3);
    demo.step("move them to region 2", 0,
              [&] { return acl_tcam_move_matching_entries(h, 0, kZoneRegion, kQuarantine, kFcIf, &word0, 0, mv.get()); },
              [&](bool &ok) {
                  return demo.count(kFcSlot, kZoneRegion, n_entries - 2, ok) + ", " +
                         demo.count(kFcSlot, kQuarantine, 2, ok).substr(7);
              });

    // Delete 1000 zones (fewer when there are not that many behind the two
    // that moved).
    const uint32_t n_deleted = std::min<uint32_t>(1000, n_entries - 2);
    CodecQueue del;
    for (uint32_t i = 2; i < 2 + n_deleted; ++i) {
        del.zone(kVsan, 0x0a0000 + i, 0x0b0000 + i % 64, i % 2 == 0 ? 1 : 2);
    }
    demo.step("delete " + std::to_string(n_deleted) + " entries", 0,
              [&] { return acl_tcam_delete_entries(h, 0, kZoneRegion, kFcIf, kVsan, 0, del.get()); },
              [&](bool &ok) { return demo.count(kFcSlot, kZoneRegion, n_entries - 2 - n_deleted, ok); });
    demo.step("delete them again", emu::kNotFound,
              [&] { return acl_tcam_delete_entries(h, 0, kZoneRegion, kFcIf, kVsan, 0, del.get()); },
              [&](bool &ok) { return demo.count(kFcSlot, kZoneRegion, n_entries - 2 - n_deleted, ok); });

    // FCoE: the linecard holds a placeholder; the library's domain update
    // overwrites it with the domain's entry and back.
    CodecQueue placeholder;
    placeholder.fcoe_placeholder();
    demo.step("program the FCoE placeholder on slot 4", 0,
              [&] {
                  return acl_tcam_program_entries(h, 0, kFcoeRegion, node(kFcoeSlot), 0, ACL_TCAM_FLAG_NODE_ADDR,
                                                  placeholder.get());
              },
              [&](bool &ok) { return demo.count(kFcoeSlot, kFcoeRegion, 1, ok); });
    // The library has no decoder of its own for the search-and-overwrite
    // reply; it has the layout of the match-based replies.
    auto domain_update = [&](uint32_t domain, uint32_t add) {
        return demo.request(
            [&](mts_msg_ref *ref) { return acl_tcam_send_fcoe_domain_update(h, kFcoeIf, domain, add, ref); },
            [&](mts_msg_ref *rep) { return acl_tcam_parse_move_matching_entries(rep, &seq, &status, &word0); },
            status);
    };
    auto fcoe_entry = [&](bool &ok, uint8_t expected_domain) {
        const auto t = svc.records(node(kFcoeSlot), 0, kFcoeRegion);
        // The domain entry is 24 bytes, its FCID 255.252.domain at offset 12.
        const bool is_domain = t.size() == 1 && t[0].size() == 24 && t[0][13] == expected_domain;
        const bool is_placeholder = t.size() == 1 && t[0] == placeholder.bytes(0);
        if (expected_domain != 0 ? !is_domain : !is_placeholder) ok = false;
        return std::string("slot 4 region 0: ") + (is_domain ? "entry of domain 10" : is_placeholder ? "placeholder" : "?");
    };
    demo.step("add FCoE domain 10", 0, [&] { return domain_update(10, 1); },
              [&](bool &ok) { return fcoe_entry(ok, 10); });
    demo.step("remove FCoE domain 10", 0, [&] { return domain_update(10, 0); },
              [&](bool &ok) { return fcoe_entry(ok, 0); });

    // Flags and fabric routes.
    demo.step("flip the VSAN mask on every linecard", 0,
              [&] { return acl_tcam_flip_vsan_mask(h, 1, 0, 1, ACL_TCAM_FLAG_GROUP_1); },
              [&](bool &ok) {
                  int n = 0;
                  for (uint8_t slot : {kFcSlot, kKestrinSlot, kIpsSlot, kStromSlot, kFcoeSlot}) {
                      const auto f = svc.vsan_mask(node(slot));
                      n += f.set && f.byte1 == 1 && f.byte3 == 1;
                  }
                  if (n != 5) ok = false;
                  return std::to_string(n) + " linecards switched (group node)";
              });
    demo.step("interop-4 route: domain 7 in VSAN 100", 0,
              [&] { return acl_tcam_update_interop4_local_route(h, 1, kVsan, 7, 1); },
              [&](bool &ok) {
                  if (!svc.has_route(kVsan, 7)) ok = false;
                  return std::to_string(svc.routes()) + " route kept by the service";
              });

    // IPS card, interface of type 13: served on SAP 1472.
    CodecQueue ips;
    ips.zone(kVsan, 0x0c0001, 0x0c0002);
    demo.step("program 1 entry on the IPS interface", 0,
              [&] {
                  uint32_t tlv0 = 0;
                  return demo.request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_program_entries_for_ips(h, 0, kZoneRegion, kIpsIf, 0, kVsan, 0, ips.get(), 3, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_program_entries(rep, &seq, &tlv0, &tlv1, &status); },
                      status);
              },
              [&](bool &ok) {
                  const uint32_t sap = svc.last_sap(node(kIpsSlot));
                  if (sap != ACL_TCAM_SAP_IPS) ok = false;
                  return demo.count(kIpsSlot, kZoneRegion, 1, ok) + " (SAP " + std::to_string(sap) + ")";
              });

    // Gen-6 entries on the STROM card.
    CodecQueue g6;
    for (uint8_t i = 0; i < 8; ++i) g6.gen6(i, static_cast<uint8_t>(0x40 + i));
    demo.step("program 8 gen-6 entries on the STROM card", 0,
              [&] {
                  uint32_t tlv0 = 0;
                  return demo.request(
                      [&](mts_msg_ref *ref) {
                          return acl_tcam_send_program_entries_gen_6(h, 0, kGen6Region, kStromIf, kVsan,
                                                                     ACL_TCAM_GEN6_REQD_FLAG, 6, g6.get(), 4, ref);
                      },
                      [&](mts_msg_ref *rep) { return acl_tcam_parse_program_entries(rep, &seq, &tlv0, &tlv1, &status); },
                      status);
              },
              [&](bool &ok) { return demo.count(kStromSlot, kGen6Region, 8, ok); });
    demo.step("the same on the ordinary card", ACL_TCAM_ERR_FORMAT,
              [&] {
                  return acl_tcam_send_program_entries_gen_6(h, 0, kGen6Region, kFcIf, kVsan, ACL_TCAM_GEN6_REQD_FLAG,
                                                             6, g6.get(), 4, nullptr);
              },
              [&](bool &ok) { return demo.count(kFcSlot, kGen6Region, 0, ok) + " (nothing sent)"; });

    // Failures as the library reports them.
    CodecQueue one;
    one.zone(kVsan, 0x0d0001, 0x0d0002);
    svc.refuse_sends(node(kKestrinSlot), 105, 1);
    demo.step("program on kestrin, the send refused", sys_code(105),
              [&] { return acl_tcam_program_entries(h, 0, kZoneRegion, kKestrinIf, kVsan, 0, one.get()); },
              [&](bool &ok) { return demo.count(kKestrinSlot, kZoneRegion, 0, ok); });
    svc.never_reply(node(kKestrinSlot));
    demo.step("program on kestrin, no reply", sys_code(62),
              [&] { return acl_tcam_program_entries(h, 0, kZoneRegion, kKestrinIf, kVsan, 0, one.get()); },
              [&](bool &ok) { return demo.count(kKestrinSlot, kZoneRegion, 0, ok); });
    svc.clear_faults(node(kKestrinSlot));
    svc.answer_late(node(kKestrinSlot), std::chrono::milliseconds(20));
    demo.step("program on kestrin, answered late", 0,
              [&] { return acl_tcam_program_entries(h, 0, kZoneRegion, kKestrinIf, kVsan, 0, one.get()); },
              [&](bool &ok) { return demo.count(kKestrinSlot, kZoneRegion, 1, ok); });
    svc.clear_faults(node(kKestrinSlot));

    std::fprintf(out, "\n%d of %d steps as expected; message references left undropped: %zu\n",
                 demo.steps() - demo.failed(), demo.steps(), svc.outstanding_refs());
    if (const std::string captured = svc.finish(); !captured.empty()) std::fprintf(out, "%s\n", captured.c_str());
    const bool clean = demo.failed() == 0 && svc.outstanding_refs() == 0 && svc.bad_drops() == 0;
    std::fprintf(out, "%s\n", clean ? "demo: OK" : "demo: FAILED");
    std::fclose(out);
    return clean ? 0 : 1;
}
