# Runs hbbench on its benches and checks the lines it prints and its exit codes.
function(run expect_rc)
  execute_process(COMMAND ${HBBENCH} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "hbbench ${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_line line)
  string(FIND "\n${out}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing line '${line}' in:\n${out}")
  endif()
endfunction()

run(0 list)
expect_line("tee")
expect_line("isource")
expect_line("capsource")
expect_line("layout3")

# case: newton_system
# The Newton system of two one-state devices and a two-state device over 6 lines: 2 x 6 x 4
# spectral entries and 4 DC entries; one tone with sums up to 2H = 12 on the grid; dense while the
# unknowns go device by device, banded by line with reach 2 (m = 3 x 8 - 1).
run(0 layout layout3)
expect_line("sizes 48 4 52")
expect_line("grid 12")
expect_line("sum 6: 7 8 9 10 11 12")
expect_line("diff 2: -1 0 1 2 3 4")
expect_line("layout dense 2704")
run(0 layout layout3 2)
expect_line("layout banded 23 2656 2257 2449 2641")
run(2 layout layout3 0)
run(2 layout layout3 x)

# case: current_source_port
# The current-source port swept at DC: Y0 = [[1/150, -1/3], [1/3, 100/3]].
run(0 lincalc isource)
expect_line("dc")
expect_line("0.00666666667 -0.333333333")
expect_line("0.333333333 33.3333333")
expect_line("line 1 1e+09")
expect_line("line 2 2e+09")

# case: coupled_source
# The capacitively coupled source: a warning for external port 2, the result stands.
run(0 lincalc capsource)
string(FIND "${err}" "Warning: Source port 2 " at)
if(at EQUAL -1)
  message(FATAL_ERROR "no warning for the capacitive source port:\n${out}${err}")
endif()

# case: manufactured
# The manufactured diode circuits: the error vanishes at the exact state and not at the start.
foreach(bench diode1t diode2t)
  run(0 residual ${bench})
  string(REGEX MATCH "state exact\nEDC [^\n]*\nEHB ([^\n]*)\n" m "${out}")
  set(exact "${CMAKE_MATCH_1}")
  string(REGEX MATCH "state start\nEDC [^\n]*\nEHB ([^\n]*)\n" m "${out}")
  set(start "${CMAKE_MATCH_1}")
  if(exact STREQUAL "" OR NOT exact LESS "1e-12" OR start STREQUAL "" OR start LESS "1e-6")
    message(FATAL_ERROR "residual ${bench}: EHB ${exact} at the exact state, ${start} at the start:\n${out}")
  endif()
endforeach()
run(2 residual tee)

# case: plugin_and_element
# The diode as a plug-in model device and as a user-defined device element gives diode1t's errors.
run(0 residual diode1t)
set(builtin "${out}")
foreach(bench diode1t_plugin diode1t_dev)
  run(0 residual ${bench})
  string(REGEX MATCH "state start\n[^\n]*\nEHB ([^\n]*)\n" m "${out}")
  set(start "${CMAKE_MATCH_1}")
  string(REGEX MATCH "state start\n[^\n]*\nEHB ([^\n]*)\n" m "${builtin}")
  if(start STREQUAL "" OR NOT start STREQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR "residual ${bench}: start EHB ${start}, diode1t ${CMAKE_MATCH_1}:\n${out}")
  endif()
endforeach()
run(0 jacobian diode1t_plugin)
string(REGEX MATCH "largest difference ([^\n]*)\n" m "${out}")
if(CMAKE_MATCH_1 STREQUAL "" OR NOT CMAKE_MATCH_1 LESS "1e-6")
  message(FATAL_ERROR "jacobian diode1t_plugin: largest difference '${CMAKE_MATCH_1}':\n${out}")
endif()

# case: analytic_columns
# The analytic Jacobian columns of one-, two- and three-state devices agree with central
# differences of the residual, element by element; with q = 1e-10 the three-state device, which no
# linear path joins to the others, is coupled to neither.
run(0 jacobian mixed3 1e-10)
expect_line("order 54 48 6")
expect_line("coupled 1: 2")
expect_line("coupled 3:")
expect_line("compared 2916")
foreach(bench diode2t mixed3)
  run(0 jacobian ${bench})
  string(REGEX MATCH "largest difference ([^\n]*)\n" m "${out}")
  if(CMAKE_MATCH_1 STREQUAL "" OR NOT CMAKE_MATCH_1 LESS "1e-6")
    message(FATAL_ERROR "jacobian ${bench}: largest difference '${CMAKE_MATCH_1}':\n${out}")
  endif()
endforeach()

# case: driver_jacobian
# The gradient driver's analytic Jacobian agrees with its finite-difference one; on the oscillator
# bench the frequency column agrees with the central difference of the residual in the frequency.
foreach(bench diode2t osc_tank)
  run(0 jacobian ${bench})
  string(REGEX MATCH "max rel diff ([^\n]*)\n" m "${out}")
  if(CMAKE_MATCH_1 STREQUAL "" OR NOT CMAKE_MATCH_1 LESS "1e-5")
    message(FATAL_ERROR "jacobian ${bench}: max rel diff '${CMAKE_MATCH_1}':\n${out}")
  endif()
endforeach()
string(REGEX MATCH "freq column ([^\n]*)\n" m "${out}")
if(CMAKE_MATCH_1 STREQUAL "" OR NOT CMAKE_MATCH_1 LESS "1e-6")
  message(FATAL_ERROR "jacobian osc_tank: freq column '${CMAKE_MATCH_1}':\n${out}")
endif()
run(2 jacobian tee)
run(2 jacobian mixed3 -1)
run(2 jacobian mixed3 x)

# Bad usage.
run(0 --help)
string(FIND "${out}" "usage: hbbench" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no usage text for --help:\n${out}")
endif()
run(2 lincalc nosuch)
run(2 --nosuch)
run(2)

# case: minimisers
# The quasi-Newton minimiser hands Rosenbrock's residuals and a circle-hyperbola system to the
# Newton iteration, at once or after some quasi-Newton iterations; both reach the known roots
# (1, 1) and (sqrt(2 + sqrt 3), 1 / sqrt(2 + sqrt 3)) with reason 11 (converged).
foreach(itqmin 0 30)
  run(0 minimise rosenbrock ${itqmin})
  expect_line("x 1 1.000000000")
  expect_line("x 2 1.000000000")
  expect_line("reason 11")
endforeach()
run(0 minimise circle 3)
expect_line("x 1 1.931851653")
expect_line("x 2 0.517638090")
expect_line("reason 11")
run(2 minimise nothing)
run(2 minimise circle -1)
# The Newton-Krylov stages (GMRES with the exact Jacobian products) reach the same roots.
foreach(system rosenbrock circle)
  run(0 krylov ${system} 3)
  expect_line("reason 11")
endforeach()
expect_line("x 1 1.931851653")
expect_line("x 2 0.517638090")
run(2 krylov nothing)

# case: linearised
# The diode held at 0.6 V: Yd = (Is/Vt) e^(V0/Vt) + j w C at 100 MHz, and the circuit port sees
# 50 ohms in series with it, 1 / (R + 1 / Yd).
run(0 linearised diode_bias)
expect_line("frequency 100000000")
expect_line("device 1 1 1 1.059565e-02 6.283185e-04")
expect_line("port 1 1 6.931757e-03 2.683721e-04")
run(0 linearised lin2port)
expect_line("frequency 100000000")
run(2 linearised nosuch)
# case: oscillator_search
# The oscillator search on a G-L-C tank at 1 GHz with a cubic negative conductance (g1 0.8 S, g3
# 0.8 A/V^3, G 0.2 S): van der Pol's f0 and amplitude sqrt(4 (g1 - G) / (3 g3)) = 1; with the diode
# pair the same frequency.
run(0 osc tank)
expect_line("f 1e+09")
expect_line("amplitude 1")
expect_line("status 0")
run(0 osc tank_diodes)
expect_line("f 1e+09")
expect_line("status 0")
run(2 osc tee)
# case: point_solve
# One analysis point of a synthetic bench solved by the point solve, with a plain Newton iteration
# or the engine's minimiser, lands on the reference state: the closed forms of diode1t and diode2t,
# the Runge-Kutta steady state of diode_drive.
function(expect_difference_below exponent)
  string(REGEX MATCH "largest relative difference [0-9.]+e-([0-9]+)" found "${out}")
  if(NOT found OR CMAKE_MATCH_1 LESS ${exponent})
    message(FATAL_ERROR "difference not below 1e-${exponent} in:\n${out}")
  endif()
endfunction()
foreach(bench diode1t diode2t diode_drive)
  run(0 solve ${bench})
  expect_difference_below(9)
  run(0 solve ${bench} engine)
  expect_difference_below(8)
endforeach()
run(2 solve mixed3)
run(2 solve nosuch)
run(2 solve diode1t newton)
