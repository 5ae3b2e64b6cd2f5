# The loader's sources. Portable ones build for the target and, with the host stand-in of the
# platform, for host tests; target-only ones exist only in the cross build.
set(VELMORA_LOADER_PORTABLE_SOURCES "")
set(VELMORA_LOADER_TARGET_SOURCES "")
include(${CMAKE_SOURCE_DIR}/boot/sources.cmake)
include(${CMAKE_SOURCE_DIR}/console/sources.cmake)
include(${CMAKE_SOURCE_DIR}/lzma/sources.cmake)
include(${CMAKE_SOURCE_DIR}/image/sources.cmake)
include(${CMAKE_SOURCE_DIR}/startup/sources.cmake)
