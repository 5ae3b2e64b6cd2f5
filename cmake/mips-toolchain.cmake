# Cross build of the loader: big-endian MIPS32r2, freestanding, Debian's mips-linux-gnu toolchain.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(VELMORA_CROSS_PREFIX "mips-linux-gnu-" CACHE STRING "Prefix of the cross toolchain's programs")
set(CMAKE_C_COMPILER "${VELMORA_CROSS_PREFIX}gcc")
set(CMAKE_CXX_COMPILER "${VELMORA_CROSS_PREFIX}g++")
set(CMAKE_ASM_COMPILER "${VELMORA_CROSS_PREFIX}gcc")
set(CMAKE_OBJDUMP "${VELMORA_CROSS_PREFIX}objdump")

# Nothing is linked by CMake on the target side: the image is linked per payload by image/mkimage.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
