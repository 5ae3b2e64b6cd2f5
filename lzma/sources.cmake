# Loader sources of lzma/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/lzma/lzma_decode.cpp)

if(VELMORA_TARGET)
  # Nearly all boot time is spent in the decoder. -O2 here (after the global -Os) schedules the
  # hot loops and fills delay slots; -fno-sched-spec keeps the scheduler from computing both
  # outcomes of a bit before its branch, which costs an instruction per bit for nothing;
  # -fno-reorder-blocks -fno-tree-tail-merge keep the code within its share of the loader's
  # 5,412 bytes (3,404 bytes against 3,488, for 0.02 instructions per byte more). Plain -Os
  # would give 3,276 bytes at 60.8 instructions per byte (bench/README.md).
  set_source_files_properties(${CMAKE_SOURCE_DIR}/lzma/lzma_decode.cpp PROPERTIES COMPILE_OPTIONS
    "-O2;-fno-sched-spec;-fno-reorder-blocks;-fno-tree-tail-merge")
endif()
