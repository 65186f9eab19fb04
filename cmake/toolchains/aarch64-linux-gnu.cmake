# Cross build for Linux on 64-bit ARM with Debian's g++-aarch64-linux-gnu and
# the arm64 development packages installed through multiarch
# (dpkg --add-architecture arm64; apt-get install libgtest-dev:arm64 ...).
# Tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers and libraries of the target come from the multiarch directories;
# programs are the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)

# The programs run on the multiarch arm64 C library (libc6:arm64, which the
# arm64 development packages bring), whose loader is /lib/ld-linux-aarch64.so.1.
# Not the cross toolchain's own copy under /usr/aarch64-linux-gnu: an older
# build of the same C library, which hangs in thread creation when mixed with
# the multiarch libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# pkg-config finds the arm64 packages' files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
