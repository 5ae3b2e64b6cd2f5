# Compiles one case with the cross compiler (which must succeed), runs the object check on it and
# fails unless the check's verdict is EXPECT (accept or refuse).
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${CXX} ${flags} -c ${SOURCE} -o ${WORK}.o
                RESULT_VARIABLE compiled)
if(NOT compiled EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${OBJDUMP} -DOBJECTS=${WORK}.o -DSTAMP=${WORK}.stamp -P ${CHECK}
                RESULT_VARIABLE checked OUTPUT_QUIET ERROR_VARIABLE said)
if(EXPECT STREQUAL "accept" AND NOT checked EQUAL 0)
  message(FATAL_ERROR "the check refused ${SOURCE}: ${said}")
elseif(EXPECT STREQUAL "refuse" AND checked EQUAL 0)
  message(FATAL_ERROR "the check accepted ${SOURCE}")
endif()
