# Runs hbdump on a copy of the diode rectifier example (the run writes its files beside the
# circuit) and on command lines it refuses.
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)
file(MAKE_DIRECTORY ${WORK})
file(COPY ${EXAMPLES}/hb/diode_rect.ckt DESTINATION ${WORK})

# case: rectifier
# The set-up and DC steps run and the DC annotation's point solve starts; the harmonic-balance
# problem is not sized yet (no device ports), so its linear subnetwork is refused and the run
# ends there.
run(1 ${WORK}/diode_rect.ckt 5)
expect_line("result 30")
expect_message("Error: Harmonic balance: the number of ports is 0, outside the solver's limit of 1")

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
