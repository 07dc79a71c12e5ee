# qjeng trace on the matched pad and the quarter-wave line: the traces it prints against the golden
# examples/trace/*.out (the pad's S21 = 2/3 at every frequency; the line's S21 = 0.8 at -90 degrees
# in polar form at 1 GHz; the first point of its S11 in dB), the same over two results files of a
# nonlinear run, and a response the language refuses, which exits 1. The runs write beside the circuits, so they run on copies in WORK.
#   cmake -DQJENG=<qjeng> -DEXAMPLES=<examples> -DWORK=<dir> -P qjeng_trace_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../golden_text.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/tpad.ckt" "${EXAMPLES}/quarter_wave.ckt" "${EXAMPLES}/data" DESTINATION "${WORK}")

# run_trace(NAME RESPONSE ARGS...): qjeng trace ARGS... RESPONSE against trace/NAME.out.
function(run_trace name response)
  execute_process(COMMAND "${QJENG}" trace ${ARGN} "${response}" OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK}")
  check_golden("${out}" "${EXAMPLES}/trace/${name}.out" "$ENV{CCDUMP_UPDATE_GOLDEN}"
               "qjeng trace ${ARGN} ${response} differs from trace/${name}.out:\n${out}${err}")
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "qjeng trace ${ARGN} ${response}: exit ${rc}, expected 0:\n${err}")
  endif()
endfunction()
run_trace(tpad "MAG(S21;ckt=tpad)" tpad.ckt freq)
run_trace(qw_polar "S21;ckt=qw" --polar quarter_wave.ckt freq=1GHz)
run_trace(qw_first "DB(S11;ckt=qw)" --first quarter_wave.ckt freq=1GHz)
# Over a nonlinear run's results file, with no analysis: the spectrum of a node as the file holds
# it, and the output power of a 10 dB amplifier over its swept input power.
set(results "${EXAMPLES}/../engine/datamgr/results/testdata")
run_trace(results_spectrum "V(out)" --results "${results}/amp_spectrum.out" spectrum)
run_trace(results_sweep "PO2<H1>" --results "${results}/amp_sweep.out" "P1<H1>")

execute_process(COMMAND "${QJENG}" trace tpad.ckt freq "S9" OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 1 OR NOT err MATCHES "between 10 and 99")
  message(SEND_ERROR "qjeng trace S9: exit ${rc} (expected 1 and the port-pair message):\n${out}${err}")
endif()
