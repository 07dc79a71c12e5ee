# Runs resdump on the writer's fixture files, on a cut copy and on command lines it refuses.
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# case: linearised
# The linearised run's file: its counts by the writer's names, its port circuits and both points.
run(0 ${DATA}/LinSsNoise.out)
expect_line("year 1999 version 8.5")
expect_line("count 24 circuitCount 2")
expect_line("count 34 linSsFlag 1")
expect_line("port circuit 2 match")
expect_line("point 4 value 1e-09")
expect_line("  output 2 -3")
expect_line("points 2")

# case: cut
# A copy that ends inside the description: the reader's status, exit 1.
file(READ ${DATA}/OneTone.out hex HEX)
string(SUBSTRING "${hex}" 0 608 body)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${body}")
execute_process(COMMAND printf "${escaped}" OUTPUT_FILE ${WORK}/cut.out)
run(1 ${WORK}/cut.out)
expect_line("status -1 at description")

# case: loaded
# The extraction's working tables of the one-tone run, named by its circuit's path: one analysis
# point, written twice (at the run's start and end).
run(0 --loaded ${DATA}/OneTone.ckt)
expect_line("points 1")
expect_line("records 2")
expect_line("entry 1 type 1 states 1 names 1 own D1 display 0")
# A path that names no file: the loader's message, exit 1.
run(1 --loaded ${WORK}/)
expect_line("status -1 at load")

# case: usage
run(0 --help)
run(2)
run(2 ${DATA}/OneTone.out extra)
run(2 ${DATA}/gen_results_files.py)
run(1 ${WORK}/no-such-file.out)
