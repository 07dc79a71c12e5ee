# Runs hbplan on plans with known line sets and sample counts, and on refused ones.
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)

# case: diamond
# The full diamond of order 5: 5 x 6 = 30 lines, ascending.
run(0 21 5 1e9 1.1e9)
expect_line("lines 30 30")
expect_line("line 0 0 0 0.000000000e+00 0")
expect_line("line 1 -1 1 1.000000000e+08 1")
expect_line("line 30 0 5 5.500000000e+09 30")

# case: box
# The box of NO 5 and NB 1: 16 lines; NP1 16 (14 rounded to a 2-3-5 length), NP2 4.
run(0 22 5 1 1e9 1.001e9)
expect_line("lines 16 16")
expect_line("np 64 16 4")

# case: harmonics
# Harmonics: NH 10 samples 22 -> 32, doubled in a plain run; an oscillator quadruples.
run(0 10 10 1e9)
expect_line("lines 10 10")
expect_line("line 10 10 0 1.000000000e+10 10")
expect_line("np 64 32 1")
run(0 10 10 1e9 --osc)
expect_line("np 128 32 1")

# case: refusals
# Refusals: too many lines, too many samples, three tones.
run(1 10 32 1e9)
expect_line("verdict: failed")
expect_message("Error: The spectrum needs 32 lines; at most 31 are possible")
run(1 10 10 1e9 --xsamp 31)
expect_message("Error: The sampling plan needs 2147483648 samples; at most 16000 are possible")
run(1 31 2 1e9 1.1e9 1.2e9)
expect_line("verdict: failed")

# case: usage
# The command line.
run(0 --help)
string(FIND "${out}" "usage: hbplan" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no usage text for --help:\n${out}")
endif()
run(2 --nosuch)
run(2)
run(2 22 5 1e9 1.001e9)
run(2 10 10 -1e9)
