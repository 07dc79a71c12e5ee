# The element reference of docs/circuit-file.md is what `ccdump --types` prints: the fenced block
# after the reference's marker line holds the program's output line for line.
#   cmake -DCCDUMP=<ccdump> -DDOC=<docs/circuit-file.md> -DWORK=<dir> -P docs_elements_test.cmake
execute_process(COMMAND "${CCDUMP}" --types RESULT_VARIABLE rc OUTPUT_VARIABLE types ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ccdump --types: exit ${rc}\n${err}")
endif()
file(READ "${DOC}" doc)
string(FIND "${doc}" "<!-- element reference:" at)
if(at LESS 0)
  message(FATAL_ERROR "${DOC} has no element reference marker")
endif()
string(SUBSTRING "${doc}" ${at} -1 rest)
string(FIND "${rest}" "```\n" open)
math(EXPR from "${open} + 4")
string(SUBSTRING "${rest}" ${from} -1 rest)
string(FIND "${rest}" "```" close)
string(SUBSTRING "${rest}" 0 ${close} block)
if(NOT block STREQUAL types)
  file(WRITE "${WORK}/types.txt" "${types}")
  message(FATAL_ERROR "the element reference of ${DOC} differs from the output of ccdump --types "
                      "(written to ${WORK}/types.txt): paste that output into the block")
endif()
