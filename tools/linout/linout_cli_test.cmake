# Runs linout on the example point files and on broken ones, and checks the lines and exit codes.
function(run expect_rc)
  execute_process(COMMAND ${LINOUT} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    INPUT_FILE ${INPUT})
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "linout ${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# Each part, in order, on one line of the output.
function(expect_row)
  string(REPLACE "\n" ";" lines "${out}")
  foreach(line IN LISTS lines)
    set(rest "${line}")
    set(ok TRUE)
    foreach(part IN LISTS ARGN)
      string(FIND "${rest}" "${part}" at)
      if(at EQUAL -1)
        set(ok FALSE)
        break()
      endif()
      string(LENGTH "${part}" len)
      math(EXPR at "${at} + ${len}")
      string(SUBSTRING "${rest}" ${at} -1 rest)
    endforeach()
    if(ok)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no line with '${ARGN}' in:\n${out}")
endfunction()

function(expect_err text)
  string(FIND "${err}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing '${text}' on stderr:\n${err}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
set(INPUT /dev/null)

# case: tables
run(0 table s ${EXAMPLES}/r25.pts)
expect_row("CIRCUIT: R25" "FILE:")
expect_row("ONE-PORT, ZS =")
expect_row("0.333" "180.0" "2.00:1" "-9.54" "25.0" "0.0" "40.0" "0.0")

run(0 table y ${EXAMPLES}/series50.pts)
expect_row("Y-Matrix (Millisiemens)")
expect_row("20.00" "-20.00")

run(0 table s ${EXAMPLES}/pad3.pts)
expect_row("0.000" "0.707" "0.707" "0.000" "-3.01")

# case: bad_files
# Bad point files: the line and the reason on stderr, exit 1.
file(WRITE ${WORK}/bad1.pts "circuit x 2\nform 2\nbogus 1\n")
run(1 table s ${WORK}/bad1.pts)
expect_err("bad1.pts:3: unknown keyword 'bogus'")
file(WRITE ${WORK}/bad2.pts "circuit x 2\npoint 1e9 1 0 0\n")
run(1 table s ${WORK}/bad2.pts)
expect_err("bad2.pts:2: point takes a frequency and 8 values")
file(WRITE ${WORK}/bad3.pts "circuit x 5\n")
run(1 table s ${WORK}/bad3.pts)
expect_err("bad3.pts:1: port count outside 1..4")
file(WRITE ${WORK}/bad4.pts "form 2\n")
run(1 table s ${WORK}/bad4.pts)
expect_err("bad4.pts:1: 'form' before the circuit line")
run(2 table q ${EXAMPLES}/r25.pts)

# case: form7
# A stored form that no S table takes leaves a status: exit 1.
file(WRITE ${WORK}/form7.pts "circuit x 2\nform 7\npoint 1e9 1 0 0 0 0 0 1 0\n")
run(1 table s ${WORK}/form7.pts)

# case: voltage_gain
# Voltage gain of a through line between 50 ohms.
run(0 table vg ${EXAMPLES}/through.pts)
expect_row("ZS =   50.0+J   0.0 OHMS")
expect_row("1.00000" "-6.02" "0.0" "0.00" "0.0" "0.00" "0.0")

# case: gain_circles
# Gain circles of a potentially unstable amplifier, one typed level, then continue.
file(WRITE ${WORK}/s5.in "g1 -3\nc\n")
set(INPUT ${WORK}/s5.in)
run(0 table s5 ${EXAMPLES}/amp.pts)
expect_row("4.00000" "0.993" "16.02")
expect_row("16.0")
expect_row("13.0")
expect_row("in " "-3.00")
set(INPUT /dev/null)

# case: noise
# Noise parameters of a resistive pad: its loss is its minimum noise figure.
run(0 table noi ${EXAMPLES}/noisy.pts)
expect_row("1.00000" "3.01" "0.000" "3.01" "0.375")
run(0 table noi ${EXAMPLES}/r25.pts)
expect_err("Warning: Circuit R25 has no noise data")

# case: dialogue
# The output dialogue: display, two port prompts, the Y table, then quit.
file(WRITE ${WORK}/menu1.in "scr\n\n\ny\nq\n")
set(INPUT ${WORK}/menu1.in)
run(0 menu ${EXAMPLES}/series50.pts)
expect_row("Plot, Screen, or Quit?" "Port impedances?")
expect_row("X1 =" "X2 =" "Output code, Help or Cont?" "CIRCUIT: SERIES50")
expect_row("20.00" "-20.00")
expect_row("Plot, Screen, or Quit?")

# case: two_port_code
# A two-port code on a three-port: message 196 and the question again.
file(WRITE ${WORK}/menu2.in "scr\n\n\n\ns2\nq\n")
set(INPUT ${WORK}/menu2.in)
run(0 menu ${EXAMPLES}/three.pts)
expect_row("X3 =")
expect_err("Output code s2 needs a two-port circuit")
expect_row("Output code, Help or Cont?")

# case: stored_request
# A stored request prints its table before the first question.
set(INPUT /dev/null)
run(0 menu ${EXAMPLES}/r25req.pts)
expect_row("0.333" "180.0" "2.00:1" "-9.54")
string(FIND "${out}" "0.333" table_at)
string(FIND "${out}" "Plot, Screen, or Quit?" prompt_at)
if(table_at GREATER prompt_at)
  message(FATAL_ERROR "the stored table came after the first question:\n${out}")
endif()

# case: conversational_gain
# Conversational gain, empty answer then the end of the table.
file(WRITE ${WORK}/g.in "\nq\n")
set(INPUT ${WORK}/g.in)
run(0 table g ${EXAMPLES}/pad3.pts)
expect_row("Gav (dB)" "G (dB)" "Gt (dB)")
expect_row("-3.01" "-3.01" "-3.01")
