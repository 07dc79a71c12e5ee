# Runs hbdump on a copy of the diode rectifier example (the run writes its files beside the
# circuit) and on command lines it refuses.
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)
file(MAKE_DIRECTORY ${WORK})
file(COPY ${EXAMPLES}/hb/diode_rect.ckt DESTINATION ${WORK})

# case: rectifier
# The run solves the rectifier: its result, the stop reason of a met tolerance and the device
# port's lines (their values are checked against the closed form by hb_examples_test).
run(0 ${WORK}/diode_rect.ckt 5)
expect_line("result 10")
string(FIND "${out}" "reason 101 " at)
if(at EQUAL -1)
  message(FATAL_ERROR "no reason 101:\n${out}")
endif()
string(FIND "${out}" "state 1 15 " at)
if(at EQUAL -1)
  message(FATAL_ERROR "no line 15 of the device port:\n${out}")
endif()

# case: usage
run(0 --help)
string(FIND "${out}" "usage: hbdump" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no usage text for --help:\n${out}")
endif()
run(2)
run(2 --nosuch ${WORK}/diode_rect.ckt 5)
run(2 ${WORK}/diode_rect.ckt one)
run(2 --no-options --opt hbtol=1e-7 ${WORK}/diode_rect.ckt 5)
run(2 --opt nosuch=1 ${WORK}/diode_rect.ckt 5)
run(1 ${WORK}/missing.ckt 5)
