# Loader sources of console/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/console/console.cpp)
