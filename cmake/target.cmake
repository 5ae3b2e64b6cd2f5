# The cross build of the loader (included by the top-level CMakeLists.txt with VELMORA_TARGET).
include(${CMAKE_SOURCE_DIR}/cmake/sources.cmake)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

include(${CMAKE_SOURCE_DIR}/cmake/target_flags.cmake)

add_library(velmora_loader_objects OBJECT
  ${VELMORA_LOADER_PORTABLE_SOURCES} ${VELMORA_LOADER_TARGET_SOURCES})
target_include_directories(velmora_loader_objects PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(velmora_loader_objects PRIVATE
  "$<$<COMPILE_LANGUAGE:CXX>:${VELMORA_TARGET_FLAGS}>"
  "$<$<COMPILE_LANGUAGE:ASM>:${VELMORA_TARGET_ARCH_FLAGS}>")

# Every object is checked before the archive is made: no writable data, no zeroed data, no
# jump tables and no read-only data but the constant texts.
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/objects.checked
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} "-DOBJECTS=$<TARGET_OBJECTS:velmora_loader_objects>"
          -DSTAMP=${CMAKE_BINARY_DIR}/objects.checked -P ${CMAKE_SOURCE_DIR}/cmake/check_objects.cmake
  DEPENDS velmora_loader_objects $<TARGET_OBJECTS:velmora_loader_objects> ${CMAKE_SOURCE_DIR}/cmake/check_objects.cmake
  COMMAND_EXPAND_LISTS
  VERBATIM)
add_custom_target(velmora_objects_checked ALL DEPENDS ${CMAKE_BINARY_DIR}/objects.checked)

add_library(velmora_loader STATIC $<TARGET_OBJECTS:velmora_loader_objects>)
add_dependencies(velmora_loader velmora_objects_checked)
set_target_properties(velmora_loader PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The linker script, preprocessed with the memory map that C++ and the assembly share.
if(EXISTS ${CMAKE_SOURCE_DIR}/image/loader.ld.S)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/loader.ld
    COMMAND ${CMAKE_C_COMPILER} -E -P -x assembler-with-cpp -DLINKER_SCRIPT -I${CMAKE_SOURCE_DIR}
            ${CMAKE_SOURCE_DIR}/image/loader.ld.S -o ${CMAKE_BINARY_DIR}/loader.ld
    DEPENDS ${CMAKE_SOURCE_DIR}/image/loader.ld.S ${CMAKE_SOURCE_DIR}/image/memory_map.h
    VERBATIM)
  add_custom_target(velmora_loader_script ALL DEPENDS ${CMAKE_BINARY_DIR}/loader.ld)
endif()
