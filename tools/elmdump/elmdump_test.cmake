# Runs elmdump on a few elements and checks the lines it prints and its exit codes.
set(TOOL ${ELMDUMP})
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)

# Y(1, 4) and Y(4, 1) of a coupled pair print alike.
function(expect_reciprocal_pair)
  string(REGEX MATCH "Y 1 4 [^\n]*" y14 "${out}")
  string(REGEX MATCH "Y 4 1 [^\n]*" y41 "${out}")
  string(SUBSTRING "${y14}" 6 -1 v14)
  string(SUBSTRING "${y41}" 6 -1 v41)
  if(NOT v14 STREQUAL v41)
    message(FATAL_ERROR "the pair is not reciprocal: ${y14} / ${y41}")
  endif()
endfunction()

# case: resistor
# A resistor at the ambient temperature.
run(0 res 1 1,2 1e9 50 -1)
expect_line("kind 1")
expect_line("terminals 2")
expect_line("Y 1 1 2.000000000e-02 0.000000000e+00")
expect_line("C 1 1 5.960000000e+00 0.000000000e+00")

# case: short
# Type code in place of the keyword, and a short with its pair.
run(0 1 1 3,4 1e9 0)
expect_line("kind 0")
expect_line("pair 3 4")

# case: circulator
# The circulator turning 1 to 2 to 3.
run(0 circ 1 1,2,3 1e9 370 180 370 0 0 0 50 0 1)
expect_line("Y 1 2 2.000000000e-02 ")
expect_line("Y 1 3 -2.000000000e-02 ")

# case: defaults
# Missing parameters take the list defaults: a resistor of 50 ohms at its own -1 (ambient).
run(0 --temp 100 res 1 1,2 0 50)
expect_line("C 1 1 2.000000000e+00 0.000000000e+00")

