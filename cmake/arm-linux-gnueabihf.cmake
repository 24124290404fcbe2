# The handset's kind of processor: 32-bit ARM, hard float, with Debian's
# cross compiler (g++-arm-linux-gnueabihf). Programs built here run under
# qemu-arm (qemu-user), so ctest runs the unit tests as they are.
#   cmake -B build-arm --toolchain cmake/arm-linux-gnueabihf.cmake -DHS_BUILD_SIMULATOR=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(HS_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${HS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HS_CROSS_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${HS_CROSS_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
