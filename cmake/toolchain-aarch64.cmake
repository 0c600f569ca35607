# Cross build for 64-bit ARM (aarch64) with Debian's cross toolchain, on an
# x86-64 Debian 12 machine:
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake \
#         -DSTARSIM_DESKTOP=OFF -DCMAKE_BUILD_TYPE=Release
#
# Needs g++-aarch64-linux-gnu, the arm64 libraries through Debian's multiarch
# (dpkg --add-architecture arm64; libpng-dev:arm64, libgtest-dev:arm64,
# libmpfr-dev:arm64 for the tests, libstdc++6:arm64), the header-only nlohmann-json3-dev and libcli11-dev, and
# qemu-user to run what was built: scripts/setup.sh installs them all.
# The programs and tests run under qemu-aarch64 (CMAKE_CROSSCOMPILING_EMULATOR),
# so ctest runs the arm64 suite on this machine.
#
# The compile options of the top-level CMakeLists.txt (-ffp-contract=off
# above all: AArch64 GCC fuses multiply-adds into fmadd by default) reach
# this compiler as they reach the native one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: the arm64 libraries and their CMake packages live in
# /usr/lib/aarch64-linux-gnu, beside the machine's own; the headers of
# header-only packages are shared. With this CMake looks for libraries and
# package files in lib/aarch64-linux-gnu and never in lib/x86_64-linux-gnu.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

find_program(STARSIM_QEMU_AARCH64 qemu-aarch64)
if(STARSIM_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${STARSIM_QEMU_AARCH64})
endif()
