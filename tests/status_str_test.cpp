// Status words as text: every named value, the error-number families and the
// linecard's own statuses, with and without a buffer, and what the call
// leaves alone (the buffer for static texts, errno, the heap).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform_fixture.h"

namespace {

// Checks acl_tcam_status_str against a table of literal texts and against the public header
// itself. Each TextCase pairs a status with its exact text and says where that text must live: in
// the caller's buffer, or in storage of the library's own. The same table feeds the text
// comparison and the check that errno and the heap stay untouched. The remaining tests cover calls
// without a buffer, truncation, and the length of every error-number text.
struct TextCase {
    acl_tcam_status status;
    const char *text;
    bool in_buffer;  // written into the caller's buffer, not a static string
};

// The last rows sit just outside the recognised ranges: 0x404e0001 lies between named values,
// 0x804d0fff and 0x804f0000 lie on either side of the system family, and 0x80271000 is one past
// the last download status, 0x80270fff.
const TextCase kCases[] = {
    {0x00000000u, "ACL_TCAM_OK: success", false},
    {0x404e0000u,
     "ACL_TCAM_ERR_FORMAT: gen-6 request refused (flag missing or linecard cannot take it)",
     false},
    {0x404e000au, "ACL_TCAM_ERR_NO_FIELD: the field is not present in the entry", false},
    {0x404e000du,
     "ACL_TCAM_ERR_INVALID_ARG: a required pointer is null or a value is out of range", false},
    {0x404e000eu, "ACL_TCAM_ERR_NO_PAYLOAD: the reply carries no payload", false},
    {0x404e0011u, "ACL_TCAM_ERR_NO_MEMORY: a heap allocation failed", false},
    {0x404e0015u, "ACL_TCAM_ERR_BAD_INSTANCE: TCAM instance other than 0 or 1", false},
    {0x404e0016u, "ACL_TCAM_ERR_NOT_TCAM_INTF: the interface is not associated with a TCAM",
     false},
    // The system family: the error number's name and the system's text.
    {0x804e006eu, "ACL_TCAM_ERR_SYS (ETIMEDOUT): Connection timed out", true},
    {0x804e0016u, "ACL_TCAM_ERR_SYS (EINVAL): Invalid argument", true},
    {0x804e003eu, "ACL_TCAM_ERR_SYS (ETIME): Timer expired", true},
    {0x804e0071u, "ACL_TCAM_ERR_SYS (EHOSTUNREACH): No route to host", true},
    {0x804e0001u, "ACL_TCAM_ERR_SYS (EPERM): Operation not permitted", true},
    {0x804e0000u, "ACL_TCAM_ERR_SYS (no error number)", true},
    {0x804e0fffu, "ACL_TCAM_ERR_SYS (error 4095): Unknown error 4095", true},
    // The download family.
    {0x8027000bu, "ACL_TCAM_ERR_DOWNLOAD (EAGAIN): Resource temporarily unavailable", true},
    {0x80270000u, "ACL_TCAM_ERR_DOWNLOAD (no error number)", true},
    // Everything else is the linecard's (or a platform database's) word,
    // including words one step away from the library's own.
    {0x00000005u, "linecard status 0x5", true},
    {0xffffffffu, "linecard status 0xffffffff", true},
    {0x404e0001u, "linecard status 0x404e0001", true},
    {0x804f0000u, "linecard status 0x804f0000", true},
    {0x804d0fffu, "linecard status 0x804d0fff", true},
    {0x80271000u, "linecard status 0x80271000", true},
};

TEST(StatusStr, EveryKindOfStatusAsText) {
    for (const TextCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << "status 0x" << c.status);
        char buf[ACL_TCAM_STATUS_STR_LEN];
        // The fill makes a write visible: for a static text buf[0] must still be '#', and for a
        // built text the returned pointer must be buf itself.
        std::memset(buf, '#', sizeof buf);
        const char *text = acl_tcam_status_str(c.status, buf, sizeof buf);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        if (c.in_buffer) {
            EXPECT_EQ(text, buf);
        } else {
            EXPECT_NE(text, buf);
            EXPECT_EQ(buf[0], '#') << "a static text must leave the buffer alone";
        }
    }
}

TEST(StatusStr, NamedValuesNeedNoBuffer) {
    EXPECT_STREQ(acl_tcam_status_str(ACL_TCAM_ERR_NO_MEMORY, nullptr, 0),
                 "ACL_TCAM_ERR_NO_MEMORY: a heap allocation failed");
    EXPECT_STREQ(acl_tcam_status_str(ACL_TCAM_OK, nullptr, 0), "ACL_TCAM_OK: success");
}

TEST(StatusStr, WithoutABufferTheFamilyAloneIsNamed) {
    char buf[4] = {'#', '#', '#', '#'};
    struct Alone {
        acl_tcam_status status;
        const char *text;
    };
    const Alone cases[] = {
        {ACL_TCAM_ERR_SYS_CODE(110), "ACL_TCAM_ERR_SYS: system or message-service error"},
        {0x8027000bu, "ACL_TCAM_ERR_DOWNLOAD: table-download notification refused"},
        {5u, "linecard status"},
    };
    for (const Alone &c : cases) {
        // A null buffer with a nonzero size and a real buffer of size 0 both count as no buffer.
        // Each must give the static family text, since there is no room even for a terminator.
        EXPECT_STREQ(acl_tcam_status_str(c.status, nullptr, 64), c.text);
        EXPECT_STREQ(acl_tcam_status_str(c.status, buf, 0), c.text);
        EXPECT_EQ(buf[0], '#');
    }
}

