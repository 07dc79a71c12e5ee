# A folder of this run alone under base (base/name.XXXXXX) in out_var, so that two runs of the tests
# at once never share a file; a fatal error when it cannot be made.
function(orv_own_folder out_var base name)
  file(MAKE_DIRECTORY "${base}")
  execute_process(COMMAND mktemp -d "${base}/${name}.XXXXXX" OUTPUT_VARIABLE folder
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "cannot make a folder in ${base}")
  endif()
  set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()
