# 32-bit x86, with Debian's cross compiler (g++-i686-linux-gnu): Debian's
# multilib packages cannot be installed beside the ARM cross compiler, and
# this one can. Its programs run natively, started through the 32-bit
# dynamic loader of the cross libraries.
#   cmake -B build-i686 --toolchain cmake/i686-linux-gnu.cmake -DHS_BUILD_SIMULATOR=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HS_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_C_COMPILER ${HS_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${HS_CROSS_TRIPLE}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/${HS_CROSS_TRIPLE}/lib/ld-linux.so.2 --library-path /usr/${HS_CROSS_TRIPLE}/lib)
include(${CMAKE_CURRENT_LIST_DIR}/cross-common.cmake)
