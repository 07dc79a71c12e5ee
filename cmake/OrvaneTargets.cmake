# Helpers shared by every area's CMakeLists.

# orv_sources(<var> <dir>...): the non-test sources of the given folders.
function(orv_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(FILTER found EXCLUDE REGEX "(_test|_bench)\\.cpp$")
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# orv_unit_tests(<dir> LIBS <libs>... [MAIN <target>]): one test program per <unit>_test.cpp in
# <dir>, named after the file, registered with CTest under the same name. MAIN names a library
# holding the programs' main in place of GoogleTest's own.
function(orv_unit_tests dir)
  cmake_parse_arguments(T "" "MAIN" "LIBS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN GTest::gtest_main)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  foreach(src IN LISTS tests)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${T_MAIN} GTest::gtest GTest::gmock)
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "WXERRMSGDIR=${ORV_MESSAGE_DIR};ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=offscreen"
      TIMEOUT 600)
  endforeach()
endfunction()

# orv_benchmarks(<dir> LIBS <libs>... [MAIN <target>]): one Google Benchmark program per
# <unit>_bench.cpp; MAIN names a library holding the programs' main in place of the library's own.
function(orv_benchmarks dir)
  cmake_parse_arguments(T "" "MAIN" "LIBS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN benchmark::benchmark_main)
  endif()
  file(GLOB benches CONFIGURE_DEPENDS "${dir}/*_bench.cpp")
  foreach(src IN LISTS benches)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${T_MAIN} benchmark::benchmark)
  endforeach()
endfunction()

# orv_area(<target> <STATIC|SHARED|OBJECT> [LIBS ...] [TEST_LIBS ...] [EXCLUDE_DIRS ...]):
# one library from the area folder and every folder below it, with the unit tests and
# benchmarks that sit beside the code.
function(orv_area target kind)
  cmake_parse_arguments(A "" "" "LIBS;TEST_LIBS;EXCLUDE_DIRS" ${ARGN})
  set(dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  file(GLOB_RECURSE subs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(s IN LISTS subs)
    if(IS_DIRECTORY "${s}" AND NOT s MATCHES "/testdata(/|$)")
      set(skip FALSE)
      foreach(ex IN LISTS A_EXCLUDE_DIRS)
        if(s MATCHES "/${ex}(/|$)")
          set(skip TRUE)
        endif()
      endforeach()
      if(NOT skip)
        list(APPEND dirs "${s}")
      endif()
    endif()
  endforeach()
  orv_sources(srcs ${dirs})
  add_library(${target} ${kind} ${srcs})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${A_LIBS})
  foreach(d IN LISTS dirs)
    orv_unit_tests("${d}" LIBS ${target} ${A_TEST_LIBS})
    orv_benchmarks("${d}" LIBS ${target})
  endforeach()
endfunction()
