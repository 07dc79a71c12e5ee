# Runs devdump on the probes and on refused families and checks the lines it prints and its exit
# codes.
set(TOOL ${DEVDUMP})
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)

function(expect_no_line line)
  string(FIND "\n${out}" "\n${line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected line '${line}' in:\n${out}")
  endif()
endfunction()

# The W lines but the named ones print 0 + 0j; count W lines in all.
function(expect_other_w_zero count)
  string(REGEX MATCHALL "W [^\n]*" lines "${out}")
  list(LENGTH lines n)
  if(NOT n EQUAL count)
    message(FATAL_ERROR "${n} W lines, expected ${count}:\n${out}")
  endif()
  foreach(l IN LISTS lines)
    list(FIND ARGN "${l}" named)
    if(named EQUAL -1 AND NOT l MATCHES " 0.000000000e\\+00 0.000000000e\\+00$")
      message(FATAL_ERROR "W line not zero: ${l}")
    endif()
  endforeach()
endfunction()

# The current probe: its auxiliary value zero, d R1/d V1 = 1e-18 and d I1/d V1 = 1 at line 0 of the
# one-port spectra 34, 35, 36, 40 over grid lines -4..4.
run(0 --family 19 wave 1e9 2 16 0:0)
expect_line("W 34 0 1.000000000e-18 0.000000000e+00")
expect_line("W 36 0 1.000000000e+00 0.000000000e+00")
expect_line("V 1 0 0.000000000e+00 0.000000000e+00")
expect_line("V 1 2 0.000000000e+00 0.000000000e+00")
expect_other_w_zero(36 "W 34 0 1.000000000e-18 0.000000000e+00" "W 36 0 1.000000000e+00 0.000000000e+00")

# The voltage probe draws no current whatever its state.
run(0 --family 18 wave 1e9 1 8 0.5:1:-2)
expect_line("I 1 0 0.000000000e+00 0.000000000e+00")
expect_line("I 1 1 0.000000000e+00 0.000000000e+00")
expect_other_w_zero(20 "W 34 0 1.000000000e+00 0.000000000e+00")

# Families without an evaluator, and a family-5 record with word 111 = -1, are refused.
run(1 --family 11 wave 1e9 1 16 0:0,0:0,0:0)
expect_line("Error: This element model or variant is not available in this engine ")
expect_no_line("W ")
run(1 --family 5 --word 111=-1 wave 1e9 1 16 0,0)
expect_line("Error: This element model or variant is not available in this engine ")
# The diode's evaluator belongs to the model library.
run(1 --family 1 wave 1e9 1 16 0.6)
expect_line("Error: Nonlinear device model library is not available")
# A user family evaluates nothing and says nothing.
run(0 --family 26 wave 1e9 1 16 0)
if(NOT out STREQUAL "")
  message(FATAL_ERROR "output for a user family:\n${out}")
endif()

# The operating-point print: the marker of the oscillator probe, none without a spectral line.
run(0 --op --family 24 wave 1e9 1 16 0)
expect_line(" %%%LinSS 1")
run(0 --op --family 24 wave 1e9 0 1 0)
expect_no_line(" %%%LinSS")

# Bad usage.
run(2)
run(2 --family 19)
run(2 wave 1e9 2 16 0)
run(2 --family 27 wave 1e9 2 16 0)
run(2 --family 0 wave 1e9 2 16 0)
run(2 --family x wave 1e9 2 16 0)
run(2 --family 19 --word 0=1 wave 1e9 2 16 0)
run(2 --family 19 --word 151=1 wave 1e9 2 16 0)
run(2 --family 19 --word 3=one wave 1e9 2 16 0)
run(2 --family 19 wave 1e9 32 128 0)
run(2 --family 19 wave 1e9 -1 16 0)
run(2 --family 19 wave 1e9 2 3 0)
run(2 --family 19 wave -1 2 16 0)
run(2 --family 19 wave 1e9 2 16 0:1:1:1:1:1:1)
run(2 --family 19 wave 1e9 2 16 0,0,0,0)
run(2 --family 19 wave 1e9 2 16)
run(2 --family 19 --nosuch wave 1e9 2 16 0)
run(2 --family 19 iv 1e9 2 16 0)
run(0 --help)
