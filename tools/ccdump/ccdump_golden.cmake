# Runs ccdump on one example with a golden dump and compares its output: standard output with the
# golden file NAME.ccdump or NAME.FLAGS.ccdump (flags without their dashes, e.g. nonlinear), the
# messages on standard error with NAME[.FLAGS].ccdump.err when there are any. With
# CCDUMP_UPDATE_GOLDEN=1 in the environment the goldens are rewritten from the current output.
#   cmake -DCCDUMP=<ccdump> -DGOLDEN=<golden file> -P ccdump_golden.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../golden_text.cmake")
get_filename_component(stem "${GOLDEN}" NAME_WE)
get_filename_component(full "${GOLDEN}" NAME)
get_filename_component(dir "${GOLDEN}" DIRECTORY)
string(REGEX REPLACE "^${stem}\\.?(.*)\\.ccdump$" "\\1" flags "${full}")
set(args)
if(flags)
  string(REPLACE "." ";" flag_list "${flags}")
  foreach(f IN LISTS flag_list)
    list(APPEND args "--${f}")
  endforeach()
endif()
# The file by its own name, so that the messages name it as a user's run would.
execute_process(COMMAND "${CCDUMP}" ${args} "${stem}.ckt" OUTPUT_VARIABLE out ERROR_VARIABLE err
                WORKING_DIRECTORY "${dir}")
check_golden("${out}" "${GOLDEN}" "$ENV{CCDUMP_UPDATE_GOLDEN}"
             "ccdump ${args} ${stem}.ckt differs from ${full}:\n${out}${err}")
if(NOT err STREQUAL "" OR EXISTS "${GOLDEN}.err")
  if("$ENV{CCDUMP_UPDATE_GOLDEN}" STREQUAL "1" AND err STREQUAL "")
    file(REMOVE "${GOLDEN}.err")
  else()
    check_golden("${err}" "${GOLDEN}.err" "$ENV{CCDUMP_UPDATE_GOLDEN}"
                 "ccdump ${args} ${stem}.ckt: messages differ from ${full}.err:\n${err}")
  endif()
endif()
if(golden_differs)
  message(FATAL_ERROR "golden dump differs")
endif()
