# What `cmake --install` puts in place: every component below, or one with
# --component NAME.  A switch image takes `acl_tcam` alone; the others are
# for running and looking at programs off the switch.  Every header lies in
# include/ under a name of the project's (acl_tcam.h, acl_tcam_platform.h)
# or in include/acl_tcam/.
#
#   acl_tcam   the library: acl_tcam.h, acl_tcam_platform.h,
#              acl_tcam/version.h, libacl_tcam.a and .so, the CMake package
#              (acl_tcam::acl_tcam, shared, and acl_tcam::acl_tcam_static)
#              and acl_tcam.pc.
#   swplat     the software platform: its C and C++ headers,
#              libacl_tcam_swplat.a and .so (acl_tcam::swplat,
#              acl_tcam::swplat_static), acl_tcam_swplat.pc.
#   capture    the software platform's message capture (libpcap): its C and
#              C++ headers, libacl_tcam_capture.a and .so (acl_tcam::capture,
#              acl_tcam::capture_static), acl_tcam_capture.pc.  Needs swplat.
#   emu        the linecard service emulator: its C and C++ headers,
#              libacl_tcam_emu.a and .so (acl_tcam::emu,
#              acl_tcam::emu_static), acl_tcam_emu.pc.  Needs swplat.
#   tools      the programs: msgdump and acl_tcam_demo in bin/, their
#              manual pages in share/man/man1.
#   dissector  the Wireshark dissector, acl_tcam.lua, in the folder the
#              installed Wireshark loads Lua plugins from, under this prefix
#              (ACL_TCAM_WIRESHARK_LUA_DIR: dissector/CMakeLists.txt).
#   sockplat   the socket platform (programs against acl-tcam-emud):
#              acl_tcam/sockplat.h, the daemon's control requests from C
#              acl_tcam/sockplat_control.h, libacl_tcam_sockplat.a and .so
#              (acl_tcam::sockplat, acl_tcam::sockplat_static),
#              acl_tcam_sockplat.pc.
#   daemon     acl-tcam-emud and acl-tcam-emuctl in bin/, the sample chassis
#              in share/acl_tcam/chassis/, their manual pages
#              acl-tcam-emud(8), acl-tcam-emuctl(1) and acl-tcam-chassis(5)
#              (not in cross builds).  Its rules
#              are in daemon/.
#
# Every install writes the list of what it put in place into the build
# folder (install_manifest.txt, or install_manifest_NAME.txt for one
# component): `xargs rm -f < install_manifest.txt` removes it again.
include(CMakePackageConfigHelpers)

set(ACL_TCAM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/acl_tcam)
set(ACL_TCAM_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(ACL_TCAM_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/acl_tcam)

# pkg-config files locate the prefix from their own place, so that an install
# with --prefix (or a copied tree) stays usable.
file(RELATIVE_PATH ACL_TCAM_PC_PREFIX /root/${ACL_TCAM_PKGCONFIG_DIR} /root)
string(REGEX REPLACE "/$" "" ACL_TCAM_PC_PREFIX "\${pcfiledir}/${ACL_TCAM_PC_PREFIX}")

# install_library(COMPONENT PC_NAME TARGETS ... HEADERS ...): the targets
# (exported as acl_tcam::<EXPORT_NAME> into acl_tcam-COMPONENT-targets.cmake,
# or acl_tcam-targets.cmake for the library itself), the headers into
# include/acl_tcam/ and cmake/PC_NAME.pc.in as PC_NAME.pc.
function(install_library component pc)
  cmake_parse_arguments(ARG "" "" "TARGETS;HEADERS" ${ARGN})
  if(component STREQUAL "acl_tcam")
    set(export acl_tcam-targets)
  else()
    set(export acl_tcam-${component}-targets)
  endif()
  install(TARGETS ${ARG_TARGETS} EXPORT ${export} COMPONENT ${component}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT ${component})
  install(FILES ${ARG_HEADERS} DESTINATION ${ACL_TCAM_HEADER_DIR} COMPONENT ${component})
  install(EXPORT ${export} NAMESPACE acl_tcam:: DESTINATION ${ACL_TCAM_CMAKE_DIR}
    COMPONENT ${component})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${ACL_TCAM_PKGCONFIG_DIR}
    COMPONENT ${component})
endfunction()

# ------------------------------------------------------------- the library
install_library(acl_tcam acl_tcam TARGETS ${ACL_TCAM_TARGETS}
  HEADERS ${ACL_TCAM_GENERATED_INCLUDE}/acl_tcam/version.h)
install(FILES include/acl_tcam.h include/acl_tcam_platform.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT acl_tcam)

configure_package_config_file(cmake/acl_tcam-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/acl_tcam-config.cmake INSTALL_DESTINATION ${ACL_TCAM_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/acl_tcam-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/acl_tcam-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/acl_tcam-config-version.cmake
  DESTINATION ${ACL_TCAM_CMAKE_DIR} COMPONENT acl_tcam)

# ---------------------------------------------------- the software platform
install_library(swplat acl_tcam_swplat TARGETS ${ACL_SWPLAT_TARGETS}
  HEADERS swplat/include/acl_tcam/swplat.h swplat/include/acl_tcam/swplat_c.h)

# ------------------------------------------------------------ the capture
if(TARGET swplat_capture)
  install_library(capture acl_tcam_capture TARGETS ${ACL_CAPTURE_TARGETS}
    HEADERS swplat/include/acl_tcam/capture.h swplat/include/acl_tcam/capture_c.h)
endif()

# ---------------------------------------------------------------- the emulator
install_library(emu acl_tcam_emu TARGETS ${ACL_EMU_TARGETS}
  HEADERS emu/include/acl_tcam/emu.h emu/include/acl_tcam/emu_c.h)

# ------------------------------------------------------- the socket platform
install_library(sockplat acl_tcam_sockplat TARGETS ${ACL_SOCKPLAT_TARGETS}
  HEADERS sockplat/include/acl_tcam/sockplat.h sockplat/include/acl_tcam/sockplat_control.h)

# ----------------------------------------------------------------- programs
# (msgdump and msgdump(1): tools/msgdump/CMakeLists.txt; acl_tcam_demo(1):
# acl_man_page in the top CMakeLists.txt.)
install(TARGETS acl_tcam_demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