# case: refused
# A refused element: the message and exit 1.
run(1 ind 9 1,2 1e9 0 1e-9)
string(FIND "${err}" "Error" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no error message:\n${out}${err}")
endif()

# case: usage
# Bad usage.
run(2 nosuch 1 1,2 1e9)
run(2 res 1 1,2 ten 50)
run(2 --word 0=1 res 1 1,2 1e9 50)
run(2 --word 50001=1 res 1 1,2 1e9 50)
run(2 res 1)

# case: quarter_wave
# A quarter-wave line of 100 ohms.
run(0 kez 3 1,2 1e9 100 90 1e9 0)
expect_line("Y 1 2 0.000000000e+00 1.000000000e-02")
string(REGEX MATCH "Y 1 1 [^\n]*" y11 "${out}")
if(NOT y11 MATCHES "Y 1 1 0.000000000e\\+00 -?[0-9.]+e-(1[6-9]|[2-9][0-9]|[1-9][0-9][0-9])$")
  message(FATAL_ERROR "Y(1,1) of the quarter-wave line is not below 1e-15: ${y11}")
endif()

# case: phase_shifter
# A 90-degree phase shifter at 50 ohms.
run(0 psh 1 1,2 1e9 90 50)
expect_line("Y 1 2 ")
string(REGEX MATCH "Y 1 2 [^\n]*" y12 "${out}")
if(NOT y12 MATCHES "Y 1 2 (0.000000000e\\+00|-?[0-9.]+e-(1[2-9]|[2-9][0-9])) 2.000000000e-02$")
  message(FATAL_ERROR "Y(1,2) of the phase shifter is not j0.02: ${y12}")
endif()

# case: coupled_pair
# The quarter-wave coupled pair: Y(1,4) = j (1/69.37 + 1/36.04)/2.
run(0 cpl 1 1,2,3,4 1e9 69.37 36.04 0.074948128 1 1)
expect_line("Y 1 4 0.000000000e+00 2.108119996e-02")

# case: filters
# Filters: the 3-dB Butterworth low-pass at its edge and the first-order Bessel low-pass.
run(0 blpf 1 1,2 1e9 3 298 2e38 50 3.0103 1e9)
expect_line("Y 1 2 -5.000000174e-41 1.000000003e-02")
run(0 btlpf 1 1,2 1e9 1 1e9)
string(REGEX MATCH "Y 1 1 [^\n]*" y11 "${out}")
if(NOT y11 MATCHES " -1.0000000[0-9]+e-02$")
  message(FATAL_ERROR "Y(1,1) of the Bessel low-pass is not -j0.01: ${y11}")
endif()

# case: data_set
# A one-port data set of S11 = 0.5 at 50 ohms written with --word: Y = 1/150 S, noise 298/150.
run(0 --word 40001=1,50,0,0,1,0.5,0 one 1 1,0 1e9 1 1 40001)
expect_line("kind -1")
expect_line("Y 1 1 6.666666667e-03 0.000000000e+00")
expect_line("C 1 1 1.986666667e+00 0.000000000e+00")
# An npor of five ports is refused.
run(1 npor 1 1,2,3,4,5,6,7,8,9,10 1e9 5 1 1 1 40001)

# case: optical
# The optical attenuator of 3 dB: the output form with y1 = 10^-0.3.
run(0 oatt 1 1,2,3,4 1e9 3)
expect_line("kind 50")
expect_line("Y 4 1 -5.011872336e-01 0.000000000e+00")

# case: taper
# The multi-section taper of tap variant 3 between equal 50-ohm ends on a lossless microstrip: a
# uniform line, its admittances purely imaginary; a profile number of 7 is refused.
run(0 --word 4000=1,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0 tap 3 1,2 1e9 50 50 0.01 1 4000)
expect_line("kind 0")
expect_line("terminals 2")
expect_line("Y 1 1 0.000000000e+00 ")
expect_line("Y 2 1 0.000000000e+00 ")
run(1 --word 4000=1,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0 tap 3 1,2 1e9 50 50 0.01 7 4000)

# case: transformer
# The planar transformer of trf variant 3 (two turns, 800 um frame) on alumina; N 1.25 is refused.
run(0 --word 4000=1,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0
    trf 3 1,2,3,4 2e9 2 0.0008 0.0008 0.00002 0.00001 4000)
expect_line("kind 0")
expect_line("terminals 4")
run(1 --word 4000=1,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0
    trf 3 1,2,3,4 2e9 1.25 0.0008 0.0008 0.00002 0.00001 4000)

# case: fet
# The intrinsic FET of gm 50 mS, Cgs 0.5 pF, gds 2 mS, Cds 0.1 pF at 2 GHz.
run(0 fet 1 1,2,0 2e9 0.05 0 0 0.5e-12 0 0 0 0 2e-3 0 0 0 0.1e-12)
expect_line("Y 1 1 0.000000000e+00 6.283185282e-03")
expect_line("Y 2 1 5.000000075e-02 0.000000000e+00")

# case: cpl_asym
# The asymmetric microstrip pair of cpl variant 5, run directly; the element itself refuses it.
run(0 --word 4000=1,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0 --cpl-analysis
    cpl 5 1,2,3,4 1e9 0.0003 0.0006 0.0002 0.01 4000)
expect_line("kind 0")
expect_line("terminals 4")
expect_reciprocal_pair()
run(1 --word 4000=1,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0 cpl 5 1,2,3,4 1e9 0.0003 0.0006 0.0002 0.01 4000)

# case: cpl_coplanar
# The grounded coplanar pair of cpl variant 7 (kind 6 substrate) and the coupled coplanar waveguide
# of variant 9 (kind 5), run directly; the element refuses both.
run(0 --word 4000=6,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 --cpl-analysis
    cpl 7 1,2,3,4 1e9 0.0003 0.0006 0.0002 0.0002 0.01 4000)
expect_line("terminals 4")
expect_reciprocal_pair()
run(1 --word 4000=6,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 cpl 7 1,2,3,4 1e9 0.0003 0.0006 0.0002 0.0002 0.01 4000)
run(0 --word 4000=5,0,0.000635,0,9.8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0 --cpl-analysis
    cpl 10 1,2,3,4 1e9 0.0004 0.0002 0.0002 90 2e9 4000)
expect_line("terminals 4")
