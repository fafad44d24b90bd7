# The hand-held's own processor, built on a PC with Debian's cross compiler and
# the :arm64 libraries of a multiarch install (scripts/arm64 installs both).
# Test programs run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# pkg-config's cross wrapper looks in /usr/lib/aarch64-linux-gnu/pkgconfig only.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "")

# libc6:arm64 puts the loader where qemu looks by default; the cross sysroot
# is the fallback when only the cross compiler's own libraries are there.
find_program(VEX2_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEX2_QEMU_AARCH64})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEX2_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()

