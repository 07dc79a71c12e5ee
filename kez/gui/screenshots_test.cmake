# Renders the documentation screenshots into a fresh directory: the tool must succeed and leave
# every image the documentation shows.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${TOOL}" "${OUT}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the screenshot tool ended with ${rc}:\n${out}${err}")
endif()
foreach(name IN ITEMS kez85_main kez85_home_dir kez85_about kez85-microstrip kez85-microstrip-coupled
                      kez85-stripline kez85-stripline-coupled kez85-coaxial-cable kez85-metal-dialog
                      kez85-substrate-name kez85-lange-coupler)
  if(NOT EXISTS "${OUT}/${name}.png")
    message(FATAL_ERROR "no ${name}.png among the screenshots:\n${out}")
  endif()
endforeach()
