# ccdump --scan and --oldmodel on a copy of examples/old_model.mdl (found 1, the golden rewrite,
# the backup with the original bytes, found 0), and ccdump --tune on a copy of
# examples/rc_lowpass.ckt with TESTDATA/tune.in typed at it (its console text TESTDATA/tune.out,
# whose re-analysis of the tuned circuit, 60 ohms in series and 2 pF to ground, has the closed
# form's S11 0.346 at -17.4 degrees and S21 0.574 at -23.4 degrees at 1 GHz).
# With CCDUMP_UPDATE_GOLDEN=1 in the environment the expected texts are rewritten instead.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/model" "${WORK}/tune")
file(COPY "${EXAMPLES}/old_model.mdl" DESTINATION "${WORK}/model")
file(COPY "${EXAMPLES}/rc_lowpass.ckt" DESTINATION "${WORK}/tune")
set(update "$ENV{CCDUMP_UPDATE_GOLDEN}")

function(expect_output want)
  execute_process(COMMAND "${CCDUMP}" ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}/model")
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "ccdump ${ARGN}: expected \"${want}\", got \"${out}${err}\"")
  endif()
endfunction()

expect_output("found 1 status 0\n" --scan old_model.mdl)
expect_output("status 0 backup old_model.qj6\n" --oldmodel old_model.mdl)
expect_output("found 0 status 0\n" --scan old_model.mdl)
expect_output("status 2 backup old_model.qj6\n" --oldmodel old_model.mdl)
include("${CMAKE_CURRENT_LIST_DIR}/../golden_text.cmake")
function(expect_golden text golden)
  check_golden("${text}" "${golden}" "${update}" "differs from ${golden}:\n${text}")
  if(golden_differs)
    message(FATAL_ERROR "golden text differs")
  endif()
endfunction()

file(READ "${WORK}/model/old_model.mdl" rewritten)
file(READ "${WORK}/model/old_model.qj6" backup)
file(READ "${EXAMPLES}/old_model.mdl" original)
expect_golden("${rewritten}" "${EXAMPLES}/old_model.mdl.golden")
if(NOT backup STREQUAL original)
  message(FATAL_ERROR "the backup does not hold the original:\n${backup}")
endif()

execute_process(COMMAND "${CCDUMP}" --tune rc_lowpass.ckt INPUT_FILE "${TESTDATA}/tune.in" OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}/tune")
expect_golden("${out}" "${TESTDATA}/tune.out")
if(NOT EXISTS "${WORK}/tune/rc_lowpass.001")
  message(FATAL_ERROR "no backup rc_lowpass.001 was made")
endif()
