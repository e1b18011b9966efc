// The version: the header's macros, the library's own string and the
// project's version in CMake are one and the same.
#include <gtest/gtest.h>

#include <string>

#include "acl_tcam.h"
#include "platform_fixture.h"

TEST(Version, LibraryHeaderAndProjectAgree) {
    const std::string from_parts = std::to_string(ACL_TCAM_VERSION_MAJOR) + "." +
                                   std::to_string(ACL_TCAM_VERSION_MINOR) + "." +
                                   std::to_string(ACL_TCAM_VERSION_PATCH);
    EXPECT_EQ(from_parts, ACL_TCAM_VERSION_STRING);
    EXPECT_EQ(std::string(ACL_TCAM_VERSION_STRING), ACL_TCAM_CMAKE_VERSION);
    ASSERT_NE(acl_tcam_version(), nullptr);
    EXPECT_EQ(std::string(acl_tcam_version()), ACL_TCAM_CMAKE_VERSION);
    // One static string, not a buffer filled per call.
    EXPECT_EQ(acl_tcam_version(), acl_tcam_version());
}
