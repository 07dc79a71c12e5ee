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

# Precompiled standard headers: a build from scratch parses them once instead of once per source.
# ccache cannot cache a compile that uses them, so with a compiler launcher they stay off unless
# asked for; so they do with compilers other than GCC, which may refuse headers precompiled under
# other switches where GCC reads the headers again. Two hosts build them, as libraries
# (position-independent code) and programs (position-independent executables) compile
# differently: the library platform, the first the tree defines, and an empty program beside it.
# Every other target takes them from its kind's host: GCC accepts them under the targets' own
# visibility, defines and optimisation switches, not under another kind of position-independent
# code. A folder whose programs compile as libraries do sets ORV_PCH_PROGRAM_HOST to the
# libraries' host (kez/gui, for Qt).
if(CMAKE_CXX_COMPILER_LAUNCHER OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(orv_pch_default OFF)
else()
  set(orv_pch_default ON)
endif()
option(ORV_PCH "Precompile the standard headers (off by default under a compiler launcher)" ${orv_pch_default})
set(ORV_PCH_HOST platform)
set(ORV_PCH_PROGRAM_HOST orv_pch_programs)
set(ORV_PCH_HEADERS <algorithm> <array> <cmath> <complex> <cstdint> <functional> <map> <memory> <span>
    <string> <string_view> <vector>)
if(ORV_PCH)
  # GCC 12 loses the standard library's own silencing of its false alarms on std::string's copies
  # (bug 105651, see -Wno-restrict) when the headers come precompiled, and reports them in our
  # code. A build without precompiled headers, as every ccache build is, keeps these warnings.
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/orv_pch_programs.cpp" CONTENT "int main() { return 0; }\n")
  add_executable(${ORV_PCH_PROGRAM_HOST} "${CMAKE_BINARY_DIR}/orv_pch_programs.cpp")
  target_precompile_headers(${ORV_PCH_PROGRAM_HOST} PRIVATE ${ORV_PCH_HEADERS})
endif()

# orv_precompile(<target>...): the targets take the precompiled headers of their kind's host.
function(orv_precompile)
  if(NOT ORV_PCH)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(type ${target} TYPE)
    if(target STREQUAL ORV_PCH_HOST)
      target_precompile_headers(${target} PRIVATE ${ORV_PCH_HEADERS})
    elseif(type STREQUAL "EXECUTABLE")
      target_precompile_headers(${target} REUSE_FROM ${ORV_PCH_PROGRAM_HOST})
    else()
      target_precompile_headers(${target} REUSE_FROM ${ORV_PCH_HOST})
    endif()
  endforeach()
endfunction()

# The tests' own compile switches, after the build type's: the code under test keeps the build's
# optimisation and line tables, while the test sources, more than half of a build from scratch,
# compile at -O0 without debug information. ORV_TEST_UNITY compiles the test files of a test
# program in units of up to ORV_TEST_UNITY_BATCH files, which read the headers they share once
# (cmake/unity_units.cmake keeps each file's anonymous namespaces apart); a file that cannot share
# a unit (a macro or a name at namespace scope that another file of its program also defines) sets
# SKIP_UNITY_BUILD_INCLUSION before its area's tests are made. Developers who edit one test file
# often may configure it off.
set(ORV_TEST_COMPILE_OPTIONS -O0 -g0 CACHE STRING "Compile switches of the test sources, after the build type's")
option(ORV_TEST_UNITY "Compile a test program's files in units of many (cmake/unity_units.cmake)" ON)
set(ORV_TEST_UNITY_BATCH 32 CACHE STRING "Most test files in one unit (ORV_TEST_UNITY)")
set(ORV_UNITY_UNITS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/unity_units.cmake")
option(ORV_BENCHMARKS "Build the Google Benchmark programs (*_bench.cpp)" ON)
# The test programs take precompiled headers of their own, made under their switches with
# GoogleTest's headers besides: a host of that kind, as GCC reads no header precompiled at another
# optimisation level into a unit at -O0.
set(ORV_PCH_TEST_HOST orv_pch_tests)
if(ORV_PCH)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/orv_pch_tests.cpp" CONTENT "int main() { return 0; }\n")
  add_executable(${ORV_PCH_TEST_HOST} "${CMAKE_BINARY_DIR}/orv_pch_tests.cpp")
  target_precompile_headers(${ORV_PCH_TEST_HOST} PRIVATE ${ORV_PCH_HEADERS} <gmock/gmock.h> <gtest/gtest.h>)
  target_compile_options(${ORV_PCH_TEST_HOST} PRIVATE ${ORV_TEST_COMPILE_OPTIONS})
  target_link_libraries(${ORV_PCH_TEST_HOST} PRIVATE GTest::gtest GTest::gmock)
endif()

# orv_test_switches(<target>...): the test programs compile their own sources as test sources do
# (ORV_TEST_COMPILE_OPTIONS) with the test programs' precompiled headers; the code they test keeps
# the build's switches. A tool's test program, which runs the tools, calls it for itself.
function(orv_test_switches)
  foreach(target IN LISTS ARGN)
    # A folder whose programs compile as libraries do (kez/gui) takes the libraries' headers, built
    # optimised: GCC will not read them into a unit compiled at -O0 (it warns and parses them again).
    if(ORV_PCH AND ORV_PCH_PROGRAM_HOST STREQUAL "orv_pch_programs")
      target_precompile_headers(${target} REUSE_FROM ${ORV_PCH_TEST_HOST})
    elseif(NOT "-O0" IN_LIST ORV_TEST_COMPILE_OPTIONS)
      orv_precompile(${target})
    endif()
    target_compile_options(${target} PRIVATE ${ORV_TEST_COMPILE_OPTIONS})
  endforeach()
endfunction()

# orv_test_program(<var> <name>): the test program that holds the tests of <name>.cpp, for the
# settings a test's folder adds (a definition, a dependency); set by orv_unit_tests.
function(orv_test_program out name)
  get_property(program GLOBAL PROPERTY ORV_TEST_PROGRAM_${name})
  if(NOT program)
    message(FATAL_ERROR "no test program holds ${name}.cpp")
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()

# orv_unit_tests(<program> DIRS <dir>... LIBS <libs>... [MAIN <target>] [ALONE <name>...]): the
# <unit>_test.cpp files of the folders, linked into one test program <program> (one link instead
# of one per file); each file is still a CTest test of its own, named after the file, which runs
# the program with --orv_test_file=<unit> (common/testing/test_file_filter.h) and so only the tests
# that file defines. The files named in ALONE are programs of their own, named after the file, as
# a test needs when its link differs (a double in place of a library's definition, another set of
# libraries). MAIN names a library holding the programs' main, which must pass the switch to
# KeepTestsOfFile; common/testing/test_main.cpp by default.
function(orv_unit_tests program)
  cmake_parse_arguments(T "" "MAIN" "DIRS;LIBS;ALONE" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN orvtestmain)
  endif()
  set(shared)
  set(programs)
  set(unit_files)
  foreach(dir IN LISTS T_DIRS)
    file(GLOB tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
    foreach(src IN LISTS tests)
      get_filename_component(name "${src}" NAME_WE)
      if(name IN_LIST T_ALONE)
        add_executable(${name} "${src}")
        list(APPEND programs ${name})
        set_property(GLOBAL PROPERTY ORV_TEST_PROGRAM_${name} ${name})
        add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
      else()
        get_source_file_property(apart "${src}" SKIP_UNITY_BUILD_INCLUSION)
        if(ORV_TEST_UNITY AND NOT apart)
          list(APPEND unit_files "${src}")
        else()
          list(APPEND shared "${src}")
        endif()
        set_property(GLOBAL PROPERTY ORV_TEST_PROGRAM_${name} ${program})
        add_test(NAME ${name} COMMAND ${program} --orv_test_file=${name}
                 WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
      endif()
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "WXERRMSGDIR=${ORV_MESSAGE_DIR};ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=offscreen"
        TIMEOUT 600)
    endforeach()
  endforeach()
  # The files of all the program's folders share units: the templates a test instantiates (the
  # containers, GoogleTest's assertions) are made once per unit, about half of a test file's cost.
  list(LENGTH unit_files count)
  set(start 0)
  set(index 0)
  while(start LESS count)
    list(SUBLIST unit_files ${start} ${ORV_TEST_UNITY_BATCH} batch)
    set(unit "${CMAKE_CURRENT_BINARY_DIR}/test_units/${program}_${index}_tests.cpp")
    list(JOIN batch "|" joined)
    add_custom_command(OUTPUT "${unit}"
      COMMAND ${CMAKE_COMMAND} "-DOUT=${unit}" "-DFILES=${joined}" -P "${ORV_UNITY_UNITS_SCRIPT}"
      DEPENDS ${batch} "${ORV_UNITY_UNITS_SCRIPT}" VERBATIM)
    list(APPEND shared "${unit}")
    math(EXPR start "${start} + ${ORV_TEST_UNITY_BATCH}")
    math(EXPR index "${index} + 1")
  endwhile()
  if(shared)
    add_executable(${program} ${shared})
    list(APPEND programs ${program})
    add_test(NAME ${program}.apart COMMAND bash "${CMAKE_SOURCE_DIR}/cmake/check_test_objects.sh" "${CMAKE_NM}"
             "$<TARGET_OBJECTS:${program}>")
  endif()
  orv_test_switches(${programs})
  foreach(target IN LISTS programs)
    target_link_libraries(${target} PRIVATE ${T_LIBS} ${T_MAIN} orvtestsupport GTest::gtest GTest::gmock)
  endforeach()
endfunction()

# The libraries' sources compile in units of up to ORV_UNITY_BATCH files of one folder each
# (cmake/unity_units.cmake), which read the headers they share once: about half of a source's
# compile is its headers. Files with the same switches of their own (COMPILE_OPTIONS,
# SKIP_PRECOMPILE_HEADERS) share units that take them; a file with definitions of its own or
# SKIP_UNITY_BUILD_INCLUSION compiles alone. The grouping runs when the folder's CMakeLists.txt
# has been read, so the switches it sets after making the library count. Developers who edit one
# source often may configure it off.
option(ORV_UNITY "Compile the libraries' sources in units of several files of one folder" ON)
set(ORV_UNITY_BATCH 32 CACHE STRING "Most source files in one unit (ORV_UNITY)")

# orv_unity_code(<target>): the target's sources join units (ORV_UNITY) once its folder is read.
function(orv_unity_code target)
  if(ORV_UNITY)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL orv_unity_group [[${target}]])")
  endif()
endfunction()

# orv_unity_names(<var> <file>): the names a source defines at the head of a line (its functions,
# constants, types and macros, whether in its anonymous namespaces or not), roughly: two files that
# define one name go to different units, where the one's anonymous helper would meet the other's.
# Enumerators named k... on lines of their own count too. The names are read when cmake runs: an
# edit that brings two files of a unit one name asks for cmake again.
function(orv_unity_names out path)
  file(STRINGS "${path}" lines REGEX "^([A-Za-z_]|#define |  k[A-Z])")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^using namespace ")
      # What one file's directive brings in would meet another's: such files never share a unit.
      list(APPEND names "<using namespace>")
    elseif(line MATCHES "^#define ([A-Za-z_][A-Za-z0-9_]*)" OR line MATCHES "^  (k[A-Z][A-Za-z0-9_]*)( = [^,]*)?,")
      list(APPEND names "${CMAKE_MATCH_1}")
    elseif(NOT line MATCHES "^(namespace|extern|using namespace|template|public|private|protected)[ :]" AND
           line MATCHES "([A-Za-z_][A-Za-z0-9_]*) *[(={;[]")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(orv_unity_group target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  get_target_property(bin ${target} BINARY_DIR)
  set(kept)
  set(folders)
  foreach(src IN LISTS sources)
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${target_dir}")
    get_source_file_property(options "${path}" COMPILE_OPTIONS)
    get_source_file_property(no_pch "${path}" SKIP_PRECOMPILE_HEADERS)
    get_source_file_property(defines "${path}" COMPILE_DEFINITIONS)
    get_source_file_property(apart "${path}" SKIP_UNITY_BUILD_INCLUSION)
    if(NOT path MATCHES "\\.cpp$" OR NOT path MATCHES "^${CMAKE_SOURCE_DIR}/" OR defines OR apart)
      list(APPEND kept "${src}")
      continue()
    endif()
    if(NOT options)
      set(options "")
    endif()
    get_filename_component(dir "${path}" DIRECTORY)
    # Files of one folder with the same switches of their own share units, which take the switches.
    string(MD5 key "${dir}|${options}|${no_pch}")
    if(NOT key IN_LIST folders)
      list(APPEND folders ${key})
      set(dir_${key} "${dir}")
      set(options_${key} "${options}")
      set(no_pch_${key} "${no_pch}")
      set(files_${key})
    endif()
    list(APPEND files_${key} "${path}")
  endforeach()
  foreach(key IN LISTS folders)
    # Each file joins the first unit of its folder with room and no name in common, else a new one.
    set(units 0)
    foreach(f IN LISTS files_${key})
      orv_unity_names(names "${f}")
      set(placed -1)
      if(units GREATER 0)
        math(EXPR last "${units} - 1")
        foreach(u RANGE ${last})
          list(LENGTH unit_${u}_files count)
          if(count LESS ORV_UNITY_BATCH)
            set(clash FALSE)
            foreach(n IN LISTS names)
              if(n IN_LIST unit_${u}_names)
                set(clash TRUE)
                break()
              endif()
            endforeach()
            if(NOT clash)
              set(placed ${u})
              break()
            endif()
          endif()
        endforeach()
      endif()
      if(placed EQUAL -1)
        set(placed ${units})
        set(unit_${placed}_files)
        set(unit_${placed}_names)
        math(EXPR units "${units} + 1")
      endif()
      list(APPEND unit_${placed}_files "${f}")
      list(APPEND unit_${placed}_names ${names})
    endforeach()
    file(RELATIVE_PATH rel "${target_dir}" "${dir_${key}}")
    if(rel STREQUAL "")
      set(rel ".")
    endif()
    math(EXPR last "${units} - 1")
    foreach(u RANGE ${last})
      list(LENGTH unit_${u}_files count)
      if(count LESS 2)
        list(APPEND kept ${unit_${u}_files})
        continue()
      endif()
      set(names)
      foreach(f IN LISTS unit_${u}_files)
        file(RELATIVE_PATH frel "${CMAKE_SOURCE_DIR}" "${f}")
        string(REGEX REPLACE "\\.cpp$" "" frel "${frel}")
        string(REGEX REPLACE "[^A-Za-z0-9_]" "_" frel "${frel}")
        list(APPEND names "orv_unity_${frel}")
      endforeach()
      if(options_${key})
        string(MD5 tag "${options_${key}}")
        string(SUBSTRING "${tag}" 0 6 tag)
        set(unit "${bin}/${rel}/${target}_unit${u}_${tag}.cpp")
      else()
        set(unit "${bin}/${rel}/${target}_unit${u}.cpp")
      endif()
      list(JOIN unit_${u}_files "|" joined_files)
      list(JOIN names "|" joined_names)
      add_custom_command(OUTPUT "${unit}"
        COMMAND ${CMAKE_COMMAND} "-DOUT=${unit}" "-DFILES=${joined_files}" "-DNAMES=${joined_names}"
                -P "${ORV_UNITY_UNITS_SCRIPT}"
        DEPENDS ${unit_${u}_files} "${ORV_UNITY_UNITS_SCRIPT}" VERBATIM)
      if(options_${key})
        set_source_files_properties("${unit}" PROPERTIES COMPILE_OPTIONS "${options_${key}}")
      endif()
      if(no_pch_${key})
        set_source_files_properties("${unit}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
      list(APPEND kept "${unit}")
    endforeach()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# orv_benchmarks(<dir> LIBS <libs>... [MAIN <target>]): one Google Benchmark program per
# <unit>_bench.cpp; MAIN names a library holding the programs' main in place of the library's own.
function(orv_benchmarks dir)
  if(NOT ORV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(T "" "MAIN" "LIBS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN benchmark::benchmark_main)
  endif()
  file(GLOB benches CONFIGURE_DEPENDS "${dir}/*_bench.cpp")
  foreach(src IN LISTS benches)
    get_filename_component(name "${src}" NAME_WE)
    add_executable(${name} "${src}")
    orv_precompile(${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} ${T_MAIN} benchmark::benchmark)
    orv_bench_test(${name})
  endforeach()
endfunction()

# orv_bench_test(<target> [ENVIRONMENT_MODIFICATION <ops>]): the CTest test <target> that runs the
# benchmark program once, one iteration of each benchmark, so that the checks inside it run: a
# benchmark that stops with SkipWithError, or a filter that matches none, fails the test. The
# program's property ORV_BENCH_CI_ARGS (set after this call too) gives further switches, such as a
# --benchmark_filter that keeps to the smallest sizes where one iteration of the others is costly.
# Like a test program, the benchmark writes in a temporary folder of its own process
# (common/testing/process_temp.cpp). orv_check_bench_tests sees that every *_bench program has its
# test.
function(orv_bench_test target)
  cmake_parse_arguments(B "" "" "ENVIRONMENT_MODIFICATION" ${ARGN})
  target_link_libraries(${target} PRIVATE orvtestprocess)
  add_test(NAME ${target}
           COMMAND ${target} --benchmark_min_time=0 "$<TARGET_PROPERTY:${target},ORV_BENCH_CI_ARGS>"
           COMMAND_EXPAND_LISTS WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${target} PROPERTIES
    FAIL_REGULAR_EXPRESSION "ERROR OCCURRED;Failed to match any benchmarks"
    ENVIRONMENT "WXERRMSGDIR=${ORV_MESSAGE_DIR};ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT 600)
  if(B_ENVIRONMENT_MODIFICATION)
    set_tests_properties(${target} PROPERTIES ENVIRONMENT_MODIFICATION "${B_ENVIRONMENT_MODIFICATION}")
  endif()
endfunction()

# orv_check_bench_tests(): stops the configuration when a *_bench program of the tree has no CTest
# test of its own name (orv_bench_test), so that no benchmark's checks go unrun.
function(orv_check_bench_tests)
  set(dirs "${CMAKE_SOURCE_DIR}")
  set(missing)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(tests DIRECTORY "${dir}" PROPERTY TESTS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(t MATCHES "_bench$" AND type STREQUAL "EXECUTABLE" AND NOT t IN_LIST tests)
        list(APPEND missing ${t})
      endif()
    endforeach()
  endwhile()
  if(missing)
    message(FATAL_ERROR "benchmark programs without a test of their name (orv_bench_test): ${missing}")
  endif()
endfunction()

# orv_unprivileged_test(<unit> <Suite.Test>): the CTest test <unit>.unprivileged that runs one
# GoogleTest case of <unit>_test.cpp as an ordinary user (cmake/run_unprivileged.sh), for a test of
# what permissions refuse, which the superuser would skip. It passes only when the case ran and
# passed: a skip fails it.
function(orv_unprivileged_test unit case)
  orv_test_program(program ${unit})
  add_test(NAME ${unit}.unprivileged
           COMMAND bash "${CMAKE_SOURCE_DIR}/cmake/run_unprivileged.sh" $<TARGET_FILE:${program}>
                   --orv_test_file=${unit} --gtest_filter=${case}
           WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${unit}.unprivileged PROPERTIES PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
    ENVIRONMENT "WXERRMSGDIR=${ORV_MESSAGE_DIR};ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
endfunction()

# orv_area(<target> <STATIC|SHARED|OBJECT> [LIBS ...] [TEST_LIBS ...] [EXCLUDE_DIRS ...] [ALONE ...]):
# one library from the area folder and every folder below it, with the unit tests (one program,
# <target>_tests, but the ALONE ones; see orv_unit_tests) and benchmarks that sit beside the code.
function(orv_area target kind)
  cmake_parse_arguments(A "" "" "LIBS;TEST_LIBS;EXCLUDE_DIRS;ALONE" ${ARGN})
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
  orv_precompile(${target})
  orv_unity_code(${target})
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${A_LIBS})
  orv_unit_tests(${target}_tests DIRS ${dirs} LIBS ${target} ${A_TEST_LIBS} ALONE ${A_ALONE})
  foreach(d IN LISTS dirs)
    orv_benchmarks("${d}" LIBS ${target})
  endforeach()
endfunction()

# orv_discover_tests(<target> [GENERATED_RUNS] [TEST_FILTER expr]): one CTest test per GoogleTest
# case of a tool's test program, named <target>.<Suite>.<Test>, so that ctest spreads them; each
# case must keep its files apart (common/testing/scratch_dir.h).
# GENERATED_RUNS marks a program that runs the tools hundreds of times on input it makes (random
# circuits, mutations, refusals): under the sanitizers those runs skip the leak scan at their exit,
# which costs more than the run itself. Every tool's paths are still scanned for leaks where the
# examples, the pages' commands and the golden files run them, and every test program of the
# libraries keeps its own scan.
# orv_generated_runs(<test>...): the same for CTest tests that are scripts.
function(orv_generated_runs)
  if(ORV_SANITIZE)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:detect_leaks=0")
  endif()
endfunction()
include(GoogleTest)
function(orv_discover_tests target)
  cmake_parse_arguments(D "GENERATED_RUNS" "" "" ${ARGN})
  set(more)
  if(D_GENERATED_RUNS AND ORV_SANITIZE)
    set(more ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:detect_leaks=0")
  endif()
  gtest_discover_tests(${target} TEST_PREFIX ${target}. WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
                       DISCOVERY_MODE PRE_TEST ${D_UNPARSED_ARGUMENTS}
                       PROPERTIES TIMEOUT 600 ENVIRONMENT "WXERRMSGDIR=${ORV_MESSAGE_DIR}" ${more})
endfunction()

# orv_script_cases(<name> <script> [DEFS <var=value>...] [ENV <var=value>...]): one CTest test per
# case of a tool's test script, named <name>.<case>, so that ctest spreads them. A case begins at a
# line "# case: <case>" and runs after the lines above the script's first case (its shared set-up);
# a WORK folder given in DEFS becomes WORK/<case>. The script still runs whole with cmake -P.
function(orv_script_cases name script)
  cmake_parse_arguments(S "" "" "DEFS;ENV" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${script}")
  file(STRINGS "${script}" markers REGEX "^# case: [A-Za-z0-9_]+$")
  set(defs)
  foreach(d IN LISTS S_DEFS)
    list(APPEND defs "-D${d}")
  endforeach()
  foreach(m IN LISTS markers)
    string(SUBSTRING "${m}" 8 -1 case)
    add_test(NAME ${name}.${case}
             COMMAND ${CMAKE_COMMAND} ${defs} -DSCRIPT=${script} -DCASE=${case}
                     -P ${CMAKE_SOURCE_DIR}/cmake/run_script_case.cmake)
    set_tests_properties(${name}.${case} PROPERTIES ENVIRONMENT "${S_ENV}" TIMEOUT 600)
  endforeach()
endfunction()

# orv_write_whole(<target>): writes the target's file again in one piece after linking. The linker
# writes its output in small pieces, and the kernel then keeps the fresh file's cached pages one by
# one; every start maps them so, page by page (on this development machine 0.13-0.17 ms of each
# small qjeng run, mostly in the kernel). Copied in one piece (cp copies inside the kernel) the
# file is cached in large blocks, as a file read back from the disk is.
find_program(ORV_CP_PROGRAM cp)
mark_as_advanced(ORV_CP_PROGRAM)
function(orv_write_whole target)
  if(NOT ORV_CP_PROGRAM OR NOT CMAKE_HOST_UNIX)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${ORV_CP_PROGRAM}" "$<TARGET_FILE:${target}>" "$<TARGET_FILE:${target}>.whole"
    COMMAND "${CMAKE_COMMAND}" -E rename "$<TARGET_FILE:${target}>.whole" "$<TARGET_FILE:${target}>"
    VERBATIM)
endfunction()

# orv_planted_reference(<plant> <symbol-var> <room-var>): the symbol and room that the planted
# source's line "// Planted: <symbol> of <room>" names, the symbol escaped for a regular expression.
function(orv_planted_reference plant symbol_var room_var)
  file(STRINGS "${plant}" planted REGEX "^// Planted: ")
  if(NOT planted MATCHES "^// Planted: (.+) of ([^ ]+)$")
    message(FATAL_ERROR "${plant} names no \"// Planted: <symbol> of <room>\"")
  endif()
  set(${room_var} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  string(REGEX REPLACE "([][()*+.?^$|\\{}])" "\\\\\\1" symbol "${CMAKE_MATCH_1}")
  set(${symbol_var} "${symbol}" PARENT_SCOPE)
endfunction()
