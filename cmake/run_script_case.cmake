# Runs one case of a tool's test script: the script's lines above its first "# case:" line, then the
# lines from "# case: CASE" up to the next case.
#   cmake [-D<var>=<value>...] -DSCRIPT=<file> -DCASE=<name> -P run_script_case.cmake
file(READ "${SCRIPT}" text)
set(text "\n${text}")
string(FIND "${text}" "\n# case: " first)
string(FIND "${text}" "\n# case: ${CASE}\n" at)
if(first EQUAL -1 OR at EQUAL -1)
  message(FATAL_ERROR "${SCRIPT} has no case '${CASE}'")
endif()
string(SUBSTRING "${text}" 0 ${first} setup)
string(SUBSTRING "${text}" ${at} -1 body)
string(SUBSTRING "${body}" 1 -1 rest)
string(FIND "${rest}" "\n# case: " next)
if(NOT next EQUAL -1)
  math(EXPR next "${next} + 1")
  string(SUBSTRING "${body}" 0 ${next} body)
endif()

# The case's folder is of this run alone (WORK/CASE.XXXXXX), so that two runs of the tests never
# meet; it goes when the case passes (a failure ends the script before that).
if(DEFINED WORK)
  include("${CMAKE_CURRENT_LIST_DIR}/own_folder.cmake")
  orv_own_folder(WORK "${WORK}" "${CASE}")
endif()
# The script names its neighbours from its own folder.
get_filename_component(script_dir "${SCRIPT}" DIRECTORY)
set(code "${setup}\n${body}")
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${script_dir}" code "${code}")
cmake_language(EVAL CODE "${code}")
if(DEFINED WORK)
  file(REMOVE_RECURSE "${WORK}")
endif()
