# Checks that includes run downward only, everywhere in the tree: between the top-level folders
# (platform, common, linephys, the instrument link, the engine, the line calculator, then the
# programs, fuzz targets and benchmarks), within the engine by floor (its public interface, core,
# network, the areas in their order, the frame), within the line calculator (its line program below
# its window program), and within every folder that orders its rooms; and that only tests, test
# support and benchmarks include the headers of a testing/ folder. Prints every include that runs
# back up or reaches test support from production, and fails when there is one.
#   cmake -DSOURCE_DIR=<repository> -DAREAS=core,network,... [-DROOMS=hb:solver,...]
#         [-DORDERS=common:numeric,...] [-DPLANT_SOURCE=<path> -DPLANT_INCLUDE=<path>] -P check_layout.cmake
#
# AREAS lists the engine's areas lowest first (engine/CMakeLists.txt's QJENG_AREAS). A folder of
# engine/ that is not listed is reported. Includes by a bare name ("qjeng.h", "udm.h", "vantor.h")
# name the public interfaces.
#
# A room order names the rooms (sub-folders) of a folder that stand on floors of their own within
# it, "<folder>:<room>,<room>,..." lowest first, orders apart by "|": a room's sources, its tests
# among them, include no room listed above it. The room "." is the folder's own files; rooms joined
# by "+" ("msg+files") share one floor and may include each other. A room the order does not list
# (test support, testing/, among them) is held by the folder's floor alone. Orders nest: a room may
# order rooms of its own (kez:lineprog,gui and kez/gui:base,...), and each order holds. ROOMS gives
# the engine areas' orders with the area's name for the folder (QJENG_ROOMS, "hb:solver,..."),
# ORDERS the others with the folder's path from the repository ("common:numeric,...").
#
# PLANT_SOURCE and PLANT_INCLUDE add one include as if the source held it, without a file: the
# planted tests give a source in an order's lowest room an include of its highest, and the check
# must name it.
set(room_orders)
if(DEFINED ROOMS AND NOT ROOMS STREQUAL "")
  string(REPLACE "|" ";" engine_orders "${ROOMS}")
  foreach(order IN LISTS engine_orders)
    list(APPEND room_orders "engine/${order}")
  endforeach()
endif()
if(DEFINED ORDERS AND NOT ORDERS STREQUAL "")
  string(REPLACE "|" ";" folder_orders "${ORDERS}")
  list(APPEND room_orders ${folder_orders})
