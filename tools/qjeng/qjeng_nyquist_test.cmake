# The Nyquist variant of the stability analysis (kind 7, switch 4) through qjeng with the default
# options, on a copy of examples/hb/diode_nyquist.ckt: its first point compresses the determinant
# against the linearised device-port admittance of the real subnetwork, and the run completes.
#   cmake -DQJENG=<qjeng> -DEXAMPLES=<examples> -DWORK=<dir> -P qjeng_nyquist_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/hb/diode_nyquist.ckt" DESTINATION "${WORK}")
execute_process(COMMAND "${QJENG}" nonlinear diode_nyquist.ckt 7 0 0 0 1 OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "result: 10")
  message(SEND_ERROR "the Nyquist run did not complete (exit ${rc}):\n${out}${err}")
endif()
if(err MATCHES "not available")
  message(SEND_ERROR "the Nyquist run met a part that is not available:\n${err}")
endif()
