# qjeng with user-defined models, on the test plug-ins: "udm DIR NAME..." prints the kind of each
# name after loading (the loader's texts on standard error) and exits 1 only when a library could
# not be used or DIR is missing; "--udm DIR linear" runs a circuit whose element is a user model.
#   cmake -DQJENG=<qjeng> -DPLUGINS=<plug-in cases> -DEXAMPLES=<examples> -DWORK=<dir> -P qjeng_udm_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${EXAMPLES}/udm/ures.ckt" DESTINATION "${WORK}")

execute_process(COMMAND "${QJENG}" udm "${PLUGINS}/models" URES AMPLIFIE XYZ OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "URES: 0\nAMPLIFIE: 0\nXYZ: -1\n")
  message(SEND_ERROR "qjeng udm models: exit ${rc}, output:\n${out}${err}")
endif()
foreach(line "Information: The user model URES has been registered."
        "Error: Warning(models.so): The model name AMPLIFIER1 is too long. It has been truncated to 8 characters."
        "Information: The user model AMPLIFIER1 has been registered."
        "Error: Error(models.so): Invalid default value abc.")
  string(FIND "${err}" "${line}\n" at)
  if(at EQUAL -1)
    message(SEND_ERROR "qjeng udm models: no line \"${line}\" in:\n${err}")
  endif()
endforeach()

foreach(case "notable;Error: ERROR: notable.so is missing a model table." "no-such-dir;no-such-dir")
  list(GET case 0 dir)
  list(GET case 1 text)
  execute_process(COMMAND "${QJENG}" udm "${PLUGINS}/${dir}" URES OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  string(FIND "${err}" "${text}" at)
  if(NOT rc EQUAL 1 OR at EQUAL -1)
    message(SEND_ERROR "qjeng udm ${dir}: exit ${rc} (expected 1 and \"${text}\"):\n${out}${err}")
  endif()
endforeach()

execute_process(COMMAND "${QJENG}" --udm "${PLUGINS}/models" linear ures.ckt OUTPUT_VARIABLE out
                ERROR_VARIABLE err RESULT_VARIABLE rc WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 0 OR NOT out MATCHES "0\\.33333 +0 +0\\.66667" OR NOT out MATCHES "result: 10\n$")
  message(SEND_ERROR "qjeng --udm linear ures.ckt: exit ${rc}:\n${out}${err}")
endif()
execute_process(COMMAND "${QJENG}" linear ures.ckt OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc
                WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 1)
  message(SEND_ERROR "qjeng linear ures.ckt without its models: exit ${rc}, expected 1:\n${out}${err}")
endif()
