# Shared by the tools' script tests: runs the tool TOOL and finds lines in what it printed.

# Runs TOOL with the arguments; fails unless it exits with expect_rc. Leaves its standard output
# in `out` and its standard error (the messages) in `err`.
function(run expect_rc)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "${TOOL} ${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# A whole line, or its beginning when it ends in a blank.
function(expect_line line)
  if(line MATCHES " $")
    string(FIND "\n${out}" "\n${line}" at)
  else()
    string(FIND "\n${out}" "\n${line}\n" at)
  endif()
  if(at EQUAL -1)
    message(FATAL_ERROR "missing line '${line}' in:\n${out}")
  endif()
endfunction()

# A whole message line on standard error, or its beginning when it ends in a blank.
function(expect_message line)
  set(out "${err}")
  expect_line("${line}")
endfunction()
