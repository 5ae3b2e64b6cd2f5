# Loader sources of boot/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/boot/payload_header.cpp)
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/boot/kernel_cache.cpp)
# The flow decodes into and jumps to fixed target addresses: it exists only in the cross build.
list(APPEND VELMORA_LOADER_TARGET_SOURCES ${CMAKE_SOURCE_DIR}/boot/boot_flow.cpp)
# In the cross build, no jump threading for the header reader: threaded, its one loop is cut in
# two around the size store, 8 bytes more at -Os (GCC 12).
if(VELMORA_TARGET)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/boot/payload_header.cpp PROPERTIES COMPILE_OPTIONS
    "-fno-thread-jumps")
endif()
