// Writes the tables of the Wireshark dissector (dissector/acl_tcam.lua)
// from the decoder's own: the header layouts, the requests and their reply
// layouts, and the entry field catalogues.  The dissector keeps them between
// its "BEGIN GENERATED TABLES" and "END GENERATED TABLES" lines; the test
// dissector_tables fails when they differ from what this program writes, and
// tools/update_dissector.sh puts them in place.
//   acl_dissector_tables > tables.lua
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "acl_tcam.h"
#include "acl_tcam/emu.h"
#include "entry/catalogue.h"
#include "layouts.h"

namespace {

using namespace acl::decoder;

struct Named {
    const char *name;
    Layout layout;
};

// Every layout the decoder reads, under the name the dissector's code uses.
const Named kLayouts[] = {
    {"program", kProgram},
    {"program_gen6", kProgramGen6},
    {"program_at_location", kProgramLoc},
    {"delete", kDelete},
    {"delete_gen6", kDeleteGen6},
    {"delete_at_location", kDeleteLoc},
    {"update_matching", kUpdMatch},
    {"move_matching", kMoveMatch},
    {"update_match_program", kUpdMatchProg},
    {"search_overwrite", kSearchOverwrite},
    {"adjacency_update", kAdjUpdate},
    {"adjacency_update_tail", kAdjUpdateTail},
    {"flip_share", kFlipShare},
    {"adjacency_drops", kAdjDropsHead},
    {"adjacency_drops_tail", kAdjDropsTail},
    {"redirect_drops", kRedirectDrops},
    {"flip", kFlip},
    {"fcoe_interface", kFcoeIntf},
    {"fcoe_forwarding_base", kFcoeFib},
    {"interop4", kInterop4},
    {"dump", kDump},
    {"sloc", kSloc},
    {"print_shadow", kPrintShadow},
    {"download", kDownload},
    {"usage", kUsage},
    {"init", kInitHead},
    {"reply_status", kStatusReply},
    {"reply_status_seq", kStatusSeqReply},
    {"reply_match", kMatchReply},
    {"reply_dump", kDumpReply},
    {"reply_shadow", kShadowReply},
};

const char *layout_name(Layout l) {
    for (const Named &n : kLayouts) {
        if (n.layout.data() == l.data()) return n.name;
    }
    return nullptr;
}

const char *show_name(Show s) {
    switch (s) {
        case Show::num: return "num";
        case Show::hex: return "hex";
        case Show::zero: return "zero";
        case Show::raw: return "raw";
        case Show::ifx: return "if_index";
    }
    return "?";
}

const char *value_name(acl::entry::Value v) {
    switch (v) {
        case acl::entry::Value::none: return "none";
        case acl::entry::Value::uint8: return "uint8";
        case acl::entry::Value::uint16: return "uint16";
        case acl::entry::Value::integer: return "integer";
        case acl::entry::Value::vsan: return "vsan";
        case acl::entry::Value::fcid: return "fcid";
        case acl::entry::Value::lun: return "lun";
    }
    return "?";
}

// A header field as a display-filter field: its type follows its width and
// how it is shown, as the decoder reads it.
std::string type_of(const HField &f) {
    if (f.width > 8 || f.show == Show::raw || (f.show == Show::zero && f.width > 4)) return "bytes";
    return f.width == 1 ? "uint8" : f.width == 2 ? "uint16" : "uint32";
}

std::string base_of(const HField &f) {
    if (type_of(f) == "bytes") return "none";
    return f.show == Show::num ? "dec_hex" : "hex";
}

// "seq_num (again)" -> "seq_num_again".
std::string filter_name(std::string_view label) {
    std::string out;
    for (char c : label) {
        if (c == '(' || c == ')') continue;
        out += c == ' ' || c == '-' ? '_' : c;
    }
    while (!out.empty() && out.front() == '_') out.erase(0, 1);
    return out;
}

struct Field {
    std::string abbr, label, type, base;
};

}  // namespace

