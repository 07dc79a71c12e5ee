# Runs outdump on the fixture files of the results file, on the file a scripted nonlinear run
# writes, on broken files and on the command line.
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

# case: scripted_run
# A scripted run over a copy of the example: three points of a dBm sweep.
file(COPY ${EXAMPLES}/amp.ckt DESTINATION ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env "QJENG_SCRIPT=load=ok;nl=0;steps=3;hbout=OneToneSweep"
  ${QJENG} --lib ${SCRIPTED} nonlinear amp.ckt 1 WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc
  OUTPUT_VARIABLE qout ERROR_VARIABLE qerr)
if(NOT EXISTS ${WORK}/amp.out)
  message(FATAL_ERROR "the scripted run left no amp.out (exit ${rc}):\n${qout}${qerr}")
endif()
run(0 ${WORK}/amp.out)
expect_line("S1 (16) I4 1999 R8 8.5 I4 3")
expect_line("S2 (168) outputCount=2 lineCount=3 ")
string(FIND "${out}" "sweepCount=1 " at)
if(at EQUAL -1)
  message(FATAL_ERROR "no sweepCount=1 in:\n${out}")
endif()
expect_line("S16 (4) I4 3")
expect_line("P1' (20) I4 1 R8 1e-09 -10")
expect_line("P1' (20) I4 2 R8 1e-09 -9")
expect_line("P1' (20) I4 3 R8 1e-09 -8")

# case: terminal_report
# A scripted run of the Terminals state at "verbose" 2: the text report of the run's end in amp.aud
# shows the performance, bias, R.F. source, load-impedance, current and power tables.
file(COPY ${EXAMPLES}/amp.ckt DESTINATION ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env "QJENG_SCRIPT=load=ok;nl=0;steps=2;hbout=Terminals;report=2"
  ${QJENG} --lib ${SCRIPTED} nonlinear amp.ckt 1 WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc
  OUTPUT_VARIABLE qout ERROR_VARIABLE qerr)
if(NOT EXISTS ${WORK}/amp.aud)
  message(FATAL_ERROR "the scripted run left no amp.aud (exit ${rc}):\n${qout}${qerr}")
endif()
file(READ ${WORK}/amp.aud audit)
set(from 0)
if(audit MATCHES "THE OPTIMIZATION STOPS")
  message(FATAL_ERROR "a run without optimisation speaks of one in amp.aud:\n${audit}")
endif()
foreach(section "E L E C T R I C A L"
        "   2   OUTPUT POWER      PORT  2 (HARM #  1)    12.5000     (MW)" "B I A S   S O U R C E S"
        "R. F.   S O U R C E S" "LOAD IMPEDANCES FOR THE R.F. SOURCES" "CURRENT HARMONICS AT THE EXTERNAL PORTS"
        "ACTIVE POWERS FLOWING INTO THE INTRINSIC" "T O T A L" "ACTIVE POWERS FLOWING OUT OF THE PHYSICAL"
        "T O T A L")
  string(SUBSTRING "${audit}" ${from} -1 rest)
  string(FIND "${rest}" "${section}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "amp.aud lacks \"${section}\" after position ${from}:\n${audit}")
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
