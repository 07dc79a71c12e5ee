# The linear circuits of docs/getting-started.md run as the guide writes them: `qjeng linear` on
# each of examples/first/*.ckt but the harmonic-balance one (copied with the data folder, since a
# run writes its audit file beside the circuit) completes with result 10, prints its tables on
# standard output and no message; the pad's and the low-pass's rows match their closed forms as
# printed.
#   cmake -DQJENG=<qjeng> -DEXAMPLES=<examples> -DWORK=<dir> -P first_circuit_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/first")
file(COPY "${EXAMPLES}/data" DESTINATION "${WORK}")
file(GLOB circuits "${EXAMPLES}/first/*.ckt")
list(FILTER circuits EXCLUDE REGEX "/harmonics\\.ckt$")
file(COPY ${circuits} DESTINATION "${WORK}/first")

function(run name)
  execute_process(COMMAND "${QJENG}" linear ${name}.ckt RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}/first")
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "\n CIRCUIT: [^\n]*\n" OR
     NOT out MATCHES "result: 10\n$")
    message(SEND_ERROR "qjeng linear ${name}.ckt: exit ${rc}, expected 0, tables, no message:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# A row of the table: the frequency, then the values in order, blank-separated.
function(expect_row)
  string(JOIN " +" pattern ${ARGN})
  if(NOT out MATCHES "\n +${pattern}( |\n)")
    message(SEND_ERROR "no row '${ARGN}' in:\n${out}")
  endif()
endfunction()

foreach(c ${circuits})
  get_filename_component(name "${c}" NAME_WE)
  run(${name})
endforeach()

# RC low-pass, R = 50 ohms, C = 1.5 pF at 1 GHz: S21 = 2 / (3 + j 100 w C) = 0.63602 at -17.441 deg.
run(rc_lowpass)
expect_row(1 0.31801 -17.441 0.63602 -17.441 0.63602 -17.441 0.43699 -60.744)
# The 3 dB pad: S21 = -3.00 dB, Z11 = 8.55 + 141.9 ohms, Z21 = 141.9 ohms.
run(pad3db)
expect_row(1 -93.836 180 -3.0003 0 -3.0003 0 -93.836 180)
expect_row(1 150.45 0 141.9 0 141.9 0 150.45 0)
# The measured amplifier at a frequency of its file: the file's S21 (3.2 at 150 degrees).
run(measured)
expect_row(1 -6.0206 -30 -26.021 60 10.103 150 -4.437 -20)

# A file without an OUT block says that nothing was requested; --quiet leaves the tables out.
file(WRITE "${WORK}/first/no_out.ckt" "blk\nres 1 2 r=50\nr: 2por 1 2\nend\nfreq\n1ghz\nend\n")
execute_process(COMMAND "${QJENG}" linear no_out.ckt RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                WORKING_DIRECTORY "${WORK}/first")
if(NOT rc EQUAL 0 OR NOT out STREQUAL "no output requested: no_out.ckt has no OUT block\nresult: 10\n")
  message(SEND_ERROR "qjeng linear no_out.ckt: exit ${rc}:\n${out}${err}")
endif()
execute_process(COMMAND "${QJENG}" --quiet linear rc_lowpass.ckt RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}/first")
if(NOT rc EQUAL 0 OR NOT out STREQUAL "result: 10\n")
  message(SEND_ERROR "qjeng --quiet linear rc_lowpass.ckt: exit ${rc}:\n${out}${err}")
endif()

# An error names the file and its line on standard error; the run's result is 30, exit 1.
file(WRITE "${WORK}/first/bad.ckt" "blk\nres 1 2 r=50\nr: 2por 1 2\nend\nfreq\nstep 2ghz 1ghz 0.1ghz\nend\n")
execute_process(COMMAND "${QJENG}" linear bad.ckt RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                WORKING_DIRECTORY "${WORK}/first")
if(NOT rc EQUAL 1 OR NOT out STREQUAL "result: 30\n" OR NOT err MATCHES "^bad.ckt:6: Error: ")
  message(SEND_ERROR "qjeng linear bad.ckt: exit ${rc}, expected 1 and bad.ckt:6 on standard error:\n${out}${err}")
endif()
