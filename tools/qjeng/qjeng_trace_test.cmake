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

# Values a response expression does not have, at one point and over the sweep alike, on the pad
# (S21 = 2/3 at every frequency): a number takes S21's decibel rule (20 log10 4/3 = 2.49877 dB),
# the angle of a negative real is 180, a square root of a negative real and a division by 0 show
# the undefined value with the warning that names the expression, its circuit and the first point
# (exit 0), a large value is shown as it is with its warning, and INT of complex data is an error
# with no trace (exit 1).
function(trace_case runvar response expect_rc)
  execute_process(COMMAND "${QJENG}" trace tpad.ckt "${runvar}" "${response}" OUTPUT_VARIABLE out
                  ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK}")
  if(NOT rc EQUAL expect_rc)
    message(SEND_ERROR "qjeng trace ${runvar} ${response}: exit ${rc}, expected ${expect_rc}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
function(expect_in text what)
  string(FIND "${text}" "${what}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "missing '${what}' in:\n${text}")
  endif()
endfunction()
foreach(runvar freq=2GHz freq)
  set(first 1e+09)
  set(points 3)
  if(runvar STREQUAL "freq=2GHz")
    set(first 2e+09)
    set(points 1)
  endif()
  trace_case(${runvar} "DB(2*S21;ckt=tpad)" 0)
  expect_in("${out}" "${first} 2.49877499\n")
  trace_case(${runvar} "ANG(-MAG(S21;ckt=tpad))" 0)
  expect_in("${out}" "${first} 180\n")
  foreach(response "SQRT(-MAG(S21;ckt=tpad))" "S21;ckt=tpad/0")
    trace_case(${runvar} "${response}" 0)
    expect_in("${out}" "${first} 4e+36")
    expect_in("${err}" "Warning: ${response} of circuit tpad: no value at ${first} Hz (${points} of the ${points} points)")
  endforeach()
  trace_case(${runvar} "-(SINH(20*MAG(S21;ckt=tpad))^20)" 0)
  expect_in("${out}" "${first} -6.18394159e+109\n")
  expect_in("${err}" "the value at ${first} Hz is -6.18394e+109")
  trace_case(${runvar} "INT(S21;ckt=tpad)" 1)
  expect_in("${err}" "Int on complex undefined")
  string(FIND "${out}" "trace 0" at)
  if(NOT at EQUAL -1)
    message(SEND_ERROR "INT of complex data printed a trace:\n${out}")
  endif()
endforeach()
