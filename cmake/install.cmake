# What `cmake --install` puts in place.
#
#   component acl_tcam (the default): the public headers, libacl_tcam.a and
#     libacl_tcam.so, the CMake package (acl_tcam::acl_tcam, the shared
#     library, and acl_tcam::acl_tcam_static) and acl_tcam.pc.
#   component swplat (only when asked for: --component swplat): the software
#     platform for running programs off the switch, its headers,
#     libacl_tcam_swplat.a / .so, the targets acl_tcam::swplat and
#     acl_tcam::swplat_static and acl_tcam_swplat.pc.
#   component emu (only when asked for: --component emu, with swplat): the
#     linecard service emulator, a C++ library on the software platform,
#     its header and libacl_tcam_emu.a as acl_tcam::emu.
include(CMakePackageConfigHelpers)

set(ACL_TCAM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/acl_tcam)
set(ACL_TCAM_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ------------------------------------------------------------- the library
set(ACL_TCAM_INSTALL_TARGETS acl_tcam)
if(TARGET acl_tcam_shared)
  list(APPEND ACL_TCAM_INSTALL_TARGETS acl_tcam_shared)
endif()
install(TARGETS ${ACL_TCAM_INSTALL_TARGETS} EXPORT acl_tcam-targets COMPONENT acl_tcam
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT acl_tcam)
install(FILES include/acl_tcam.h include/acl_tcam_platform.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT acl_tcam)
install(FILES ${ACL_TCAM_GENERATED_INCLUDE}/acl_tcam/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/acl_tcam COMPONENT acl_tcam)
install(EXPORT acl_tcam-targets NAMESPACE acl_tcam:: DESTINATION ${ACL_TCAM_CMAKE_DIR}
  COMPONENT acl_tcam)

configure_package_config_file(cmake/acl_tcam-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/acl_tcam-config.cmake INSTALL_DESTINATION ${ACL_TCAM_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/acl_tcam-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/acl_tcam-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/acl_tcam-config-version.cmake
  DESTINATION ${ACL_TCAM_CMAKE_DIR} COMPONENT acl_tcam)

# pkg-config files locate the prefix from their own place, so that an install
# with --prefix (or a copied tree) stays usable.
file(RELATIVE_PATH ACL_TCAM_PC_PREFIX /root/${ACL_TCAM_PKGCONFIG_DIR} /root)
string(REGEX REPLACE "/$" "" ACL_TCAM_PC_PREFIX "\${pcfiledir}/${ACL_TCAM_PC_PREFIX}")
foreach(pc acl_tcam acl_tcam_swplat)
  configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/acl_tcam.pc DESTINATION ${ACL_TCAM_PKGCONFIG_DIR}
  COMPONENT acl_tcam)

# ---------------------------------------------------- the software platform
install(TARGETS ${ACL_SWPLAT_TARGETS} EXPORT acl_tcam-swplat-targets
  COMPONENT swplat EXCLUDE_FROM_ALL
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT swplat)
install(DIRECTORY swplat/include/swplat DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT swplat EXCLUDE_FROM_ALL)
install(EXPORT acl_tcam-swplat-targets NAMESPACE acl_tcam:: DESTINATION ${ACL_TCAM_CMAKE_DIR}
  COMPONENT swplat EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/acl_tcam_swplat.pc
  DESTINATION ${ACL_TCAM_PKGCONFIG_DIR} COMPONENT swplat EXCLUDE_FROM_ALL)

# ---------------------------------------------------------------- the emulator
if(TARGET acl_emu)
  set_target_properties(acl_emu PROPERTIES EXPORT_NAME emu OUTPUT_NAME acl_tcam_emu)
  target_include_directories(acl_emu INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  install(TARGETS acl_emu EXPORT acl_tcam-emu-targets COMPONENT emu EXCLUDE_FROM_ALL
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(DIRECTORY emu/include/emu DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT emu EXCLUDE_FROM_ALL)
  install(EXPORT acl_tcam-emu-targets NAMESPACE acl_tcam:: DESTINATION ${ACL_TCAM_CMAKE_DIR}
    COMPONENT emu EXCLUDE_FROM_ALL)
endif()
