# Writes one compile unit of several source files of one folder:
#   cmake -DOUT=<file> -DFILES=<file>|<file>... [-DNAMES=<name>|<name>...] -P unity_units.cmake
# Each file comes in whole, its own name restored by #line for messages and GoogleTest's records (a
# test program picks one file's tests by it). Its anonymous namespaces become a namespace of its
# own, so that two files' kFreq or Read() stay apart as they were in units of their own:
# - with NAMES (the libraries' sources, orv_unity_code), an inline namespace of the given name,
#   whose names are found where it stands, as an anonymous namespace's are;
# - without (test files, which keep their tests in the namespace too), orv_unity_<file>.
# The unit is written only when it changes.
string(REPLACE "|" ";" files "${FILES}")
if(DEFINED NAMES)
  string(REPLACE "|" ";" names "${NAMES}")
  set(opening "inline namespace")
else()
  set(names)
  foreach(file IN LISTS files)
    get_filename_component(stem "${file}" NAME_WE)
    list(APPEND names "orv_unity_${stem}")
  endforeach()
  set(opening "namespace")
endif()
set(unit "// Written by cmake/unity_units.cmake from the files below; edit those.\n")
foreach(file name IN ZIP_LISTS files names)
  file(READ "${file}" text)
  string(REGEX REPLACE "namespace[ \t]*{" "${opening} ${name} {" text "${text}")
  string(APPEND unit "#line 1 \"${file}\"\n${text}\n")
endforeach()
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL unit)
  file(WRITE "${OUT}" "${unit}")
endif()
