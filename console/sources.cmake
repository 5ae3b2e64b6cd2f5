# Loader sources of console/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/console/console.cpp)
# In the cross build, -Os with these passes off gives the console's code 72 bytes less (GCC 12):
# no shrink-wrapping (one epilogue for every exit of console_write), no forward propagation,
# loop-invariant motion, jump threading, tail merging or code sinking, each of which grows this
# code at -Os.
if(VELMORA_TARGET)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/console/console.cpp PROPERTIES COMPILE_OPTIONS
    "-fno-shrink-wrap;-fno-tree-forwprop;-fno-move-loop-invariants;-fno-thread-jumps;-fno-tree-tail-merge;-fno-tree-sink")
endif()
