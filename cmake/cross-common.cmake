# What every cross toolchain file here shares: look for libraries and headers
# only in the target's own tree, and for programs only on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${HS_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
