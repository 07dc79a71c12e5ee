# elmdump on a user-defined model of the test plug-ins: a 50-ohm resistor between nodes 1 and 2 at
# 1 GHz has Y = 0.02 S on the diagonal and the thermal noise C = 298 K * Y.
#   cmake -DELMDUMP=<elmdump> -DPLUGINS=<plug-in cases> -P elmdump_udm_test.cmake
execute_process(COMMAND "${ELMDUMP}" --udm "${PLUGINS}/models" ures 1 1,2 1e9 50 OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE rc)
foreach(line "kind 0" "terminals 2" "Y 1 1 2.000000000e-02 0.000000000e+00"
        "Y 1 2 -2.000000000e-02 0.000000000e+00" "C 1 1 5.960000000e+00 0.000000000e+00")
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(SEND_ERROR "elmdump --udm ures: no line \"${line}\" (exit ${rc}):\n${out}${err}")
  endif()
endforeach()
if(NOT rc EQUAL 0)
  message(SEND_ERROR "elmdump --udm ures: exit ${rc}:\n${err}")
endif()