int main() {
    // One display-filter field per header field name (and width, where one
    // name comes in several): the sequence number and the status word as
    // acl_tcam.seq and acl_tcam.status, the others under acl_tcam.hdr.
    std::vector<Field> fields;
    std::map<std::pair<std::string, std::string>, size_t> index;  // (label, type) -> field
    auto field_of = [&](const HField &f) {
        const std::string type = type_of(f), base = base_of(f);
        const auto key = std::make_pair(std::string(f.name), type + "/" + base);
        if (const auto it = index.find(key); it != index.end()) return it->second;
        std::string abbr = std::string(f.name) == "seq_num"  ? "acl_tcam.seq"
                           : std::string(f.name) == "status" ? "acl_tcam.status"
                                                             : "acl_tcam.hdr." + filter_name(f.name);
        for (const Field &other : fields) {
            if (other.abbr == abbr) {
                // Appended piece by piece: g++ 12 at -O3 takes "_" + a
                // temporary string for an overlapping copy (-Wrestrict).
                abbr += '_';
                abbr += std::to_string(f.width);
                break;
            }
        }
        fields.push_back({abbr, f.name, type, base});
        index[key] = fields.size();
        return fields.size();
    };

    std::printf("-- BEGIN GENERATED TABLES (dissector/gen_tables.cpp from the decoder's tables;\n"
                "-- tools/update_dissector.sh writes them, the test dissector_tables checks them)\n");
    std::printf("local SEG_MAX = %u\n", ACL_TCAM_SEG_MAX);
    std::printf("local GEN6_FLAG = 0x%08x\n", ACL_TCAM_GEN6_REQD_FLAG);
    std::printf("local LAYOUTS = {\n");
    for (const Named &n : kLayouts) {
        std::printf("  %s = {\n", n.name);
        for (const HField &f : n.layout) {
            const size_t at = field_of(f);
            std::printf("    { name = \"%s\", width = %u, show = \"%s\", field = %zu", f.name, f.width,
                        show_name(f.show), at);
            if (f.expect >= 0) std::printf(", expect = %lld", static_cast<long long>(f.expect));
            std::printf(" },\n");
        }
        std::printf("  },\n");
    }
    std::printf("}\n");
    std::printf("local HEADER_FIELDS = {  -- abbreviation, label, type, base\n");
    for (const Field &f : fields) {
        std::printf("  { \"%s\", \"%s\", \"%s\", \"%s\" },\n", f.abbr.c_str(), f.label.c_str(),
                    f.type.c_str(), f.base.c_str());
    }
    std::printf("}\n");
    std::printf("local REQUESTS = {\n");
    for (const Request &r : kRequests) {
        std::printf("  [%u] = { name = \"%s\"", r.opcode, r.name);
        if (r.reply) {
            const char *tail = r.reply->tail == Tail::tlvs   ? "tlvs"
                               : r.reply->tail == Tail::data ? "data"
                               : r.reply->tail == Tail::text ? "text"
                                                             : "unread";
            std::printf(", reply = { layout = \"%s\", tail = \"%s\", tlv_beyond = %zu }",
                        layout_name(r.reply->fields), tail, r.reply->tlv_beyond);
        }
        std::printf(" },\n");
    }
    std::printf("}\n");
    std::printf("local CATALOGUES = {  -- per kind, fields 0 to 63: slot size, value\n");
    const std::pair<const char *, const acl::entry::Catalogue *> catalogues[] = {
        {"[0]", &acl::entry::kKind0}, {"[1]", &acl::entry::kKind1}, {"additional", &acl::entry::kAdditional}};
    for (const auto &[name, c] : catalogues) {
        std::printf("  %s = {", name);
        for (size_t bit = 0; bit < 64; ++bit) {
            std::printf("%s{ %u, \"%s\" },", bit % 4 == 0 ? "\n    " : " ", (*c)[bit].size,
                        value_name((*c)[bit].value));
        }
        std::printf("\n  },\n");
    }
    std::printf("}\n");
    // Status words: the library's named ones as it names them; the
    // emulator's own, for the preference that names linecard words so.
    std::printf("local STATUS_NAMES = {\n");
    for (uint32_t st : {ACL_TCAM_OK, ACL_TCAM_ERR_FORMAT, ACL_TCAM_ERR_NO_FIELD,
                        ACL_TCAM_ERR_INVALID_ARG, ACL_TCAM_ERR_NO_PAYLOAD, ACL_TCAM_ERR_NO_MEMORY,
                        ACL_TCAM_ERR_BAD_INSTANCE, ACL_TCAM_ERR_NOT_TCAM_INTF}) {
        std::printf("  [0x%08x] = \"%s\",\n", st, acl_tcam_status_str(st, nullptr, 0));
    }
    std::printf("}\n");
    std::printf("local EMULATOR_STATUS_NAMES = {\n");
    for (uint32_t st = 0x4c430000; st <= 0x4c4300ff; ++st) {
        if (const char *name = emu::status_name(st)) std::printf("  [0x%08x] = \"%s\",\n", st, name);
    }
    std::printf("}\n-- END GENERATED TABLES\n");
    return 0;
}
