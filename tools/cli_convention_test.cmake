# Every program against the command-line convention: "--help" prints the usage on standard output
# (naming the program, not its path) and exits 0; an unknown option is named on standard error with
# the usage, exit 2, nothing on standard output; an input file that does not exist is named on standard error as
# a line "PROGRAM: cannot open FILE: reason", exit 1.
#   cmake -DPROGRAMS="NAME=PATH,..." -DWORK=<dir> -P cli_convention_test.cmake
# A program's missing-file command line comes from the table below (none for the programs that
# read no file).
# A folder of this run alone (WORK.XXXXXX): two runs of the tests never meet.
get_filename_component(parent "${WORK}" DIRECTORY)
file(MAKE_DIRECTORY "${parent}")
execute_process(COMMAND mktemp -d "${WORK}.XXXXXX" OUTPUT_VARIABLE WORK OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cannot make a folder beside ${WORK}")
endif()
set(missing "${WORK}/no-such-file.ckt")
set(missing_args_qjeng linear "${missing}")
set(missing_args_lindump "${missing}")
set(missing_args_ccdump "${missing}")
set(missing_args_linout menu "${missing}")
set(missing_args_cktedit "${missing}")
set(missing_args_devdump --ckt "${missing}")
set(missing_args_optdump vars "${missing}")
set(missing_args_qjsynth "${missing}")
set(missing_args_reviz "${missing}" FET)
set(missing_args_vantorctl defs "${missing}")
set(missing_args_kezline "${missing}")
set(missing_args_kez85 --print "${missing}")
set(missing_args_outdump "${missing}")
set(missing_args_resdump "${missing}")
set(missing_args_hbdump "${missing}" 5)
set(missing_args_vecfn DATAFILE "${missing}")
set(missing_args_elmdump --udm "${missing}" res 1 1,2 1e9 50)

set(failures "")
function(fail what)
  set(failures "${failures}\n${what}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" programs "${PROGRAMS}")
foreach(entry IN LISTS programs)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)

  execute_process(COMMAND "${path}" --help RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY "${WORK}" INPUT_FILE /dev/null TIMEOUT 60)
  if(NOT rc EQUAL 0 OR out STREQUAL "" OR NOT out MATCHES "[Uu]sage" OR err MATCHES "[Uu]sage")
    fail("${name} --help: exit ${rc}, expected 0 with the usage on standard output only\n${out}${err}")
  endif()
  # The usage names the program as it is typed, not the path it was started from.
  if(out MATCHES "[Uu]sage:[ \t]*/")
    fail("${name} --help: the usage names a path, not the program\n${out}")
  endif()

  execute_process(COMMAND "${path}" --no-such-option RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY "${WORK}" INPUT_FILE /dev/null TIMEOUT 60)
  if(NOT rc EQUAL 2 OR NOT out STREQUAL "" OR NOT err MATCHES "no-such-option")
    fail("${name} --no-such-option: exit ${rc}, expected 2 with the option named on standard error\n${out}${err}")
  endif()

  if(DEFINED missing_args_${name})
    execute_process(COMMAND "${path}" ${missing_args_${name}} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                    ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}" INPUT_FILE /dev/null TIMEOUT 60)
    if(NOT rc EQUAL 1 OR NOT err MATCHES "(^|\n)${name}: cannot open [^ \n]*no-such-file.ckt: [^ \n]")
      fail("${name} ${missing_args_${name}}: exit ${rc}, expected 1 with a line \"${name}: cannot open FILE: reason\" on standard error\n${out}${err}")
    endif()
  endif()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "command-line convention:${failures}")
endif()
file(REMOVE_RECURSE "${WORK}")
