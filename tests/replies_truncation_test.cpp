// Every reply decoder, fed every valid reply of its family (the seed corpus
// of its fuzz target) cut at every length, and no payload at all: a clean
// status, ACL_TCAM_ERR_NO_PAYLOAD with the outputs untouched when the reply is
// too short, the status word and sequence number from their offsets
// otherwise.  The reply buffer ends at the cut, so the sanitizer build sees
// any read past it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "reply_decoders.h"
#include "requests_support.h"

namespace {

namespace fs = std::filesystem;
const fs::path kSource = fs::path(__FILE__).parent_path().parent_path();

std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
        const std::string text = read_text(f);
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

class Truncation : public RequestTest {};

TEST_F(Truncation, EveryExportedDecoderIsInTheTable) {
    const std::string header = read_text(kSource / "include" / "acl_tcam.h");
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
                const swplat::Reply cut =
                    none ? swplat::Reply() : swplat::Bytes(full.begin(), full.begin() + len);
                mts_msg_ref reply = receive(cut);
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

}  // namespace
