# Runs each cktedit transcript of TESTDATA. NAME.cmd holds the options and the circuit file (one
# of TESTDATA's *.ckt), NAME.in the console input, NAME.out the expected console text. Each case
# runs in a fresh directory under WORK on a copy of its circuit. With CKTEDIT_UPDATE_GOLDEN=1 in
# the environment the expected texts are rewritten from the current output instead.
include("${CMAKE_CURRENT_LIST_DIR}/../golden_text.cmake")
# CASE (a NAME) runs that transcript alone.
if(CASE)
  set(cases "${TESTDATA}/${CASE}.cmd")
else()
  file(GLOB cases "${TESTDATA}/*.cmd")
endif()
if(NOT cases)
  message(FATAL_ERROR "no transcripts in ${TESTDATA}")
endif()
foreach(cmd IN LISTS cases)
  get_filename_component(name "${cmd}" NAME_WE)
  file(STRINGS "${cmd}" words LIMIT_COUNT 1)
  separate_arguments(args UNIX_COMMAND "${words}")
  list(GET args -1 circuit)
  set(dir "${WORK}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY "${TESTDATA}/${circuit}" DESTINATION "${dir}")
  # The dialogue's transcript: its screen (standard output) and its messages (standard error) in
  # the order they came.
  execute_process(COMMAND "${CKTEDIT}" ${args} INPUT_FILE "${TESTDATA}/${name}.in" OUTPUT_VARIABLE out
                  ERROR_VARIABLE out WORKING_DIRECTORY "${dir}")
  check_golden("${out}" "${TESTDATA}/${name}.out" "$ENV{CKTEDIT_UPDATE_GOLDEN}"
               "cktedit transcript ${name} differs:\n${out}")
endforeach()
if(golden_differs)
  message(FATAL_ERROR "cktedit transcripts differ")
endif()
