# The hand-held's processor with its screens: the cross compiler and :arm64
# libraries of aarch64-linux-gnu.cmake, plus Qt 6 from a private folder of
# unpacked :arm64 Debian packages (scripts/arm64 --qt makes it), because
# installing qt6-base-dev:arm64 would upgrade many of the PC's own packages.
# moc, uic and rcc are the PC's (qt6-base-dev-tools), of the same Qt version.
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)

set(VEX2_QT_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../../build-arm64-qt/sysroot"
    CACHE PATH "Unpacked :arm64 Qt packages")
get_filename_component(VEX2_QT_SYSROOT "${VEX2_QT_SYSROOT}" ABSOLUTE)

# Searched first, then the PC's own /usr (the multiarch :arm64 libraries).
list(APPEND CMAKE_FIND_ROOT_PATH "${VEX2_QT_SYSROOT}")
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# Qt's libraries need others of the folder at link time only.
set(vex2_qt_libdirs "${VEX2_QT_SYSROOT}/usr/lib/aarch64-linux-gnu"
    "${VEX2_QT_SYSROOT}/lib/aarch64-linux-gnu")
# (This file is read more than once in one run: add them once.)
foreach(dir IN LISTS vex2_qt_libdirs)
  string(FIND "${CMAKE_EXE_LINKER_FLAGS_INIT}" "-rpath-link,${dir} " found)
  if(found EQUAL -1)
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir} ")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir} ")
  endif()
endforeach()
