# Runs devdump on the probes and on refused families and checks the lines it prints and its exit
# codes.
set(TOOL ${DEVDUMP})
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)

function(expect_no_line line)
  string(FIND "\n${out}" "\n${line}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "unexpected line '${line}' in:\n${out}")
  endif()
endfunction()

# The W lines but the named ones print 0 + 0j; count W lines in all.
function(expect_other_w_zero count)
  string(REGEX MATCHALL "W [^\n]*" lines "${out}")
  list(LENGTH lines n)
  if(NOT n EQUAL count)
    message(FATAL_ERROR "${n} W lines, expected ${count}:\n${out}")
  endif()
  foreach(l IN LISTS lines)
    list(FIND ARGN "${l}" named)
    if(named EQUAL -1 AND NOT l MATCHES " 0.000000000e\\+00 0.000000000e\\+00$")
      message(FATAL_ERROR "W line not zero: ${l}")
    endif()
  endforeach()
endfunction()

# case: probes
# The current probe: its auxiliary value zero, d R1/d V1 = 1e-18 and d I1/d V1 = 1 at line 0 of the
# one-port spectra 34, 35, 36, 40 over grid lines -4..4.
run(0 --family 19 wave 1e9 2 16 0:0)
expect_line("W 34 0 1.000000000e-18 0.000000000e+00")
expect_line("W 36 0 1.000000000e+00 0.000000000e+00")
expect_line("V 1 0 0.000000000e+00 0.000000000e+00")
expect_line("V 1 2 0.000000000e+00 0.000000000e+00")
expect_other_w_zero(36 "W 34 0 1.000000000e-18 0.000000000e+00" "W 36 0 1.000000000e+00 0.000000000e+00")

# The voltage probe draws no current whatever its state.
run(0 --family 18 wave 1e9 1 8 0.5:1:-2)
expect_line("I 1 0 0.000000000e+00 0.000000000e+00")
expect_line("I 1 1 0.000000000e+00 0.000000000e+00")
expect_other_w_zero(20 "W 34 0 1.000000000e+00 0.000000000e+00")

# case: refused_families
# Families without an evaluator, and a family-5 record with word 111 = -1, are refused.
run(1 --family 11 wave 1e9 1 16 0:0,0:0,0:0)
expect_message("Error: This element model or variant is not available in this engine ")
expect_no_line("W ")
run(1 --family 5 --word 111=-1 wave 1e9 1 16 0,0)
expect_message("Error: This element model or variant is not available in this engine ")
# A user family evaluates nothing and says nothing.
run(0 --family 26 wave 1e9 1 16 0)
if(NOT out STREQUAL "")
  message(FATAL_ERROR "output for a user family:\n${out}")
endif()

# case: op_print
# The operating-point print: the marker of the oscillator probe, none without a spectral line.
run(0 --op --family 24 wave 1e9 1 16 0)
expect_line(" %%%LinSS 1")
run(0 --op --family 24 wave 1e9 0 1 0)
expect_no_line(" %%%LinSS")

# case: element_checks
# Devices from the element type table: the check's refusals and what it leaves.
run(1 vprb 1 r=0)
expect_message("Error: R must be greater than zero")
expect_line("status -1")
set(out "${err}")
expect_no_line("Error: PROBE")
run(1 ld 1)
expect_message("Error: Laser Diode is not available")
expect_line("status -1")
expect_no_line("slot ")
run(0 vprb 1)
expect_line("status 0")
expect_line("family 18")
expect_line("slot 80 1000000")
expect_line("noisekind 0")
if(NOT out MATCHES "\nlabel 1 [^\n]*V\n")
  message(FATAL_ERROR "no label ending in V:\n${out}")
endif()
run(0 iprb 1 r=2 check)
expect_line("slot 80 2")
run(0 diod 1 rs=2)
expect_line("status 0")
expect_line("slot 1 38.696")
run(1 diod 1 vb=0 e=0)
expect_message("Error: VB must be negative")
expect_message("Error: E must be greater than zero")
run(1 diod 1 vb=-5 e=1)
expect_message("Error: The value of parameter E lies outside its allowed range (limit 1)")

# case: diode_dc_iv
# The diodes' DC point with its matrix, and their characteristics (voltage, then current).
run(0 diod 3 is=1e-14 n=1 tj=298 tnom=298 dc 0.6)
expect_line("first 1 1.404424068e-04")
expect_line("second 1 6.000000000e-01")
expect_line("jac 1 1 5.469173332e-03")
run(0 diod 1 js=1e-12 tj=298 tnom=298 dc 0.7)
expect_line("first 1 1.062620198e-01")
expect_line("second 1 6.561188176e-01")
run(0 --opt 3080=5 diod 2 is=1e-14 imax=0.01 tj=298 tnom=298 iv)
expect_line("points 5 axes 1 counts 5")
expect_line("0.000000000e+00,0.000000000e+00")
expect_line("7.095344895e-01,1.000000000e-02")
run(0 diod 2 iv)
expect_line("points -1 axes 0 counts")
run(0 --opt 3080=3 diod 1 js=1e-12 vb=-5 imax=0.01 iv)
expect_line("points 3 axes 1 counts 3")
# The characteristic of a circuit file's diode, the option given here winning over the file's.
run(0 --opt 3080=5 --ckt ${EXAMPLES}/hb/diode_rect.ckt iv)
expect_line("points 5 axes 1 counts 5")
expect_line("7.095344895e-01,1.000000000e-02")
run(0 --ckt ${EXAMPLES}/diodes.ckt --device 1 check)
expect_line("family 1")
run(0 --ckt ${EXAMPLES}/diodes.ckt --device 3 iv)
expect_line("points 30 axes 1 counts 30")
run(2 diod 2 dc 0.6,0.1)
run(2 diod 2 dc x)
run(2 diod 2 iv 3)
# case: circuit_devices
# The element form evaluates too: the voltage probe draws no current.
run(0 vprb 1 wave 1e9 1 8 0.5:1:-2)
expect_line("I 1 0 0.000000000e+00 0.000000000e+00")
# A device of a circuit file: the probe at the divider's middle node.
run(0 --ckt ${EXAMPLES}/probe.ckt)
expect_line("status 0")
if(NOT out MATCHES "\nlabel 1 [^\n]*vmid[^\n]*V\n" AND NOT out MATCHES "\nlabel 1 [^\n]*V\n")
  message(FATAL_ERROR "no probe label:\n${out}")
endif()
run(2 --ckt ${EXAMPLES}/probe.ckt --device 2)
run(1 --ckt ${EXAMPLES}/no_such_file.ckt)
run(2 nosuch 1)
run(2 vprb 0)
run(2 vprb 1 q=1)
run(2 vprb 1 r=x)
run(2 vprb 1 check extra)
run(2 vprb 1 --word 3=1)
run(2 --temp 0 vprb 1)
run(2 --opt 1=1 vprb 1)
run(2 --ckt ${EXAMPLES}/probe.ckt --temp 300 check)
run(2 --op vprb 1)
# case: bipolar
# The bipolar transistor: one polarity keyword only; the Gummel-Poon currents at vbe 0.7 V, vce 2 V
# (the element's values taken as the circuit file writes them), and its DC operating point.
run(1 bip 1 npn pnp)
expect_message("Error: A transistor may carry only one of the keywords npn, pnp and lpnp")
run(0 bip 1 is=1e-16 bf=100 vaf=50 ikf=0.01 ise=1e-14 ne=1.5 tj=298 tnom=298 wave 1e9 0 1 0.7,2)
expect_line("I 1 0 -1.470565368e-06 0.000000000e+00")
expect_line("I 2 0 -7.029589011e-05 0.000000000e+00")
expect_line("W 19 0 1.000000000e+00 0.000000000e+00")
run(0 bip 1 npn is=1e-16 bf=100 vaf=50 ikf=0.01 ise=1e-14 ne=1.5 tj=298 tnom=298 dc 0.7,2)
expect_line("first 1 1.470565368e-06")
expect_line("first 2 2.000000000e+00")
expect_line("second 1 7.000000000e-01")
expect_line("second 2 7.029589011e-05")

# case: fet_statz_jfet
# The Statz FET at DC with a source resistance: the drain current and its transconductance in the
# matrix of the external voltages; the p-channel JFET's drain current.
run(0 fet 8 beta=0.01 vt0=-2 b=0.3 alfa=2 lamb=0.05 rs=1 tj=298 tnom=298 dc -0.5,1)
expect_line("second 2 1.568965517e-02")
expect_line("jac 2 1 1.767340468e-02")
run(0 jfet 2 pjf vt0=-2 beta=1e-4 lamb=0.02 tj=298 tnom=298 dc 0.5,-1)
expect_line("second 2 -2.040000000e-04")
# A TOM device with a TOM-2 value is refused.
run(1 fet 9 nd=0 check)
expect_message("Error: TOM2 Model is not available")

# case: usage
# Bad usage.
run(2)
run(2 --family 19)
run(2 wave 1e9 2 16 0)
run(2 --family 27 wave 1e9 2 16 0)
run(2 --family 0 wave 1e9 2 16 0)
run(2 --family x wave 1e9 2 16 0)
run(2 --family 19 --word 0=1 wave 1e9 2 16 0)
run(2 --family 19 --word 151=1 wave 1e9 2 16 0)
run(2 --family 19 --word 3=one wave 1e9 2 16 0)
run(2 --family 19 wave 1e9 32 128 0)
run(2 --family 19 wave 1e9 -1 16 0)
run(2 --family 19 wave 1e9 2 3 0)
run(2 --family 19 wave -1 2 16 0)
run(2 --family 19 wave 1e9 2 16 0:1:1:1:1:1:1)
run(2 --family 19 wave 1e9 2 16 0,0,0,0)
run(2 --family 19 wave 1e9 2 16)
run(2 --family 19 --nosuch wave 1e9 2 16 0)
run(2 --family 19 iv 1e9 2 16 0)
run(0 --help)

# case: mosfet
# The MOSFET: its DC operating point at (2, 1, 0), the check's refusals, and the PMOS mirror.
run(0 fet 14 lvl=1 vt0=0.7 kp=2e-5 lamb=0.02 gama=0.4 phi=0.6 tj=298 tnom=298 dc 2,1,0)
expect_line("second 2 1.632000001e-05")
expect_line("second 3 -1.000000000e-14")
expect_line("jac 2 2 1.000000000e+00")
run(0 fet 15 vt0=0.7 kp=2e-5 lamb=0.02 gama=0.4 phi=0.6 tj=298 tnom=298 dc -2,-1,0)
expect_line("second 2 -1.632000001e-05")
expect_line("second 3 1.000000000e-14")
run(1 fet 14 lvl=2 fc=1 l=1e-6 ld=1e-6 check)
expect_message("Error: FC exceeds its upper bound 1")
expect_line("status -1")
# Levels 2 and 3: the Grove-Frohman current and the short-channel current with its depletion width.
run(0 fet 14 lvl=2 vt0=0.7 kp=2e-5 gama=0.4 phi=0.6 lamb=0.02 tox=1e-7 l=1e-5 w=1e-4 tj=298 tnom=298 dc 2,1,0)
expect_line("second 2 1.416487240e-04")
run(0 fet 14 lvl=3 vt0=0.7 kp=2e-5 gama=0.4 phi=0.6 kapa=0.2 tox=1e-7 nsub=1e15 l=1e-5 w=1e-4 tj=298 tnom=298 dc 2,3,0)
expect_line("second 2 1.607951437e-04")
run(0 fet 14 t=1e-12 check)
expect_line("delay 1 1e-12 1")

# case: fet_power_law
# The power-law GaAs FET: the closed form of its drain current through rs, the check's reset.
run(0 fet 1 idss=0.1 vp0=-2 sl=0.15 rs=1 tj=298 tnom=298 dc -0.5,1)
expect_line("second 2 5.091458927e-02")
expect_line("jac 2 1 6.788611902e-02")
run(0 fet 1 ib0=-1e-9 vbc=0 check)
expect_message("Warning: Device parameter values outside their range were replaced by usable ones")
expect_line("status 0")
run(1 fet 1 dlvl=4 check)
expect_line("status -1")

# case: parasitic_chain
# The parasitic network of a diode (series 1 nH, 0.5 pF inside) at 1 GHz: its chain matrix and
# the admittance of the network alone; a JFET without resistances has none; the MOSFET has no
# chain form.
run(0 --family 1 --word 51=1e-9 --word 52=0.5e-12 prst 1e9)
expect_line("A 1 1 9.802607912e-01 0.000000000e+00")
expect_line("B 1 1 0.000000000e+00 6.283185307e+00")
expect_line("C 1 1 0.000000000e+00 3.141592654e-03")
expect_line("D 1 1 1.000000000e+00 0.000000000e+00")
expect_line("Yc 1 1 0.000000000e+00 -1.591549431e-01")
run(0 --family 17 --word 35=1 prst 1e9)
expect_line("B 2 2 0.000000000e+00 0.000000000e+00")
expect_line("Yc none")
run(1 --family 9 prst 1e9)
expect_message("Error: The device's model family has no parasitic two-port network")
run(2 --family 1 prst -1)

# case: parasitic_stamped
# The same diode network as the linear solve stamps it equals its chain form's admittance; the
# MOSFET, which has no chain form, is stamped all the same (its floor at DC: 100 ohms at the gate).
run(0 --family 1 --word 51=1e-9 --word 52=0.5e-12 prst 1e9)
foreach(e "1 1 0.000000000e+00 -1.591549431e-01" "1 2 0.000000000e+00 1.591549431e-01"
          "2 2 0.000000000e+00 -1.560133504e-01")
  expect_line("Ys ${e}")
  expect_line("Yc ${e}")
endforeach()
run(1 --family 9 --word 63=1 --word 68=2 prst 0)
expect_line("Ys 1 4 -1.000000000e-02 0.000000000e+00")

# case: fet_cubic_quadratic
# The cubic MESFET's characteristic: the gate grid down to where the current falls to a hundredth
# of a0, the current at 5 V (a0 + a1 vg) tanh(7.5).
run(0 --opt 3080=2 fet 6 a0=0.1 a1=0.05 vgmx=0 vdmx=5 nplt=5 tj=298 tnom=298 iv)
expect_line("points 10 axes 2 counts 5 2")
expect_line("-2.000000000e+00,5.000000000e+00,0.000000000e+00,0.000000000e+00")
expect_line("-1.500000000e+00,5.000000000e+00,0.000000000e+00,2.499998470e-02")
expect_line("-1.000000000e+00,5.000000000e+00,0.000000000e+00,4.999996941e-02")
expect_line("-5.000000000e-01,5.000000000e+00,0.000000000e+00,7.499995411e-02")
expect_line("0.000000000e+00,5.000000000e+00,0.000000000e+00,9.999993882e-02")
# The quadratic form's closed-form current at DC; a cubic list's unused value refused alone.
run(0 fet 7 beta=0.1 vt0=-2 alfa=1.5 e=2 tj=298 tnom=298 dc -0.5,1)
expect_line("second 2 2.036583571e-01")
run(1 fet 6 fcgs=0 check)
expect_message("Error: The cubic FET model does not use the values FCGS to RBGD; leave them at -999")
expect_no_line("Error: FET")

# case: optical
# The PIN photodetector at 0.6 V: its junction current -IS (e^(qV/kT) - 1), stored out of the
# device, and its conductance (q/kT)(IS + F) at line 0 of d I1 / d V1.
run(0 --family 8 --word 1=1 --word 2=1e6 --word 6=1e-12 --word 7=0.8 --word 8=0.5 --word 9=1e-14
    --word 10=300 wave 1e9 3 32 0.6:0)
expect_line("I 1 0 -1.201844485e-04 0.000000000e+00")
expect_line("W 36 0 4.649076670e-03 0.000000000e+00")
expect_line("W 34 0 1.000000000e+00 0.000000000e+00")
# The laser diode with no photons (V2 < 0): the second current is -P17 F, stored as +P17 F.
run(0 --family 6 --word 17=0.5 --word 19=300 --word 20=1e-12 wave 1e9 1 8 1:0,-1:0)
expect_line("I 2 0 1.255577617e-04 0.000000000e+00")
