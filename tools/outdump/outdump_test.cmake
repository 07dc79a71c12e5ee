# Runs outdump on the fixture files of the results file, on the files nonlinear runs write, on
# broken files and on the command line.
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# case: writer_file
# The writer's OneTone file: the static part, then two blocks.
run(0 ${DATA}/OneTone.out)
expect_line("S1 (16) I4 1999 R8 8.5 I4 2")
expect_line("S2 (168) outputCount=2 lineCount=3 ")
expect_line("S10 (60) I4 1 0 0 R8 1e+09 I4 2 0 0 R8 2e+09 I4 3 0 0 R8 3e+09")
expect_line("S27 (16) C16 (50,0)")
expect_line("P1 (12) I4 4 R8 1e-09")
expect_line("P12 (8) R8 0.0025")
run(0 ${DATA}/LinSsNoise.out)
expect_line("S24 (12) I4 0 2 2")
expect_line("P15 (8) I4 2 1")
expect_line("P15 (8) R8 0.3")

# case: real_run
# A run of the drive sweep example: every block carries its own level, 0.2 V to 1.0 V.
file(COPY ${EXAMPLES}/hb/diode_sweep.ckt DESTINATION ${WORK})
execute_process(COMMAND ${QJENG} nonlinear diode_sweep.ckt 1 WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc
  OUTPUT_VARIABLE qout ERROR_VARIABLE qerr)
if(NOT EXISTS ${WORK}/diode_sweep.out)
  message(FATAL_ERROR "the run left no diode_sweep.out (exit ${rc}):\n${qout}${qerr}")
endif()
run(0 ${WORK}/diode_sweep.out)
# The header carries the count of points the file holds.
expect_line("S1 (16) I4 1999 R8 8.5 I4 5")
expect_line("S16 (4) I4 2")
set(levels "")
string(REGEX MATCHALL "\nP1' \\(20\\) I4 [0-9]+ R8 [^ \n]+ [^ \n]+" blocks "\n${out}")
foreach(block IN LISTS blocks)
  string(REGEX REPLACE ".* " "" level "${block}")
  list(APPEND levels "${level}")
endforeach()
if(NOT levels STREQUAL "0.20000000298023224;0.4000000059604645;0.6000000238418579;0.800000011920929;1")
  message(FATAL_ERROR "the blocks' levels are '${levels}':\n${out}")
endif()

# case: terminal_report
# A run of the biased diode at "verbose" 2: the text report of each point in diode_bias.aud shows
# the performance, bias, R.F. source, load-impedance, current and power tables in that order.
file(COPY ${EXAMPLES}/hb/diode_bias.ckt DESTINATION ${WORK})
execute_process(COMMAND ${QJENG} --opt verbose=2 nonlinear diode_bias.ckt 1 WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE qout ERROR_VARIABLE qerr)
if(NOT EXISTS ${WORK}/diode_bias.aud)
  message(FATAL_ERROR "the run left no diode_bias.aud (exit ${rc}):\n${qout}${qerr}")
endif()
file(READ ${WORK}/diode_bias.aud audit)
set(from 0)
if(audit MATCHES "THE OPTIMIZATION STOPS")
  message(FATAL_ERROR "a run without optimisation speaks of one in diode_bias.aud:\n${audit}")
endif()
foreach(section "E L E C T R I C A L" "   2   OUTPUT POWER      PORT  1 (HARM #  1)" "B I A S   S O U R C E S"
        "R. F.   S O U R C E S" "LOAD IMPEDANCES FOR THE R.F. SOURCES" "CURRENT HARMONICS AT THE EXTERNAL PORTS"
        "ACTIVE POWERS FLOWING INTO THE INTRINSIC" "T O T A L" "ACTIVE POWERS FLOWING OUT OF THE PHYSICAL"
        "T O T A L")
  string(SUBSTRING "${audit}" ${from} -1 rest)
  string(FIND "${rest}" "${section}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "diode_bias.aud lacks \"${section}\" after position ${from}:\n${audit}")
  endif()
  math(EXPR from "${from} + ${at} + 1")
endforeach()

# case: broken_files
# Broken files: a cut trailing length, a record that does not fit, a file ending inside a block.
file(READ ${DATA}/OneTone.out hex HEX)
string(LENGTH "${hex}" n)
math(EXPR cut "${n} - 2")
string(SUBSTRING "${hex}" 0 ${cut} cutHex)
foreach(case IN ITEMS cut misfit short)
  if(case STREQUAL "cut")
    set(body "${cutHex}")
  elseif(case STREQUAL "misfit")
    # S1 of 8 data bytes where 12 belong.
    set(body "08000000cf0700000000000008000000")
  else()
    string(SUBSTRING "${hex}" 0 400 body) # S1 and S2 whole, then S5 partly
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${body}")
  execute_process(COMMAND printf "${escaped}" OUTPUT_FILE ${WORK}/${case}.out)
  run(1 ${WORK}/${case}.out)
  if(case STREQUAL "misfit")
    expect_line("?? 8 bytes")
  endif()
endforeach()

# case: usage
# The command line.
run(0 --help)
string(FIND "${out}" "usage: outdump" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no usage text for --help:\n${out}")
endif()
run(2 --nosuch)
run(2)
run(1 ${WORK}/no-such-file.out)
