# qjeng on the CTRL example and with its options-record switches: a linear run of
# examples/hb/ctrl_mixed.ckt prints the five refused CTRL lines with their reasons and positions
# on standard error (the golden examples/hb/ctrl_mixed.linear.err) and "result: 30" on standard
# output (examples/hb/ctrl_mixed.linear.out); an unknown or malformed --opt
# field, or --opt with --no-options, exits with status 2 before any run. The run writes its audit
# file beside the circuit, so it runs on a copy in WORK.
#   cmake -DQJENG=<qjeng> -DEXAMPLES=<examples> -DWORK=<dir> -P qjeng_options_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../golden_text.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/hb/ctrl_mixed.ckt" DESTINATION "${WORK}")

execute_process(COMMAND "${QJENG}" linear ctrl_mixed.ckt OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK}")
check_golden("${out}" "${EXAMPLES}/hb/ctrl_mixed.linear.out" "$ENV{CCDUMP_UPDATE_GOLDEN}"
             "qjeng linear ctrl_mixed.ckt differs from ctrl_mixed.linear.out:\n${out}${err}")
check_golden("${err}" "${EXAMPLES}/hb/ctrl_mixed.linear.err" "$ENV{CCDUMP_UPDATE_GOLDEN}"
             "qjeng linear ctrl_mixed.ckt: messages differ from ctrl_mixed.linear.err:\n${err}")
if(NOT rc EQUAL 1)
  message(SEND_ERROR "qjeng linear ctrl_mixed.ckt: exit ${rc}, expected 1")
endif()

foreach(args "--opt;bogus=1" "--opt;maxiter=x" "--opt;hbtol=" "--opt;hbtol=1e-7;--no-options")
  execute_process(COMMAND "${QJENG}" ${args} nonlinear ctrl_mixed.ckt 5 OUTPUT_VARIABLE out
                  ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK}")
  if(NOT rc EQUAL 2 OR NOT out STREQUAL "" OR err STREQUAL "")
    message(SEND_ERROR "qjeng ${args}: exit ${rc} (expected 2, no run, a reason):\n${out}${err}")
  endif()
endforeach()

# A value that no option takes, through the options record as through a CTRL line: an infinite or
# NaN hbtol is refused with the option's name and the run does not report success.
file(COPY "${EXAMPLES}/hb/diode_rect.ckt" DESTINATION "${WORK}")
foreach(value inf nan)
  execute_process(COMMAND "${QJENG}" --opt hbtol=${value} nonlinear diode_rect.ckt 5 OUTPUT_VARIABLE out
                  ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK}")
  if(NOT rc EQUAL 1 OR NOT out MATCHES "result: 30" OR NOT err MATCHES "hbtol: the value must be a finite number")
    message(SEND_ERROR "qjeng --opt hbtol=${value}: exit ${rc} (expected 1, result 30, the refusal):\n${out}${err}")
  endif()
endforeach()
