# The golden-file check of the tools' transcript tests, included by their scripts: the text must
# equal the golden file or, when update is "1", becomes it. A difference is reported as `what`
# (the script goes on with its other cases) and sets golden_differs in the caller's scope.
function(check_golden text golden update what)
  if(update STREQUAL "1")
    file(WRITE "${golden}" "${text}")
    return()
  endif()
  file(READ "${golden}" want)
  if(NOT text STREQUAL want)
    message(SEND_ERROR "${what}")
    set(golden_differs 1 PARENT_SCOPE)
  endif()
endfunction()
