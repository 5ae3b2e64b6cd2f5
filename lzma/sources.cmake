# Loader sources of lzma/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/lzma/lzma_decode.cpp)

if(VELMORA_TARGET)
  # Nearly all boot time is spent in the decoder. -O2 here (after the global -Os) schedules the
  # hot loops and fills delay slots; -fno-sched-spec keeps the scheduler from computing both
  # outcomes of a bit before its branch, which costs an instruction per bit for nothing.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/lzma/lzma_decode.cpp PROPERTIES COMPILE_OPTIONS "-O2;-fno-sched-spec")
endif()
