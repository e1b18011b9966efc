// Request transport and TCAM initialisation, seen from the message service.
#include <cerrno>

#include "platform_fixture.h"

namespace {

class TransportTest : public PlatformTest {};

TEST_F(TransportTest, PlaceholderSendsFlatPayload) {
    const mts_addr dst{0x102, 906};
    const uint8_t payload[] = {1, 2, 3};
    EXPECT_EQ(acl_tcam_mts_send(handle_, &dst, 700, payload, 3, nullptr, nullptr), 0u);
    ASSERT_EQ(sent_count(), 1u);
    EXPECT_EQ(msg(0).payload, hex("010203"));
}

}  // namespace
