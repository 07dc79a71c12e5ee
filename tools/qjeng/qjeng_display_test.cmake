# qjeng's DC pre-analysis on a copy of examples/hb/diode_rect.ckt: the first nonlinear run writes
# diode_rect.dsp beside the circuit (the diode's description, then its table) inside its own phase-4
# block; a second run keeps the file untouched and opens no such block.
#   cmake -DQJENG=<qjeng> -DEXAMPLES=<examples> -DWORK=<dir> -P qjeng_display_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/hb/diode_rect.ckt" DESTINATION "${WORK}")
set(block "step begin\nstep phase 4\nstep end\n")

execute_process(COMMAND "${QJENG}" --steps nonlinear diode_rect.ckt 1 OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
if(NOT EXISTS "${WORK}/diode_rect.dsp")
  message(FATAL_ERROR "no diode_rect.dsp after the first run:\n${out}${err}")
endif()
string(FIND "${out}" "${block}" at)
if(at EQUAL -1)
  message(SEND_ERROR "the first run reports no phase-4 block of the pre-analysis:\n${out}")
endif()
file(READ "${WORK}/diode_rect.dsp" first)
string(SUBSTRING "${first}" 0 70 head)
if(NOT head STREQUAL "     1\n     1\n    13\n     1\n     1\n     1\n     1\n   150\n 0.100000E-13\n")
  message(SEND_ERROR "diode_rect.dsp does not start with the diode's description:\n${head}")
endif()
file(TIMESTAMP "${WORK}/diode_rect.dsp" stamp "%s")

execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
execute_process(COMMAND "${QJENG}" --steps nonlinear diode_rect.ckt 1 OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
string(FIND "${out}" "${block}" at)
if(NOT at EQUAL -1)
  message(SEND_ERROR "the second run computed the curves again:\n${out}")
endif()
file(READ "${WORK}/diode_rect.dsp" second)
file(TIMESTAMP "${WORK}/diode_rect.dsp" again "%s")
if(NOT second STREQUAL first OR NOT again STREQUAL stamp)
  message(SEND_ERROR "the second run touched diode_rect.dsp")
endif()