TEST(StatusStr, ShortBufferIsTruncatedAndTerminated) {
    const std::string full = "ACL_TCAM_ERR_SYS (ETIMEDOUT): Connection timed out";
    // Size 1 leaves room for the terminator alone, and 17 stops right after "ACL_TCAM_ERR_SYS".
    // The full text has 50 characters, so size 50 loses the last one and 51 is the first size that
    // holds it all.
    for (size_t size : {size_t{1}, size_t{2}, size_t{17}, full.size(), full.size() + 1}) {
        SCOPED_TRACE(size);
        char buf[80];
        std::memset(buf, '#', sizeof buf);
        const char *text = acl_tcam_status_str(ACL_TCAM_ERR_SYS_CODE(110), buf, size);
        EXPECT_EQ(text, buf);
        EXPECT_EQ(std::string(text), full.substr(0, size - 1));
        // buf has 80 bytes and the largest size tried is 51, so this index stays inside the array.
        EXPECT_EQ(buf[size], '#') << "wrote past the buffer";
    }
    char buf[24];
    // "linecard status 0x1" is 19 characters, which with the terminator fills the 20 bytes
    // offered; the other digits are cut.
    EXPECT_STREQ(acl_tcam_status_str(0x12345678u, buf, 20), "linecard status 0x1");
}

TEST(StatusStr, EveryErrorNumberFitsTheAdvertisedRoom) {
    for (uint32_t base : {ACL_TCAM_ERR_SYS, ACL_TCAM_ERR_DOWNLOAD}) {
        for (uint32_t err = 0; err <= 0xfffu; ++err) {
            char buf[ACL_TCAM_STATUS_STR_LEN + 1];
            buf[ACL_TCAM_STATUS_STR_LEN] = '#';
            acl_tcam_status_str(base | err, buf, ACL_TCAM_STATUS_STR_LEN);
            const size_t len = std::strlen(buf);
            // A text cut to fit would have length ACL_TCAM_STATUS_STR_LEN - 1. Requiring less than
            // that proves that none of the 8192 texts was truncated, with at least one byte to
            // spare.
            ASSERT_LT(len, ACL_TCAM_STATUS_STR_LEN - 1u) << std::hex << (base | err) << ": " << buf;
            ASSERT_EQ(buf[ACL_TCAM_STATUS_STR_LEN], '#');
        }
    }
}

TEST(StatusStr, LeavesErrnoAndTheHeapAlone) {
    char buf[ACL_TCAM_STATUS_STR_LEN];
    // A value that no error text here uses, so that any write to errno during the calls would
    // show.
    errno = 4242;
    swplat::alloc_window_begin();
    for (const TextCase &c : kCases) acl_tcam_status_str(c.status, buf, sizeof buf);
    acl_tcam_status_str(ACL_TCAM_ERR_SYS_CODE(0xfff), nullptr, 0);
    const swplat::AllocStats stats = swplat::alloc_window_end();
    EXPECT_EQ(errno, 4242);
    EXPECT_EQ(stats.count, 0u);
    // Without the allocation hook the count would be 0 whatever the library did, so the check
    // above means something only if the hook is linked.
    EXPECT_TRUE(swplat::alloc_hook_linked());
}

// Every status word the public header names has a text of its own that
// starts with its name, so a status added later cannot fall through to
// "linecard status".
TEST(StatusStr, EveryStatusTheHeaderNamesHasItsOwnText) {
    std::ifstream header(ACL_TCAM_PUBLIC_HEADER);
    ASSERT_TRUE(header.good()) << ACL_TCAM_PUBLIC_HEADER;
    std::string line;
    size_t named = 0;
    while (std::getline(header, line)) {
        // "#define ACL_TCAM_ERR_NAME 0x12345678u"
        std::istringstream words(line);
        std::string define, name, value;
        words >> define >> name >> value;
        // Only object-like defines with a full literal count: "0x", eight digits and "u" make 11
        // characters. Other defines with the same prefix, such as one with a shorter or computed
        // value, are skipped.
        if (define != "#define" || (name != "ACL_TCAM_OK" && name.rfind("ACL_TCAM_ERR_", 0) != 0) ||
            value.size() != 11 || value.rfind("0x", 0) != 0 || value.back() != 'u') {
            continue;
        }
        ++named;
        // strtoul accepts the 0x prefix in base 16 and stops at the trailing u.
        const auto status = static_cast<acl_tcam_status>(std::strtoul(value.c_str(), nullptr, 16));
        char buf[ACL_TCAM_STATUS_STR_LEN];
        const std::string text = acl_tcam_status_str(status, buf, sizeof buf);
        EXPECT_EQ(text.rfind(name, 0), 0u) << name << " reads \"" << text << "\"";
    }
    // Guards against passing on an empty scan, for instance if the header's layout changed. Ten is
    // the number of names kCases covers: eight fixed statuses and the two families.
    EXPECT_GE(named, 10u) << "the header's status words were not found";
}

}  // namespace
