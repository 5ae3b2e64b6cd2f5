# Loader sources of image/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/image/texts.cpp)
