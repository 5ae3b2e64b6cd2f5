# Loader sources of startup/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_TARGET_SOURCES ${CMAKE_SOURCE_DIR}/startup/startup.S)
