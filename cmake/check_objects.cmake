# Fails when a loader object holds a section that the image may not have: writable or zeroed
# data, constructors, unwind tables, or read-only data other than the constant texts (jump
# tables and literal pools land there).
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${OBJDUMP} -h ${object} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -h ${object} failed")
  endif()
  string(REGEX MATCHALL "\n +[0-9]+ +[^ \n]+ +[0-9a-f]+" rows "${listing}")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "\n +[0-9]+ +([^ \n]+) +([0-9a-f]+)" "\\1;\\2" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 size)
    if(size MATCHES "^0+$")
      continue()
    endif()
    if(name MATCHES "^\\.(data|sdata|bss|sbss|lit4|lit8|init_array|fini_array|ctors|dtors|eh_frame|gcc_except_table)"
       OR (name MATCHES "^\\.rodata" AND NOT name MATCHES "^\\.rodata\\.texts\\.[0-9][0-9]$"))
      message(FATAL_ERROR "${object}: section ${name} (0x${size} bytes) is not allowed in the loader")
    endif()
  endforeach()
endforeach()
file(TOUCH ${STAMP})
