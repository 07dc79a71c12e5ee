# Runs ccdump on every example that has a golden dump and compares the output line by line.
# A golden file NAME.ccdump or NAME.FLAGS.ccdump (flags without their dashes, e.g. nonlinear),
# in examples/, examples/blocks/ or examples/hb/. With CCDUMP_UPDATE_GOLDEN=1 in the environment
# the goldens are rewritten from the current output instead.
include("${CMAKE_CURRENT_LIST_DIR}/../golden_text.cmake")
file(GLOB goldens "${EXAMPLES}/*.ccdump" "${EXAMPLES}/blocks/*.ccdump" "${EXAMPLES}/hb/*.ccdump")
if(NOT goldens)
  message(FATAL_ERROR "no golden dumps in ${EXAMPLES}")
endif()
foreach(golden IN LISTS goldens)
  get_filename_component(stem "${golden}" NAME_WE)
  get_filename_component(full "${golden}" NAME)
  get_filename_component(dir "${golden}" DIRECTORY)
  string(REGEX REPLACE "^${stem}\\.?(.*)\\.ccdump$" "\\1" flags "${full}")
  set(args)
  if(flags)
    string(REPLACE "." ";" flag_list "${flags}")
    foreach(f IN LISTS flag_list)
      list(APPEND args "--${f}")
    endforeach()
  endif()
  execute_process(COMMAND "${CCDUMP}" ${args} "${dir}/${stem}.ckt" OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY "${dir}")
  check_golden("${out}" "${golden}" "$ENV{CCDUMP_UPDATE_GOLDEN}"
               "ccdump ${args} ${stem}.ckt differs from ${full}:\n${out}${err}")
endforeach()
if(golden_differs)
  message(FATAL_ERROR "golden dumps differ")
endif()
