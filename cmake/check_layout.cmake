# Checks that includes run downward only: within the engine by floor (core, network, the areas in
# their order, the frame), and that nothing below the engine includes it. Prints every include that
# runs back up and fails when there is one.
#   cmake -DSOURCE_DIR=<repository> -DAREAS=core,network,... -P check_layout.cmake
#
# AREAS lists the engine's areas lowest first (engine/CMakeLists.txt's QJENG_AREAS); the frame,
# engine/api, stands above them all. engine/include (qjeng.h) is the library's public interface
# and stands below every floor. A folder of engine/ that is not listed is reported.
string(REPLACE "," ";" floors "${AREAS}")
list(APPEND floors api)

function(floor_rank path out)
  set(rank -1)
  if(path MATCHES "^engine/include/")
    set(rank -1)
  elseif(path MATCHES "^engine/([a-z_]+)/")
    list(FIND floors "${CMAKE_MATCH_1}" rank)
    if(rank EQUAL -1)
      message("unplaced: ${path} lies in an engine folder that is not a listed area")
      set(rank 99)
    endif()
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/engine/*.h" "${SOURCE_DIR}/engine/*.cpp"
  "${SOURCE_DIR}/common/*.h" "${SOURCE_DIR}/common/*.cpp" "${SOURCE_DIR}/linephys/*.h"
  "${SOURCE_DIR}/linephys/*.cpp" "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp")
set(violations 0)
foreach(src IN LISTS sources)
  file(STRINGS "${SOURCE_DIR}/${src}" includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
    if(src MATCHES "^(common|linephys|platform)/")
      if(target MATCHES "^(engine|kez|vantor|tools)/")
        message("up: ${src} includes ${target}")
        math(EXPR violations "${violations} + 1")
      endif()
      continue()
    endif()
    if(NOT target MATCHES "^engine/")
      continue()
    endif()
    floor_rank("${src}" from)
    if(from EQUAL 99)
      math(EXPR violations "${violations} + 1")
    endif()
    floor_rank("${target}" to)
    if(to GREATER from)
      message("up: ${src} includes ${target}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} includes run back up")
endif()
message("includes run downward only")
