# Writes one compile unit of several source files of one folder (orv_unity_code):
#   cmake -DOUT=<file> -DFILES=<file>|<file>... -DNAMES=<name>|<name>... -P unity_units.cmake
# Each file comes in whole, its own name restored by #line for messages. Its anonymous namespaces
# become inline namespaces of the given name: their names are found where they stand, as an
# anonymous namespace's are, and the file's helpers stay apart from another file's of one name. The unit is written only when it
# changes.
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" names "${NAMES}")
set(unit "// Written by cmake/unity_units.cmake from the files below; edit those.\n")
foreach(file name IN ZIP_LISTS files names)
  file(READ "${file}" text)
  string(REGEX REPLACE "namespace[ \t]*{" "inline namespace ${name} {" text "${text}")
  string(APPEND unit "#line 1 \"${file}\"\n${text}\n")
endforeach()
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL unit)
  file(WRITE "${OUT}" "${unit}")
endif()
