# Runs vecfn on operations with known answers and on command lines it refuses.
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)

# case: decibels
# dB of an amplitude and of a power quantity; a zero magnitude gives the floor of the linear
# tables, 20 log10(1e-30) = -600 dB.
run(0 DB "V[VOLT]:10 0")
expect_line("vector MAG  dbRule 1 count 2")
expect_line("point 0 20")
expect_line("point 1 -600")
run(0 DB --power "P:10")
expect_line("point 0 10")

# case: arc_log
# The principal arc tangent of -2, and the complex logarithm of -1.
run(0 ATAN "-2,0")
expect_line("vector ANGLE RAD dbRule 1 count 1")
expect_line("point 0 -1.10714871779 0")
run(0 LOG "-1,0")
expect_line("point 0 0 3.14159265359")

# case: spreading
# A one-point operand spreads over the other; a reciprocal of ohms is in mhos.
run(0 "A:1 2 3" + "10")
expect_line("vector A - dbRule 1 count 3")
expect_line("point 2 13")
run(0 "2" / "Z[ohm]:1 2 4")
expect_line("vector 1/Z MHO dbRule 1 count 3")
expect_line("point 2 0.5")
# A division by 0 has no value: the undefined value, with no report, whatever the sizes.
run(0 "1 -1" / "0")
expect_line("point 0 4e+36")
expect_line("point 1 4e+36")
if(NOT err STREQUAL "")
  message(FATAL_ERROR "a division by 0 reported:\n${err}")
endif()

# case: reductions
# Reductions, smoothing and the crossing of two lines.
run(0 RMS "3 4e36 4")
expect_line("value 3.53553390593")
run(0 MSMOOTH 30 "1 2 6 1 1 1 1 1 1 1")
expect_line("vector MSMOOTH - dbRule 1 count 10")
expect_line("point 1 3")
run(0 INTERSECT "0 1" "1 0" "0 1" --y)
expect_line("point 0 0.5")

# case: in_place
# MA in place, and a refusal: a rounding function has no value for complex data.
run(0 MA "3,-4")
expect_line("answer 0")
expect_line("point 0 5 -53.1301023542")
run(0 SGN "1,1")
expect_message("Sgn on complex undefined    ")
expect_line("vector - - dbRule 1 count 0")

# case: usage
# The command line.
run(0 --help)
string(FIND "${out}" "usage: vecfn" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no usage text for --help:\n${out}")
endif()
run(2)
run(2 NOSUCH "1")
run(2 DB "1 x")
run(2 "1" % "2")

# case: data_file
# A column file with a word header, units and mixed separators: the values in column 2 and the
# independent variable in column 1; a missing file is refused with exit 1.
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/gain.dat" "\n\nfreq gain\n1GHz 10mil\n2GHz;\t2in\n")
run(0 DATAFILE "${WORK}/gain.dat" colnum=2 xdata=1)
expect_line("vector - - dbRule 1 count 2")
expect_line("point 0 0.000254")
expect_line("point 1 0.0508")
expect_line("point 1 2000000000")
run(1 DATAFILE "${WORK}/none.dat")
expect_message("vecfn: cannot open ${WORK}/none.dat: No such file or directory")
