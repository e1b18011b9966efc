// One program links one platform.  Each implementation of the platform
// contract built here (the software platform, the socket platform) has an
// object of its own, one_platform.cpp, that defines the byte
// acl_tcam_two_platforms_linked_into_one_program and a byte named after the
// platform (ACL_TCAM_PLATFORM_DEFINE); every other object of the platform
// refers to the latter (ACL_TCAM_PLATFORM_PART).  Whatever part of a
// platform a static link takes brings that object with it, so a program
// that links parts of two platforms defines the first byte twice, and the
// linker's last word says what went wrong: "multiple definition of
// `acl_tcam_two_platforms_linked_into_one_program'".  A correct link pays
// two bytes and a relocation per object.  Hidden: no shared library exports
// them (shared objects may define a symbol twice without a word from the
// linker; the CMake targets and pkg-config files refuse two platforms
// instead).
#pragma once

#define ACL_TCAM_PLATFORM_DEFINE(name)                                                     \
    extern "C" {                                                                           \
    __attribute__((visibility("hidden"))) extern const unsigned char                       \
        acl_tcam_two_platforms_linked_into_one_program;                                    \
    __attribute__((visibility("hidden"))) extern const unsigned char acl_tcam_platform_##name; \
    const unsigned char acl_tcam_two_platforms_linked_into_one_program = 1;                \
    const unsigned char acl_tcam_platform_##name = 1;                                      \
    }
#define ACL_TCAM_PLATFORM_PART(name)                                                       \
    extern "C" {                                                                           \
    __attribute__((visibility("hidden"))) extern const unsigned char acl_tcam_platform_##name; \
    }                                                                                      \
    namespace {                                                                            \
    [[gnu::used]] const unsigned char *const acl_tcam_platform_part = &acl_tcam_platform_##name; \
    }
