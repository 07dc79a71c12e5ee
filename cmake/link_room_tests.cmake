# The room link check of the folders outside the engine that order their rooms (the engine's areas
# have theirs beside QJENG_ROOMS): no object of a room references a symbol that only a higher room
# of the folder defines. The orders are the ones the layout check holds (ORV_ROOM_ORDERS). Each
# folder plants one upward reference in <folder>/testdata/room_upward_call.cpp, whose line
# "// Planted: <symbol> of <room>" names the symbol and the room that defines it:
# <folder>_link_rooms_plant_test places that object in the folder's lowest room, and the check
# must name the reference, and it alone.
#
# orv_link_rooms(<folder> TARGETS <target>|<room>=<target>...): the folder's order comes from
# ORV_ROOM_ORDERS; a target's objects go to the room of the folder after "<target>.dir/", or all to
# <room> where it is given.
get_property(orv_link_orders GLOBAL PROPERTY ORV_ROOM_ORDERS)
function(orv_link_rooms folder)
  cmake_parse_arguments(A "" "" "TARGETS" ${ARGN})
  set(order)
  foreach(o IN LISTS orv_link_orders)
    if(o MATCHES "^${folder}:(.+)$")
      set(order "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT order)
    message(FATAL_ERROR "orv_link_rooms: ${folder} gives no room order")
  endif()
  string(REPLACE "/" "_" name "${folder}")
  set(content "${folder} ${order}\n")
  foreach(t IN LISTS A_TARGETS)
    if(t MATCHES "^([^=]+)=(.+)$")
      string(APPEND content "${CMAKE_MATCH_1} $<JOIN:$<TARGET_OBJECTS:${CMAKE_MATCH_2}>,\n${CMAKE_MATCH_1} >\n")
    else()
      string(APPEND content "$<JOIN:$<TARGET_OBJECTS:${t}>,\n>\n")
    endif()
  endforeach()
  set(room_list "${CMAKE_BINARY_DIR}/rooms/${name}.txt")
  file(GENERATE OUTPUT "${room_list}" CONTENT "${content}")
  add_test(NAME ${name}_link_rooms_test COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check_link_layers.sh --rooms
    ${CMAKE_READELF} "${room_list}")

  set(plant "${CMAKE_SOURCE_DIR}/${folder}/testdata/room_upward_call.cpp")
  orv_planted_reference("${plant}" symbol defined_in)
  string(REGEX REPLACE "^([^,+]+).*$" "\\1" lowest "${order}")
  add_library(${name}_room_plant OBJECT "${plant}")
  set(plant_list "${CMAKE_BINARY_DIR}/rooms/planted_${name}.txt")
  file(GENERATE OUTPUT "${plant_list}" CONTENT "${folder} ${order}\n${lowest} $<TARGET_OBJECTS:${name}_room_plant>\n")
  add_test(NAME ${name}_link_rooms_plant_test COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/check_link_layers.sh --rooms
    ${CMAKE_READELF} "${room_list}" "${plant_list}")
  set_tests_properties(${name}_link_rooms_plant_test PROPERTIES PASS_REGULAR_EXPRESSION
    "^up: ${folder}/[^\n]*room_upward_call[^\n]* uses ${symbol} of ${folder}/${defined_in}\n1 references run up a room")
endfunction()

orv_link_rooms(common TARGETS common)
orv_link_rooms(linephys TARGETS linephys)
orv_link_rooms(vantor TARGETS vantor_core vantor reviz_core)
if(TARGET kezgui)
  orv_link_rooms(kez TARGETS lineprog=lineprog gui=kezgui)
  orv_link_rooms(kez/gui TARGETS kezgui)
endif()
