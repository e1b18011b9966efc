// Every reply decoder, fed every valid reply of its family (the seed corpus
// of its fuzz target) cut at every length, and no payload at all: a clean
// status, ACL_TCAM_ERR_NO_PAYLOAD with the outputs untouched when the reply is
// too short, the status word and sequence number from their offsets
// otherwise.  The reply buffer ends at the cut, so the sanitizer build sees
// any read past it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "gcc_false_positive.h"
#include "reply_decoders.h"
#include "requests_support.h"

namespace {

namespace fs = std::filesystem;
const fs::path kSource = fs::path(__FILE__).parent_path().parent_path();

// The valid replies of a decoder: its fuzz target's seeds.
std::vector<swplat::Bytes> valid_replies(const acl_test::ReplyDecoder &d) {
    const std::string name(d.name);
    const fs::path dir = kSource / "fuzz" / "corpus" / name.substr(std::string("acl_tcam_").size());
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<swplat::Bytes> out;
    for (const auto &f : files) {
        const std::string text = read_file(f.string());
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

class Truncation : public RequestTest {};

TEST_F(Truncation, EveryExportedDecoderIsInTheTable) {
    const std::string header = read_file((kSource / "include" / "acl_tcam.h").string());
    ASSERT_FALSE(header.empty());
    // Every "acl_tcam_parse_<name>(" of the header.
    std::set<std::string> declared;
    const std::string prefix = "acl_tcam_parse_";
    for (size_t at = header.find(prefix); at != std::string::npos;
         at = header.find(prefix, at + 1)) {
        size_t end = at + prefix.size();
        while (end < header.size() && (std::isalnum(static_cast<unsigned char>(header[end])) ||
                                       header[end] == '_')) {
            ++end;
        }
        if (end < header.size() && header[end] == '(') declared.insert(header.substr(at, end - at));
    }
    EXPECT_GE(declared.size(), 4u);
    for (const std::string &name : declared) {
        EXPECT_NE(acl_test::find_reply_decoder(name), nullptr) << name << " is not in the table";
    }
    for (const auto &d : acl_test::kReplyDecoders) {
        EXPECT_EQ(declared.count(d.name), 1u) << d.name << " is not exported";
        EXPECT_FALSE(valid_replies(d).empty()) << d.name << " has no seed replies";
    }
}

TEST_F(Truncation, EveryCutOfEveryValidReplyDecodesCleanly) {
    constexpr uint32_t kUntouched = 0xa5a5a5a5u;
    size_t cuts = 0;
    for (const auto &d : acl_test::kReplyDecoders) {
        SCOPED_TRACE(d.name);
        for (const swplat::Bytes &full : valid_replies(d)) {
            ASSERT_GE(full.size(), d.min_len) << "a seed reply the decoder cannot take";
            // size_t(-1): the reply without payload.
            for (size_t len = 0; len <= full.size() + 1; ++len) {
                const bool none = len == full.size() + 1;
                SCOPED_TRACE(none ? std::string("no payload") : "cut at " + std::to_string(len));
                // g++ 12 at -O3 takes the empty optional's vector for one read
                // uninitialised where the optional is destroyed: a temporary,
                // gone at the end of this statement.
                GCC_FALSE_POSITIVE_BEGIN("-Wmaybe-uninitialized")
                mts_msg_ref reply =
                    receive(none ? swplat::Reply() : swplat::Bytes(full.begin(), full.begin() + len));
                GCC_FALSE_POSITIVE_END
                uint32_t out[acl_test::kMaxOutputs];
                std::fill(std::begin(out), std::end(out), kUntouched);
                acl_tcam_status st = 0;
                captured([&] { st = d.decode(&reply, out); });
                mts_drop(handle_, &reply);
                const char *broken = acl_test::check_decoded(
                    d, none ? nullptr : full.data(), none ? 0 : len, st, out, kUntouched);
                EXPECT_EQ(broken, nullptr) << broken;
                ++cuts;
            }
        }
    }
    EXPECT_GT(cuts, 100u);
}

// The library's own bound on a TLV value: a platform may walk a reply's TLV
// array trusting the lengths it declares and hand out a value that runs past
// the reply.  With the software platform's loose walk on, the decoders that
// read TLVs still read only a value word that lies inside the reply; their
// outputs are the same whichever way the platform walks.  Each reply ends
// with a TLV of the type the decoder keeps.
TEST_F(Truncation, TlvValuesThatRunPastTheReplyAreNotRead) {
    using swplat::tlv_u32;
    struct Decoder {
        const char *name;
        swplat::Bytes fixed;  // the reply's fixed part
        uint16_t type;        // the TLV type whose word it keeps
        uint32_t unset;       // that output when no TLV gave it
        // Decodes and returns that output.
        uint32_t (*decode)(mts_msg_ref *reply);
    };
    const Decoder decoders[] = {
        {"acl_tcam_parse_program_entries", cat({be32(0), be32(0), be32(42)}), 0, 0xffffffffu,
         [](mts_msg_ref *reply) {
             uint32_t seq = 0, tlv0 = 0, tlv1 = 0, status = 0;
             EXPECT_EQ(acl_tcam_parse_program_entries(reply, &seq, &tlv0, &tlv1, &status), 0u);
             return tlv0;
         }},
        {"acl_tcam_parse_update_matching_entries", cat({be32(0), be32(0), be32(0), be32(42)}), 1,
         0,
         [](mts_msg_ref *reply) {
             uint32_t seq = 0, status = 0, tlv1 = 0, word0 = 0;
             EXPECT_EQ(acl_tcam_parse_update_matching_entries(reply, &seq, &status, &tlv1, &word0),
                       0u);
             return tlv1;
         }},
    };
    for (const Decoder &d : decoders) {
        // A TLV of the kept type whose value declares `declared` bytes, of
        // which the reply holds `held` (0x12 0x34 0x56 0x78 ...), behind an
        // earlier whole TLV of that type when earlier is set.
        const auto reply = [&](bool earlier, uint16_t declared, size_t held) {
            std::vector<swplat::Tlv> items;
            if (earlier) items.push_back(tlv_u32(d.type, 0x0a0b0c0d));
            swplat::Tlv last{d.type, {}};
            for (uint16_t i = 0; i < declared; ++i) {
                last.value.push_back(static_cast<uint8_t>(0x12 + 0x22 * i));
            }
            items.push_back(last);
            const swplat::Bytes b = cat({d.fixed, swplat::tlv_array(items)});
            return slice(b, 0, b.size() - (declared - held));
        };
        struct Case {
            const char *name;
            swplat::Bytes reply;
            uint32_t loose, strict;  // the output with each walk
        };
        const Case cases[] = {
            {"value cut after 2 of its 4 bytes", reply(false, 4, 2), d.unset, d.unset},
            {"value cut after 3 of its 4 bytes", reply(false, 4, 3), d.unset, d.unset},
            {"value cut at its header", reply(false, 4, 0), d.unset, d.unset},
            {"an earlier whole TLV, then a cut one", reply(true, 4, 3), 0x0a0b0c0d, 0x0a0b0c0d},
            // The word lies inside the reply: read, once the walk hands it out.
            {"8 bytes declared, the first 4 held", reply(false, 8, 4), 0x12345678, d.unset},
        };
        for (const Case &c : cases) {
            for (const bool loose : {true, false}) {
                SCOPED_TRACE(std::string(d.name) + ", " + c.name +
                             (loose ? ", loose walk" : ", strict walk"));
                swplat::reset();
                swplat::set_loose_tlv_walk(loose);
                mts_msg_ref r = receive(c.reply);
                uint32_t out = 0;
                captured([&] { out = d.decode(&r); });
                mts_drop(handle_, &r);
                EXPECT_EQ(out, loose ? c.loose : c.strict);
            }
        }
    }
    swplat::set_loose_tlv_walk(false);
}

}  // namespace
