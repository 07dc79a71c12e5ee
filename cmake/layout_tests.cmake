# The layout tests, registered once every folder has given its room order (the engine's areas in
# QJENG_ROOMS, the other folders in the global property ORV_ROOM_ORDERS).
# - engine_layout_test: includes run downward only, everywhere in the tree (check_layout.cmake).
# - <folder>_layout_plant_test, one per ordered folder: a source planted in the folder's lowest room
#   includes a header of its highest, and the check must fail naming that include;
#   test_support_layout_plant_test: a production source includes a header of a testing/ folder.
# - folder_size_test: no production folder holds more than 30 production sources directly
#   (check_folder_size.cmake); folder_size_plant_test plants 31 and the check must name them.
get_directory_property(qjeng_area_list DIRECTORY "${CMAKE_SOURCE_DIR}/engine" DEFINITION qjeng_area_list)
get_directory_property(qjeng_room_orders DIRECTORY "${CMAKE_SOURCE_DIR}/engine" DEFINITION qjeng_room_orders)
get_directory_property(qjeng_rooms DIRECTORY "${CMAKE_SOURCE_DIR}/engine" DEFINITION QJENG_ROOMS)
get_property(folder_orders GLOBAL PROPERTY ORV_ROOM_ORDERS)
list(JOIN folder_orders "|" folder_room_orders)
set(layout_check -DSOURCE_DIR=${CMAKE_SOURCE_DIR} "-DAREAS=${qjeng_area_list}" "-DROOMS=${qjeng_room_orders}"
  "-DORDERS=${folder_room_orders}")
add_test(NAME engine_layout_test COMMAND ${CMAKE_COMMAND} ${layout_check} -P ${CMAKE_SOURCE_DIR}/cmake/check_layout.cmake)

# layout_plant_test(<name> <source> <include>): <name>_layout_plant_test gives the check the include
# as if the source held it, and passes only when the check fails naming it, and it alone.
function(layout_plant_test name plant_source plant_include)
  add_test(NAME ${name}_layout_plant_test COMMAND ${CMAKE_COMMAND} ${layout_check} -DPLANT_SOURCE=${plant_source}
    -DPLANT_INCLUDE=${plant_include} -P ${CMAKE_SOURCE_DIR}/cmake/check_layout.cmake)
  string(REPLACE "." "\\." shown "up: ${plant_source} includes ${plant_include}")
  set_tests_properties(${name}_layout_plant_test PROPERTIES
    PASS_REGULAR_EXPRESSION "${shown}[^\n]*\n[^\n]*\n[ ]*1 includes run back up")
endfunction()

set(all_orders ${folder_orders})
foreach(order IN LISTS qjeng_rooms)
  list(APPEND all_orders "engine/${order}")
endforeach()
foreach(order IN LISTS all_orders)
  string(REGEX MATCH "^([^:]+):(.*)$" matched "${order}")
  set(folder "${CMAKE_MATCH_1}")
  string(REPLACE "," ";" floors "${CMAKE_MATCH_2}")
  list(GET floors 0 lowest)
  list(GET floors -1 highest)
  string(REGEX REPLACE "\\+.*$" "" lowest "${lowest}")
  string(REGEX REPLACE "\\+.*$" "" highest "${highest}")
  if(lowest STREQUAL ".")
    set(plant_source "${folder}/layout_plant.cpp")
  else()
    set(plant_source "${folder}/${lowest}/layout_plant.cpp")
  endif()
  # The include names a header of the highest room (a source where the room has none).
  if(highest STREQUAL ".")
    set(glob GLOB)
  else()
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} plant_targets RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/${folder}/${highest}/*.h")
  if(NOT plant_targets)
    file(${glob} plant_targets RELATIVE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/${folder}/${highest}/*.cpp")
  endif()
  list(SORT plant_targets)
  list(GET plant_targets 0 plant_include)
  string(REPLACE "/" "_" name "${folder}")
  layout_plant_test(${name} ${plant_source} ${plant_include})
endforeach()

# Two more plants for the orders between folders: the engine's floors (a source of the core that
# includes the linear analysis) and the tree's top-level folders (a source of common/ that includes
# the engine's interface).
foreach(plant IN ITEMS "engine_floors:engine/core/layout_plant.cpp:engine/linear/run/lin_run.h"
                       "tree:common/layout_plant.cpp:engine/include/qjeng.h")
  string(REPLACE ":" ";" parts "${plant}")
  list(GET parts 0 name)
  list(GET parts 1 plant_source)
  list(GET parts 2 plant_include)
  layout_plant_test(${name} ${plant_source} ${plant_include})
endforeach()

# And one for test support: a production source of harmonic balance's minimisers that includes a
# header of its testing/ folder.
add_test(NAME test_support_layout_plant_test COMMAND ${CMAKE_COMMAND} ${layout_check}
  -DPLANT_SOURCE=engine/hb/minimise/layout_plant.cpp -DPLANT_INCLUDE=engine/hb/testing/algebraic_stage.h
  -P ${CMAKE_SOURCE_DIR}/cmake/check_layout.cmake)
set_tests_properties(test_support_layout_plant_test PROPERTIES PASS_REGULAR_EXPRESSION
  "test support: engine/hb/minimise/layout_plant\\.cpp includes engine/hb/testing/algebraic_stage\\.h\n[^\n]*\n[^\n]*\n[ ]*1 production sources include test support")

set(size_check -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DLIMIT=30)
add_test(NAME folder_size_test COMMAND ${CMAKE_COMMAND} ${size_check} -P ${CMAKE_SOURCE_DIR}/cmake/check_folder_size.cmake)
add_test(NAME folder_size_plant_test COMMAND ${CMAKE_COMMAND} ${size_check} -DPLANT_FOLDER=tools/planted -DPLANT_COUNT=31
  -P ${CMAKE_SOURCE_DIR}/cmake/check_folder_size.cmake)
set_tests_properties(folder_size_plant_test PROPERTIES
  PASS_REGULAR_EXPRESSION "too many: tools/planted holds 31 production sources\n")
