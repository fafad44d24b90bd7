# The version header, the install rules and the Debian package (CPack's DEB
# generator; scripts/package builds it). Included at the end of the top
# CMakeLists.txt, once every program's target exists.
#
# Installed layout (any prefix; the programs find their data from their own
# folder, see src/platform/installation.h):
#   bin/vex2 bin/basesim bin/kcdtool
#   share/vex2/{factory,strings,demo,e2e,scenarios,recordings}
#   share/man/man1/*.1.gz, share/applications/vex2.desktop,
#   share/icons/hicolor/scalable/apps/vex2.svg, share/doc/vex2/{copyright,changelog.gz}

include(GNUInstallDirs)

set(VEX2_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(VEX2_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/cmake/debian)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VEX2 developers <vex2@example.com>")

# project(VERSION) is the one place the version is written; only
# src/platform/installation.cpp includes the header.
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in ${VEX2_GENERATED_DIR}/vex2_version.h @ONLY)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/installation.cpp PROPERTIES
  INCLUDE_DIRECTORIES ${VEX2_GENERATED_DIR}
  OBJECT_DEPENDS ${VEX2_GENERATED_DIR}/vex2_version.h)

# Programs and shipped data. Folders are not writable by others, whatever the
# umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(program vex2 basesim kcdtool)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
set(VEX2_SHARE ${CMAKE_INSTALL_DATADIR}/vex2)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/factory/ DESTINATION ${VEX2_SHARE}/factory
        FILES_MATCHING PATTERN "*.fd")
install(FILES ${CMAKE_SOURCE_DIR}/resources/strings/strings.tsv DESTINATION ${VEX2_SHARE}/strings)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/demo/ DESTINATION ${VEX2_SHARE}/demo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/e2e/ DESTINATION ${VEX2_SHARE}/e2e)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sim/scenarios/ DESTINATION ${VEX2_SHARE}/scenarios)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/sim/recordings/ DESTINATION ${VEX2_SHARE}/recordings)
install(FILES ${VEX2_DEBIAN_DIR}/vex2.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VEX2_DEBIAN_DIR}/vex2.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Debian wants its documentation files compressed with gzip -9n (no name, no
# time stamp: the same bytes on every build).
set(VEX2_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vex2)
configure_file(${VEX2_DEBIAN_DIR}/changelog.in ${VEX2_GENERATED_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${VEX2_GENERATED_DIR}/debian/changelog.gz
  COMMAND gzip -9nkf ${VEX2_GENERATED_DIR}/debian/changelog
  DEPENDS ${VEX2_GENERATED_DIR}/debian/changelog
  COMMENT "Compressing the Debian changelog")
set(VEX2_PACKAGE_FILES ${VEX2_GENERATED_DIR}/debian/changelog.gz)
install(FILES ${VEX2_DEBIAN_DIR}/copyright ${VEX2_GENERATED_DIR}/debian/changelog.gz DESTINATION ${VEX2_DOC_DIR})

# Manual pages written from each program's --help and --version, with the
# sections help2man cannot know (cmake/debian/NAME.h2m).
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(man_name_vex2 "the leak-noise correlator's hand-held application")
  set(man_name_basesim "the base unit and its outstations, simulated on a pseudo-terminal")
  set(man_name_kcdtool "results files of the leak-noise correlator on a PC")
  foreach(program vex2 basesim kcdtool)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${VEX2_GENERATED_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VEX2_GENERATED_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${HELP2MAN} --no-info --section 1 --name ${man_name_${program}}
              --include ${VEX2_DEBIAN_DIR}/${program}.h2m --output ${page} $<TARGET_FILE:${program}>
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${VEX2_DEBIAN_DIR}/${program}.h2m
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND VEX2_PACKAGE_FILES ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(WARNING "help2man not found: no manual pages, and the package test fails (scripts/deps installs it)")
endif()
# Everything built that the package installs: scripts/package builds this target
# alone before CPack. An install rule for another built file adds its target here.
add_custom_target(vex2_package_files ALL DEPENDS ${VEX2_PACKAGE_FILES})
foreach(program vex2 basesim kcdtool manual)
  if(TARGET ${program})
    add_dependencies(vex2_package_files ${program})
  endif()
endforeach()

# The Debian package: vex2_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vex2)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VEX2 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "leak-noise correlator's hand-held application")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Two or three sensors on a water pipe send their noise through a base unit
to the hand-held, which correlates them, finds the time delay of the leak
noise and shows where on the pipe the leak is.

This package holds vex2 (the hand-held's 640 x 480 keypad application),
basesim (the base unit and its outstations simulated on a pseudo-terminal,
with leak physics) and kcdtool (results files on a PC).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from the programs themselves (dpkg-shlibdeps). The screens'
# Chinese font is opened by its path, which no library dependency reveals.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# The package built, checked and run as installed (label package).
if(TARGET vex2 AND TARGET basesim AND TARGET kcdtool)
  add_test(NAME package_installed
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package_installed PROPERTIES LABELS package TIMEOUT 600)
endif()
