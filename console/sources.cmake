# Loader sources of console/ (see cmake/sources.cmake).
list(APPEND VELMORA_LOADER_PORTABLE_SOURCES ${CMAKE_SOURCE_DIR}/console/console.cpp)
# In the cross build, these pass settings give the console's code 76 bytes less than plain -Os
# (GCC 12): no shrink-wrapping (one epilogue for every exit of console_write), no forward
# propagation, loop-invariant motion or code sinking, each of which grows this code at -Os, and
# scheduling before register allocation, which takes 4 bytes more off lp_Print.
if(VELMORA_TARGET)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/console/console.cpp PROPERTIES COMPILE_OPTIONS
    "-fno-shrink-wrap;-fno-tree-forwprop;-fno-move-loop-invariants;-fno-tree-sink;-fschedule-insns")
endif()