endif()
string(REPLACE "," ";" areas "${AREAS}")
# ordered_folders: the folders with an order; rank_in_<folder>_of_<room>: a room's floor within it.
set(ordered_folders)
foreach(order IN LISTS room_orders)
  if(NOT order MATCHES "^([^:]+):(.+)$")
    message(FATAL_ERROR "a room order must read <folder>:<room>,...: ${order}")
  endif()
  set(folder "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" floors_of_folder "${CMAKE_MATCH_2}")
  list(APPEND ordered_folders "${folder}")
  set(rank 0)
  foreach(floor IN LISTS floors_of_folder)
    string(REPLACE "+" ";" rooms "${floor}")
    foreach(room IN LISTS rooms)
      if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}/${room}")
        message(FATAL_ERROR "the room order of ${folder} names ${room}, which is not a folder of ${folder}")
      endif()
      set("rank_in_${folder}_of_${room}" ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
endforeach()
set(floors platform common linephys vantor/include vantor engine/include)
foreach(area IN LISTS areas)
  list(APPEND floors "engine/${area}")
endforeach()
list(APPEND floors engine/api kez/lineprog kez/gui tools fuzz)
set(same_floor_as_fuzz bench)
# The top-level folders that hold the floors: the only ones searched.
set(tops)
foreach(top IN ITEMS platform common linephys vantor engine kez tools fuzz bench)
  if(IS_DIRECTORY "${SOURCE_DIR}/${top}")
    list(APPEND tops ${top})
  endif()
endforeach()
find_program(GREP_PROGRAM grep)
if(NOT GREP_PROGRAM)
  message(FATAL_ERROR "the layout check needs grep")
endif()
# grep_lines(<out> <arg>...): the lines grep prints for the arguments, run in SOURCE_DIR, sorted;
# a semicolon of a line is held as the character 31 so that each line stays one list element.
string(ASCII 31 held_semicolon)
function(grep_lines out)
  execute_process(COMMAND "${GREP_PROGRAM}" ${ARGN} WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE text
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0 AND NOT result EQUAL 1)
    message(FATAL_ERROR "grep could not read the sources (${result})")
  endif()
  string(REPLACE ";" "${held_semicolon}" text "${text}")
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  list(SORT lines)
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# floor_rank(<path> <out>): the rank of the floor a repository path stands on (the longest listed
# folder that holds it), 99 for a path under engine/ outside every listed area, -1 for a path
# outside them all. The floors are at most two folders deep, so the candidate is the path's first
# folder, or its first two where the first is engine/ or kez/ or the second vantor/include.
function(floor_rank path out)
  if(path MATCHES "^(qjeng|udm)\\.h$")
    set(path "engine/include/${path}")
  elseif(path STREQUAL "vantor.h")
    set(path "vantor/include/vantor.h")
  endif()
  set(rank -1)
  if(path MATCHES "^(vantor/include|engine/[^/]+|kez/[^/]+|[^/]+)/")
    set(folder "${CMAKE_MATCH_1}")
    list(FIND same_floor_as_fuzz "${folder}" shared)
    if(shared GREATER -1)
      set(folder fuzz)
    endif()
    list(FIND floors "${folder}" rank)
  endif()
  if(rank EQUAL -1 AND path MATCHES "^engine/")
    set(rank 99)
  endif()
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

# room_places(<path> <out>): the places of a repository path in the room orders, one
# "<folder>=<rank>" for each ordered folder that holds it in a listed room.
function(room_places path out)
  set(places)
  foreach(folder IN LISTS ordered_folders)
    string(FIND "${path}" "${folder}/" at)
    if(NOT at EQUAL 0)
      continue()
    endif()
    string(LENGTH "${folder}/" skip)
    string(SUBSTRING "${path}" ${skip} -1 rest)
    if(rest MATCHES "^([^/]+)/")
      set(room "${CMAKE_MATCH_1}")
    else()
      set(room ".")
    endif()
    if(DEFINED "rank_in_${folder}_of_${room}")
      list(APPEND places "${folder}=${rank_in_${folder}_of_${room}}")
    endif()
  endforeach()
  set(${out} "${places}" PARENT_SCOPE)
endfunction()

# above_own_room(<from places> <target places> <out>): whether the target stands in a room above
# the source's in an order that holds both.
function(above_own_room from_places target_places out)
  set(above FALSE)
  foreach(place IN LISTS from_places)
    string(REGEX MATCH "^(.*)=([0-9]+)$" matched "${place}")
    set(folder "${CMAKE_MATCH_1}")
    set(from_rank "${CMAKE_MATCH_2}")
    foreach(target_place IN LISTS target_places)
      if(target_place MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL folder AND CMAKE_MATCH_2 GREATER from_rank)
        set(above TRUE)
      endif()
    endforeach()
  endforeach()
  set(${out} ${above} PARENT_SCOPE)
endfunction()

# Test support stays with the tests: a header of a testing/ folder is included only by tests
# (<unit>_test.cpp), by other test support and by the benchmarks, which sit in testing/ folders
# themselves, so that no production folder holds a source that needs the tests' code. The two
# developers' programs made of the test support (hbbench times the synthetic devices and solver
# stages of engine/hb/testing, optdump runs the optimisers on the test functions of
# engine/optim/testing) are the only other sources allowed it.
set(test_side "(^|/)(testing|testdata)/|_test\\.cpp$|^tools/(hbbench|optdump)/")

# Every quoted include of the sources in one pass of grep, as "path:#include \"target\"" lines,
# sorted by source: a source's rank is worked out once, and so is an included path's (rank_of_<path>).
grep_lines(include_lines -r --include=*.h --include=*.cpp --include=*.c --exclude-dir=testdata "^#include \"" ${tops})
if(DEFINED PLANT_SOURCE)
  list(APPEND include_lines "${PLANT_SOURCE}:#include \"${PLANT_INCLUDE}\"")
endif()
set(violations 0)
set(support_violations 0)
set(src "")
foreach(line IN LISTS include_lines)
  if(NOT line MATCHES "^([^:]+):#include \"([^\"]+)\"")
    continue()
  endif()
  set(includer "${CMAKE_MATCH_1}")
  set(target "${CMAKE_MATCH_2}")
  if(target MATCHES "(^|/)testing/" AND NOT includer MATCHES "${test_side}")
    message("test support: ${includer} includes ${target}")
    math(EXPR support_violations "${support_violations} + 1")
  endif()
  if(NOT includer STREQUAL src)
    set(src "${includer}")
    floor_rank("${src}" from)
    room_places("${src}" from_places)
  endif()
  if(from EQUAL -1 OR from EQUAL 99)
    continue()
  endif()
  if(NOT DEFINED "rank_of_${target}")
    floor_rank("${target}" "rank_of_${target}")
  endif()
  if(rank_of_${target} GREATER from AND NOT rank_of_${target} EQUAL 99)
    message("up: ${src} includes ${target}")
    math(EXPR violations "${violations} + 1")
  elseif(from_places AND rank_of_${target} EQUAL from)
    if(NOT DEFINED "places_of_${target}")
      room_places("${target}" "places_of_${target}")
    endif()
    above_own_room("${from_places}" "${places_of_${target}}" above)
    if(above)
      message("up: ${src} includes ${target} (a room above its own)")
      math(EXPR violations "${violations} + 1")
    endif()
  endif()
endforeach()

# A source in an engine folder that is not a listed area, or directly in engine/, with includes or
# without.
file(GLOB engine_entries RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES true "${SOURCE_DIR}/engine/*")
set(unplaced)
foreach(entry IN LISTS engine_entries)
  list(FIND floors "${entry}" listed)
  if(listed GREATER -1)
    continue()
  endif()
  if(IS_DIRECTORY "${SOURCE_DIR}/${entry}")
    file(GLOB_RECURSE found RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${entry}/*.h" "${SOURCE_DIR}/${entry}/*.cpp"
         "${SOURCE_DIR}/${entry}/*.c")
    list(FILTER found EXCLUDE REGEX "/testdata/")
    list(APPEND unplaced ${found})
  elseif(entry MATCHES "\\.(h|cpp|c)$")
    list(APPEND unplaced "${entry}")
  endif()
endforeach()
foreach(src IN LISTS unplaced)
  message("unplaced: ${src} lies in an engine folder that is not a listed area")
  math(EXPR violations "${violations} + 1")
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} includes run back up")
endif()
message("includes run downward only")
if(support_violations GREATER 0)
  message(FATAL_ERROR "${support_violations} production sources include test support")
endif()
message("test support is included by tests only")

# Pi lives in one place. Every value of pi, its multiples and the degree-radian factors is a named
# constant in common/numeric/constants.h; a source that writes one of their digits, takes pi from
# <cmath> or <numbers>, or declares a pi-named constant of its own that is not simply one of those
# names fails here with its file and line. Test data files are exempt, and so is platform/, the floor
# below common, which cannot include it.
# One pass of grep gives every line that writes a digit of pi or declares a pi-named constant, as
# "path:line:text"; a line that only names one of the constants passes.
set(pi_pattern "M_PI|numbers::pi|3\\.14159|6\\.28318|1\\.57079[67]|57\\.295[78]|0\\.0174532|(^|[^0-9.])3\\.145([^0-9]|$)")
set(pi_name "(double|float) +(k[A-Za-z0-9]*Pi([A-Z][A-Za-z0-9]*)?|pi|[a-z][A-Za-z0-9]*Pi|[A-Za-z0-9]*(DegPerRad|RadPerDeg)[A-Za-z0-9]*) *=")
set(pi_alias "= *(static_cast<[a-z ]+>\\()?(common::)?k[A-Za-z0-9]+\\)? *[;,]")
grep_lines(pi_hits -rnE --include=*.h --include=*.cpp --exclude-dir=testdata "${pi_pattern}|${pi_name}" ${tops})
set(pi_violations 0)
foreach(hit IN LISTS pi_hits)
  if(NOT hit MATCHES "^([^:]+):([0-9]+):(.*)$")
    continue()
  endif()
  set(src "${CMAKE_MATCH_1}")
  set(line_no "${CMAKE_MATCH_2}")
  string(REPLACE "${held_semicolon}" ";" text "${CMAKE_MATCH_3}")
  if(src MATCHES "^platform/" OR src STREQUAL "common/numeric/constants.h")
    continue()
  endif()
  if(NOT text MATCHES "${pi_pattern}" AND text MATCHES "${pi_alias}")
    continue()
  endif()
  string(STRIP "${text}" shown)
  message("own pi: ${src}:${line_no}: ${shown}")
  math(EXPR pi_violations "${pi_violations} + 1")
endforeach()
if(pi_violations GREATER 0)
  message(FATAL_ERROR "${pi_violations} lines define their own pi; take it from common/numeric/constants.h")
endif()
message("pi is defined once")
