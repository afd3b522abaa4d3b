# Cross-build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the
# test programs run under qemu-aarch64 user emulation (Debian's qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest (and test discovery) run every test program through the emulator,
# with the Arm runtime libraries found under the sysroot. The sysroot's
# loader searches /lib/aarch64-linux-gnu before its own folder, and there
# Debian's multiarch libc6:arm64 (which the packaging installs) puts another
# build of libc that this loader cannot run with: the programs hang. So the
# sysroot's libraries come first.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${AARCH64_SYSROOT} -E LD_LIBRARY_PATH=${AARCH64_SYSROOT}/lib)
