# Writes one compile unit of a folder's test files (orv_unit_tests, ORV_TEST_UNITY):
#   cmake -DOUT=<file> -DFILES=<file>|<file>... -P unity_tests.cmake
# Each file comes in whole, its own name restored by #line for messages and GoogleTest's records
# (a test program picks one file's tests by it). Its anonymous namespaces become one namespace named
# after the file: test files keep their helpers in anonymous namespaces, and in one unit those
# would be one namespace, where two files' kFreq or Read() would meet. Named apart they stay apart,
# as they were in units of their own. The unit is written only when it changes.
string(REPLACE "|" ";" files "${FILES}")
set(unit "// Written by cmake/unity_tests.cmake from the files below; edit those.\n")
foreach(file IN LISTS files)
  get_filename_component(stem "${file}" NAME_WE)
  file(READ "${file}" text)
  string(REGEX REPLACE "namespace[ \t]*{" "namespace orv_unity_${stem} {" text "${text}")
  string(APPEND unit "#line 1 \"${file}\"\n${text}\n")
endforeach()
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL unit)
  file(WRITE "${OUT}" "${unit}")
endif()
