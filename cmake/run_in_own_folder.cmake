# Runs a test script in a folder of this run alone: WORK/<script>[.<case>].XXXXXX stands in for WORK,
# so that two runs of the tests at once never share a file; it goes when the script has run (a fatal
# error ends the run before that and leaves it to be looked at).
#   cmake [-D<var>=<value>...] -DWORK=<dir> -DSCRIPT=<file> -P run_in_own_folder.cmake
get_filename_component(name "${SCRIPT}" NAME_WE)
if(DEFINED CASE)
  set(name "${name}.${CASE}")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/own_folder.cmake")
orv_own_folder(WORK "${WORK}" "${name}")
include("${SCRIPT}")
file(REMOVE_RECURSE "${WORK}")
