# Loader sources of boot/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/boot/payload_header.cpp)
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/boot/kernel_cache.cpp)
# The flow decodes into and jumps to fixed target addresses: it exists only in the cross build.
list(APPEND VELMORA_LOADER_TARGET_SOURCES ${CMAKE_SOURCE_DIR}/boot/boot_flow.cpp)
