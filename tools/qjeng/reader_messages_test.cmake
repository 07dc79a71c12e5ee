# The mistakes a user makes in a circuit file, fed to the reader through qjeng: each is named on
# standard error as "FILE:LINE: Error: text" with the line of the mistake, the echo of the line and
# its caret carry the same front, the caret stands under the field at fault, and the text says what
# to do (a unit of another quantity with the units the value takes, a SPICE scale letter or
# dot-line with what to write, a range, the nearest known word, an undefined DATA item, a port
# count). A misspelt word is
# named with the nearest known one; a block without "end", a name never defined and what a run
# finds missing in the FREQ block are named where they stand. Then an expression cut short, and a
# warning said once per run. Each "# case:" section is a test of its own (reader_messages_test.CASE).
#   cmake -DQJENG=<qjeng> -DWORK=<dir> -P reader_messages_test.cmake
cmake_policy(SET CMP0007 NEW) # keep the empty elements of the split lists
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures "")

# mistake(NAME LINE FIELD MESSAGE TEXT [ARGS...]): writes NAME.ckt with TEXT ("|" between lines)
# and runs `qjeng ARGS` with FILE standing for NAME.ckt (`qjeng linear NAME.ckt` without ARGS),
# which must fail. The first message is "NAME.ckt:LINE: Error: MESSAGE" (a regular expression;
# with WARNING_ONLY set, "Warning:" and any exit status); with a FIELD the next two lines echo the
# line and put "^" under the first character of FIELD.
function(mistake name line field message text)
  string(REPLACE "|" "\n" body "${text}")
  file(WRITE "${WORK}/${name}.ckt" "${body}\n")
  set(command linear ${name}.ckt)
  if(ARGN)
    set(command ${ARGN})
    list(TRANSFORM command REPLACE "^FILE$" "${name}.ckt")
  endif()
  execute_process(COMMAND "${QJENG}" ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY "${WORK}")
  # One list element per line: a ";" of the text stands as "|" (one character, so columns hold).
  string(REPLACE ";" "|" lines "${err}")
  string(REPLACE "\n" ";" lines "${lines}")
  list(LENGTH lines n)
  set(severity Error)
  if(DEFINED WARNING_ONLY)
    set(severity Warning) # a warning: the run goes on
  endif()
  set(front "${name}.ckt:${line}: ${severity}: ")
  if((rc EQUAL 0 AND severity STREQUAL "Error") OR n LESS 1)
    set(failures "${failures}\n${name}: exit ${rc}, expected a failure with a message:\n${out}${err}" PARENT_SCOPE)
    return()
  endif()
  list(GET lines 0 first)
  string(FIND "${first}" "${front}" at)
  string(LENGTH "${front}" frontLength)
  string(SUBSTRING "${first}" ${frontLength} -1 said)
  string(REPLACE "|" ";" said "${said}")
  if(NOT at EQUAL 0 OR NOT said MATCHES "^${message}$")
    set(failures "${failures}\n${name}: expected '${front}${message}', got:\n${err}" PARENT_SCOPE)
    return()
  endif()
  if(field STREQUAL "")
    return()
  endif()
  list(GET lines 1 echo)
  list(GET lines 2 caret)
  string(FIND "${echo}" "${front}" echoAt)
  string(FIND "${caret}" "${front}" caretAt)
  string(FIND "${echo}" "${field}" fieldColumn)
  string(FIND "${caret}" "^" caretColumn)
  if(NOT echoAt EQUAL 0 OR NOT caretAt EQUAL 0 OR NOT caretColumn EQUAL fieldColumn)
    set(failures "${failures}\n${name}: the echo and caret must carry '${front}' and the caret stand under '${field}':\n${err}" PARENT_SCOPE)
  endif()
endfunction()


# The circuits the cases share: a FREQ block, a harmonic-balance stage, the run of a device line,
# and a subcircuit with the top circuit that uses it.
set(freq "freq|  1ghz|end")
set(stage "* ANATYPE: 10|blk|  res 1 2 r=50|  diod 2 0 name=d1 is=1e-14|  res 2 3 r=10|  res 3 4 r=10|  t3: 3por 1 3 4|end|freq|  harm 3|  1ghz|end")
set(run "end|freq|  harm 3|  100mhz|end|nexc|  v1 <h1> 0.1|end")
set(sub "blk|  res 1 2 r=5|  sec: 2por 1 2|end|blk")
set(top "  res 1 2 r=10|  top: 2por 1 2|end|freq|  harm 2|  1ghz|end|nexc|  p1 <h1> 0 dbm|end")

# Each case ends by failing with what went wrong.
macro(report_failures)
  if(NOT failures STREQUAL "")
    message(FATAL_ERROR "reader messages:${failures}")
  endif()
endmacro()

# case: words
mistake(element_typo 2 "resx" "resx is neither an element keyword nor the name of a circuit; did you mean res\\?"
        "blk|  resx 1 2 r=50|  lp: 2por 1 2|end|${freq}")
mistake(parameter_typo 2 "rr=50" "rr is not a parameter of res; did you mean r\\?"
        "blk|  res 1 2 rr=50|  lp: 2por 1 2|end|${freq}")
mistake(parameter_unknown 2 "width=3" "width is not a parameter of res"
        "blk|  res 1 2 r=50 width=3|  lp: 2por 1 2|end|${freq}")
mistake(unit_apart 3 "PF" "The unit PF stands apart from its number; write the unit right after the number \\(3pf, not 3 pf\\)"
        "blk|  res 1 2 r=50|  cap 2 0 c=3.1831 PF|  lp: 2por 1 2|end|${freq}")
mistake(block_typo 5 "freqq" "freqq stands outside any block and is no block keyword, circuit or value; did you mean freq\\?"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freqq|  1ghz|end")
# A block without its "end": the next block's keyword names the open block and its line.
mistake(end_missing_in_block 4 "freq" "The blk block of line 1 has no \"end\" line before this block keyword"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|${freq}")
mistake(end_missing_in_out 10 "ctrl" "The out block of line 8 has no \"end\" line before this block keyword"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|out|  pri lp s|ctrl|  hbtol 1e-6|end")
# The file ends inside a block: the message stands at the block's keyword line.
mistake(end_missing_at_eof 8 "out" "The block has no \"end\" line"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|out|  pri lp s")
mistake(required_parameter 3 "diod" "The required parameter name of diod is missing"
        "* ANATYPE: 10|blk|  diod 2 0 is=1e-14|  res 1 2 r=50|  d: 1por 1|end|${freq}|nexc|  v1 <h1> 1.0|end"
        nonlinear FILE 5)
# Names checked after the whole file is read stand at the line that used them.
mistake(model_undefined 3 "m1" "Model m1 is named but not defined"
        "* ANATYPE: 10|blk|  diod 1 0 name=d1 mod=m1|  res 1 2 r=50|  d: 1por 2|end|${freq}|nexc|  v1 <h1> 1.0|end"
        nonlinear FILE 5)
mistake(circuit_uses_itself 3 "lp 2 3" "Circuit lp uses itself as a subcircuit, directly or through the circuits it uses"
        "blk|  res 1 2 r=50|  lp 2 3|  lp: 2por 1 3|end|${freq}")
mistake(equation_refused 1 "y:" "The equation on line 1 cannot be evaluated: 1 / 0 has no finite single-precision value"
        "y: (1/0)|blk|  res 1 2 r=y|  lp: 2por 1 2|end|${freq}")
# A bare name where an element takes an item of the DATA block by its name, which no item has: not
# defined, with the nearest item's name where one is near.
mistake(item_undefined_near 2 "alx" "alx is not defined in this file: kez takes a bare name as the name of an item of the DATA block; did you mean alu\\?"
        "blk|  kez 1 2 w=0.6mm p=5mm alx|  lp: 2por 1 2|end|${freq}|data|  alu ms h 0.635mm er 9.8|end")
mistake(item_undefined 2 "zzz" "zzz is not defined in this file: two takes a bare name as the name of an item of the DATA block; define zzz there, or write one of the element's parameters with its value"
        "blk|  two 1 2 zzz|  lp: 2por 1 2|end|${freq}")
# A line of SPICE, outside any block or in a circuit block: named as SPICE with what a circuit
# file writes in its place.
mistake(spice_end 8 ".end" "\\.end is SPICE, which a circuit file does not take: a circuit file ends without such a line: leave it out"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|.end")
mistake(spice_param 1 ".param" "\\.param is SPICE, which a circuit file does not take: a named value stands at the top of the file as NAME: VALUE \\(r0: 50\\), .*"
        ".param r0=50|blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}")
mistake(spice_options 1 ".OPTIONS" "\\.OPTIONS is SPICE, which a circuit file does not take: control options stand in the CTRL block, .*"
        ".OPTIONS temp=27|blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}")
mistake(spice_in_block 2 ".model" "\\.model is SPICE, which a circuit file does not take: model cards stand in the DATA block .*"
        "blk|  .model d1 d (is=1e-14)|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}")
# SPICE's scale letters are no suffixes here: the message says what to write.
mistake(spice_kilo 2 "430K" "430K is not a number: K is not a unit suffix \\(SPICE's scale letters are not taken here\\); write 430koh"
        "blk|  res 1 2 r=430K|  lp: 2por 1 2|end|${freq}")
mistake(spice_pico 3 "1.5p" "1.5p is not a number: p is not a unit suffix \\(SPICE's scale letters are not taken here\\); write 1.5pf"
        "blk|  res 1 2 r=50|  cap 2 0 c=1.5p|  lp: 2por 1 2|end|${freq}")
mistake(freq_scale_letter 6 "2g" "2g is not a number: g is not a unit suffix \\(SPICE's scale letters are not taken here\\); write 2ghz"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  2g|end")
# A unit of another quantity is refused at its field with the units the value takes.
mistake(unit_other_quantity 3 "1.5mm" "mm is a unit of length, but c of cap takes capacitance: write it in f, mf, uf, nf, pf or ff, or with no suffix in farads"
        "blk|  res 1 2 r=50|  cap 2 0 c=1.5mm|  lp: 2por 1 2|end|${freq}")
mistake(unit_on_plain_number 2 "2mm" "mm is a unit of length, but q of ind is a plain number: write it without a unit suffix"
        "blk|  ind 1 2 l=1nh q=2mm|  lp: 2por 1 2|end|${freq}")
mistake(freq_other_quantity 6 "1nh" "nh is a unit of inductance, but a FREQ frequency takes frequency: write it in hz, khz, mhz or ghz, or with no suffix in hertz"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  1nh|end")
mistake(freq_step_other_quantity 6 "1ms" "ms is a unit of time, but the step of STEP takes frequency: .*"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  step 1ghz 2ghz 1ms|end")
mistake(card_other_quantity 13 "1mm" "mm is a unit of length, but cj0 of card dm takes capacitance: .*"
        "blk|  diod 1 0 name=d1 mod=dm|  st: 1por 1|end|freq|  harm 3|  100mhz|end|nexc|  v1 <h1> 0.1|end|data|  .model dm d (is=1e-14 cj0=1mm)|end"
        nonlinear FILE 5)
# A SPICE scale letter on a model card's value.
mistake(card_scale_letter 13 "1E-16K" "1E-16K is not a number: K is not a unit suffix \\(SPICE's scale letters are not taken here\\); write 1e-13"
        "blk|  bip 1 2 0 name=q1 mod=qn|  st: 1por 1|end|freq|  harm 3|  100mhz|end|nexc|  v1 <h1> 0.1|end|data|  .model qn npn (is=1E-16K bf=100)|end"
        nonlinear FILE 5)
mistake(card_pico 13 "1P" "1P is not a number: P is not a unit suffix \\(SPICE's scale letters are not taken here\\); write 1pf"
        "blk|  bip 1 2 0 name=q1 mod=qn|  st: 1por 1|end|freq|  harm 3|  100mhz|end|nexc|  v1 <h1> 0.1|end|data|  .model qn npn (is=1e-16 cje=1P)|end"
        nonlinear FILE 5)
# Each refusal of a block line says what is wrong with it.
mistake(out_unknown_word 9 "sxx" "sxx is neither a circuit of this file with ports nor a response: .*"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|out|  pri lp sxx|end")
mistake(ctrl_not_a_number 9 "abc" "A number is missing here"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|ctrl|  hbtol abc|end")
mistake(ctrl_end_with_fields 10 "now" "Nothing may follow \"end\" on its line"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|ctrl|  hbtol 1e-6|end now")
mistake(ctrl_unknown_option 9 "nosuch" "nosuch: no parameter or option of this name is known here.*"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|ctrl|  nosuch 1|end")

# After a name that was never defined, the count of errors says "errors" of any number.
execute_process(COMMAND "${QJENG}" nonlinear model_undefined.ckt 5 OUTPUT_VARIABLE out ERROR_VARIABLE err
                WORKING_DIRECTORY "${WORK}")
if(err MATCHES "never used")
  set(failures "${failures}\nmodel_undefined: a used model is called never used:\n${err}")
endif()
if(NOT err MATCHES "\nError: Errors found in the circuit file: 1\n")
  set(failures "${failures}\nmodel_undefined: no count of the errors, or not as expected:\n${err}")
endif()
report_failures()

# case: blocks
mistake(nexc_zero_step 14 "0" "A swept source needs a step that is not 0"
        "${stage}|nexc|  v1 <h1> step 2 5 0|end" nonlinear FILE 5)
mistake(nexc_exponential_sweep 14 "3" "An exponential sweep needs a start and a stop of one sign, neither of them 0, and a point count above 0"
        "${stage}|nexc|  v1 <h1> estp -1 1 3|end" nonlinear FILE 5)
mistake(nout_two_port_output 17 "nf2<h1>" "This output takes two port numbers of one digit each before its harmonic lists, as in nf21<h1,h1>"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|nout|  nf2<h1> db|end" nonlinear FILE 5)
mistake(nvar_unknown_device 17 "dx" "No nonlinear device of the circuit has this name"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|nvar|  dx 1 0.5|end" nonlinear FILE 5)
# The other mistakes of each block, one line each.
mistake(stray_line 5 "hello" "This line stands outside any block and does not begin with the name of a circuit or value"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|hello world|${freq}")
mistake(node_too_large 2 "99999999" "The node number 99999999 lies outside 0 to 16777216"
        "blk|  res 1 99999999 r=50|  lp: 2por 1 2|end|${freq}")
mistake(keyword_twice 2 "r=60" "A keyword is given twice"
        "blk|  res 1 2 r=50 r=60|  lp: 2por 1 2|end|${freq}")
mistake(element_not_built 2 "imp" "Two-Terminal Impedance is not available"
        "blk|  imp 1 2 x|  lp: 2por 1 2|end|${freq}")
mistake(negative_tone 6 "-1ghz" "A frequency must not be negative: only a deviation from tone 1 \\(after FDEV\\) may be"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  -1ghz|end")
# The stop of a sweep below its start is said at the stop.
mistake(step_stop_below_start 6 "1ghz" "The STEP stop frequency must lie above the start frequency"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  step 3ghz 1ghz 0.1ghz|end")
# The DATA reader rearranges the item's line; the echo is the line as the file holds it. A file
# that is not there is named with the path looked at and the system's reason.
mistake(data_file_missing 9 "nosuch.s2p" "The data file nosuch.s2p cannot be read: No such file or directory \\(looked for /.*/nosuch.s2p\\)"
        "blk|  two 1 2 amp|  lp: 2por 1 2|end|${freq}|data|  amp: file=nosuch.s2p|end")
mistake(substrate_er_range 9 "0.5" "er 0.5 lies outside what a substrate takes: er must lie from 1 to 200"
        "blk|  kez 1 2 w=0.6mm p=5mm alu|  line: 2por 1 2|end|${freq}|data|  alu ms h 0.635mm er 0.5|end")
# A misspelt word is named with the nearest it may mean, once: the block's end adds nothing.
mistake(nexc_unit_near 14 "dmb" "The word dmb is not expected here; did you mean dbm\\?"
        "${stage}|nexc|  p1 <h1> 10 dmb|end" nonlinear FILE 5)
mistake(out_circuit_near 9 "lx" "The word lx is not expected here; did you mean lp\\?"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|out|  pri lx s|end")
mistake(out_response_near 9 "sx" "The word sx is not expected here; did you mean s\\?"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|out|  pri lp sx|end")
mistake(out_word_unknown 9 "qqq" "qqq is neither a circuit of this file with ports nor a response: an output line names a circuit \\(lp\\) and a response such as s, sdb, y or z"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|out|  pri lp qqq|end")
# A response beyond a circuit's ports is said at the circuit's port line, with its port count.
mistake(trace_port_beyond 3 "lp" "Circuit lp has 2 ports, as its port line says: the response asks for port 3 \\(use ports 1 to 2\\)"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}" trace FILE freq S31)
# A file without a FREQ block is told so at its last line, where the block may go.
mistake(no_freq_block 4 "end" "The file has no FREQ block, so there is nothing to analyse: .*"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end")
mistake(data_line_shape 10 "1ghz" "This data line does not have the shape the item takes: a wrong count of values, or a field that is no number"
        "blk|  two 1 2 dd|  lp: 2por 1 2|end|${freq}|data|  dd: s|  1ghz 0 0 1 0 1 0|end")
mistake(nexc_port_outside 14 "9" "Port 9 lies outside the circuit, which has 3 ports: use a port from 1 to 3"
        "${stage}|nexc|  p9 <h1> 10 dbm|end" nonlinear FILE 5)
mistake(nout_termination_outside 17 "r9" "Port 9 lies outside the circuit, which has 3 ports: use a port from 1 to 3"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|nout|  r9 50|end" nonlinear FILE 5)
mistake(nopt_not_a_number 17 "abc" "A number is missing here"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|nopt|  po2<h1> abc|end" nonlinear FILE 5)


# A refused output line is the block's only error: its end adds no second one.
execute_process(COMMAND "${QJENG}" linear out_circuit_near.ckt OUTPUT_VARIABLE out ERROR_VARIABLE err
                WORKING_DIRECTORY "${WORK}")
# A message's own line has a word right after "Error: "; its echo and caret lines are indented.
string(REGEX MATCHALL "Error: [^ \n]" said "${err}")
list(LENGTH said n)
if(NOT n EQUAL 1)
  set(failures "${failures}\nout_circuit_near: one error expected, got:\n${err}")
endif()
report_failures()

# case: devices
# What a device name does: a value of the element's linear model, which the harmonic-balance device
# does not read, is said at its field with the device's parameter of that meaning; a SPICE name the
# element spells otherwise is refused with the element's; a device check's refusal and a source
# level stand at the field that gave the value, on the element line or on the model card.
set(WARNING_ONLY 1)
mistake(bip_re_unread 2 "re=1.5" "re does nothing for a harmonic-balance bip \\(a value of its linear model\\); write re1 for the device"
        "blk|  bip 1 2 0 name=q1 npn is=1e-16 re=1.5|  st: 1por 1|${run}" nonlinear FILE 5)
mistake(bip_rc_unread 2 "rc=4" "rc does nothing for a harmonic-balance bip \\(a value of its linear model\\); write rc2 for the device"
        "blk|  bip 1 2 0 name=q1 npn is=1e-16 rc=4|  st: 1por 1|${run}" nonlinear FILE 5)
mistake(js_diode_rs_unread 2 "rs=12" "rs does nothing for a harmonic-balance diod \\(a value of its linear model\\); write r0 for the device"
        "blk|  diod 1 0 name=d1 js=1e-12 rs=12|  st: 1por 1|${run}" nonlinear FILE 5)
mistake(spice_diode_cj_unread 2 "cj=100pf" "cj does nothing for a harmonic-balance diod \\(a value of its linear model\\); write cj0 for the device"
        "blk|  diod 1 0 name=d1 is=1e-14 cj=100pf|  st: 1por 1|${run}" nonlinear FILE 5)
mistake(statz_cgs_unread 2 "cgs=1pf" "cgs does nothing for a harmonic-balance fet \\(a value of its linear model\\); write cgs0 for the device"
        "blk|  fet 1 2 0 name=f1 vt0=-2 beta=0.01 b=0.3 alfa=2 lamb=0.05 cgs=1pf|  st: 1por 1|${run}" nonlinear FILE 5)
mistake(mosfet_other_level 2 "eta=0.02" "eta does nothing for a level-1 MOSFET; it is a parameter of level 3"
        "blk|  fet 1 2 0 0 name=m1 nmos vt0=0.7 kp=2e-5 eta=0.02|  st: 1por 1|${run}" nonlinear FILE 5)
mistake(mosfet_card_other_level 13 "kappa=0.3" "kappa does nothing for a level-2 MOSFET; it is a parameter of level 3"
        "blk|  fet 1 2 0 0 name=m1 mod=mm|  st: 1por 1|${run}|data|  .model mm nmos (level=2 vto=0.7 kappa=0.3)|end" nonlinear FILE 5)
mistake(card_unread 13 "ce=1pf" "ce does nothing for a harmonic-balance bip \\(a value of its linear model\\); leave it out"
        "blk|  bip 1 2 0 name=q1 mod=qn|  st: 1por 1|${run}|data|  .model qn npn (is=1e-16 ce=1pf)|end" nonlinear FILE 5)
unset(WARNING_ONLY)
mistake(spice_diode_cjo 2 "cjo=1pf" "cjo is not a parameter of diod; did you mean cj0\\?"
        "blk|  diod 1 0 name=d1 is=1e-14 cjo=1pf|  st: 1por 1|${run}" nonlinear FILE 5)
mistake(card_no_counterpart 13 "isr=1e-12" "isr of a d card has no counterpart in this engine's models; leave it out"
        "blk|  diod 1 0 name=d1 mod=dm|  st: 1por 1|${run}|data|  .model dm d (is=1e-14 isr=1e-12)|end" nonlinear FILE 5)
mistake(card_p_channel_mesfet 13 "pmf" "pmf: there is no p-channel GaAs FET model here; nmf is the Statz FET \\(n-channel\\)"
        "blk|  fet 1 2 0 name=f1 mod=zm|  st: 1por 1|${run}|data|  .model zm pmf (vto=-2)|end" nonlinear FILE 5)
mistake(name_twice 3 "D1" "The name D1 is already used in this circuit, on line 2"
        "blk|  diod 1 0 name=d1 is=1e-14|  diod 1 0 name=D1 is=2e-14|  st: 1por 1|${run}" nonlinear FILE 5)
# An element and a subcircuit instance share the names of their circuit, either written first.
mistake(instance_after_device 7 "x1" "The name x1 is already used in this circuit, on line 6"
        "${sub}|  diod 2 0 name=x1 is=1e-14|  x1: sec 2 3|${top}" nonlinear FILE 5)
mistake(device_after_instance 7 "x1" "The name x1 is already used in this circuit, on line 6"
        "${sub}|  x1: sec 2 3|  diod 2 0 name=x1 is=1e-14|${top}" nonlinear FILE 5)
mistake(device_check 2 "is=-1e-14" "IS must not be negative"
        "blk|  diod 1 0 name=d1 is=-1e-14|  st: 1por 1|${run}" nonlinear FILE 5)
mistake(device_check_card 13 "is=-1e-14" "IS must not be negative"
        "blk|  diod 1 0 name=d1 mod=dm|  st: 1por 1|${run}|data|  .model dm d (is=-1e-14)|end" nonlinear FILE 5)
mistake(source_level_negative 10 "-20" "The source level at port 1 is negative"
        "blk|  diod 1 0 name=d1 is=1e-14|  st: 1por 1|end|freq|  harm 3|  100mhz|end|nexc|  p1 <h1> -20|end" nonlinear FILE 5)

# Temperatures that read like Celsius, and device values that are SPICE habits, are warned of at
# their field: on the element line, the line that defines the value, or the model card.
set(WARNING_ONLY 1)
mistake(tambient_celsius 1 "27" "tambient: 27 is 27 K, below 200 K: temperatures here are in kelvin \\(for 27 degrees Celsius write tambient: 300.15 or tambient: 27cel\\)"
        "tambient: 27|blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}")
mistake(temp_celsius 2 "27" "temp=27 is 27 K, below 200 K: temperatures here are in kelvin \\(for 27 degrees Celsius write temp=300.15 or temp=27cel\\)"
        "blk|  res 1 2 r=50 temp=27|  lp: 2por 1 2|end|${freq}")
mistake(card_tnom 13 "tnom=27" "TNOM is 27 K, below 200 K: .*"
        "blk|  diod 1 0 name=d1 mod=dm|  st: 1por 1|${run}|data|  .model dm d (is=1e-14 tnom=27)|end" nonlinear FILE 5)
mistake(card_pmos_vto 13 "vto=-0.7" "VT0 is -0.7 on a PMOS: .*"
        "blk|  fet 1 2 0 0 name=m1 mod=pm|  st: 1por 1|${run}|data|  .model pm pmos (vto=-0.7 kp=2e-5)|end" nonlinear FILE 5)
mistake(card_xtf 13 "xtf=2" ".*XTF.*"
        "blk|  bip 1 2 0 name=q1 mod=qn|  st: 1por 1|${run}|data|  .model qn npn (is=1e-16 xtf=2)|end" nonlinear FILE 5)
unset(WARNING_ONLY)

# A value the run finds wrong, and a name defined but never used, stand at the line that defines it.
mistake(ambient_negative 1 "tambient" "The ambient temperature -5 is below 0 K"
        "tambient: -5|blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}")
set(WARNING_ONLY 1)
mistake(data_item_unused 9 "mm" "mm is named but never used"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|data|  mm: file=x.s2p|end")
unset(WARNING_ONLY)

# An optimisation of a file without goals is told so at the file's last line, where they may go.
mistake(optimisation_without_nopt 15 "end" "Analysis kind 4 optimises the goals of an NOPT block, and the file has none: .*"
        "${stage}|nexc|  p1 <h1> 10 dbm|end" nonlinear FILE 4)

# A run's message about what the FREQ block lacks stands at that block.
mistake(noise_without_second_tone 9 "freq" "A noise analysis needs a second tone record"
        "${stage}|nexc|  p1 <h1> 10 dbm|end" nonlinear FILE 6)
report_failures()

# case: units
# The mistakes of a new user and of a SPICE habit, each at its field with what to write.
mistake(no_ranges 8 "opt" "An optimisation varies the values written as ranges, and the file has none: write each value to vary as \\?LOW START HIGH\\?.*"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|opt|  lp|  ms21 0.5|end" linopt FILE 0 5)
mistake(port_line_missing 3 "end" "The blk block of line 1 ends without its port line: write the circuit's name and ports as its last line before \"end\" \\(lp: 2por 1 2\\)"
        "blk|  res 1 2 r=50|end|${freq}")
mistake(port_line_not_last 5 "end" "The port line \\(line 3\\) must be the block's last line before \"end\": move the lines after it above it"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|  res 2 0 r=5|end|${freq}")
mistake(value_without_name 2 "50" "50 is one node too many: res takes at most 2 nodes here; a value is written with its parameter's name \\(r=50\\)"
        "blk|  res 1 2 50|  lp: 2por 1 2|end|${freq}")
mistake(named_value_scale_letter 1 "1k" "1k is not a number: k is not a unit suffix \\(SPICE's scale letters are not taken here\\); write 1000"
        "r0: 1k|blk|  res 1 2 r=r0|  lp: 2por 1 2|end|${freq}")
mistake(ambient_kelvin_letter 1 "300k" "300k is not a number: k is not a unit suffix \\(SPICE's scale letters are not taken here\\); write 300kel"
        "tambient: 300k|blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}")
mistake(suffix_plural 2 "1e3ohms" "1e3ohms is not a number: ohms is no unit suffix; write 1e3ohm"
        "blk|  res 1 2 r=1e3ohms|  lp: 2por 1 2|end|${freq}")
mistake(celsius_letter 2 "27c" "27c is not a number: c is no unit suffix; write 27cel"
        "blk|  res 1 2 r=50 temp=27c|  lp: 2por 1 2|end|${freq}")
mistake(value_undefined 2 "rx" "rx is neither a number nor a named value of this file: define it on a line of its own at the top of the file \\(rx: 50\\), or write the value here"
        "blk|  res 1 2 r=rx|  lp: 2por 1 2|end|${freq}")
mistake(source_scale_letter 14 "10MW" "10MW is not a number: MW is not a unit suffix \\(SPICE's scale letters are not taken here\\); write 0.01"
        "${stage}|nexc|  p1 <h1> 10MW|end" nonlinear FILE 5)
mistake(nout_output_near 17 "pp2" "pp2 is no output of this block; did you mean p[ao]\\?"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|nout|  pp2<h1> db|end" nonlinear FILE 5)
mistake(nout_output_port_beyond 17 "po4" "Port 4 lies outside the circuit, which has 3 ports: use a port from 1 to 3"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|nout|  po4<h1> db|end" nonlinear FILE 5)
mistake(step_without_unit 6 "5" "The step 5 is 5 Hz, below 1e-6 of the stop frequency \\(3e\\+09 Hz\\): a number without a unit suffix is in hertz; write the step with its unit \\(5ghz, say\\)"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|freq|  step 1ghz 3ghz 5|end")
mistake(microstrip_ratio 2 "kez" "Microstrip element: the width-to-height ratio w/h is outside 0.01 to 100, where the model holds; change w \\(or the substrate's h\\) to bring it inside"
        "blk|  kez 1 2 w=100mm p=5mm alu|  lp: 2por 1 2|end|${freq}|data|  alu ms h 0.635mm er 9.8|end")
mistake(two_mos 3 "fet" "This device brings the unknowns of the circuit's nonlinear devices to 6, above the 4 they may have together .*: use fewer devices in the circuit"
        "blk|  fet 1 2 0 0 name=m1 nmos vt0=0.7 kp=2e-5|  fet 1 2 0 0 name=m2 nmos vt0=0.7 kp=2e-5|  st: 1por 1|${run}" nonlinear FILE 5)
# Every block's numbers take the units of their quantity; a named value is refused where it is used.
mistake(nout_termination_unit 17 "75pf" "pf is a unit of capacitance, but a NOUT termination's resistance takes resistance: write it in oh, koh, moh, ohm, kohm or mohm, or with no suffix in ohms"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|nout|  r2 75pf|end" nonlinear FILE 5)
mistake(out_termination_unit 9 "25nh" "nh is a unit of inductance, but the resistance of an OUT termination takes resistance: .*"
        "blk|  res 1 2 r=50|  lp: 2por 1 2|end|${freq}|out|  pri lp z1 25nh s|end")
mistake(source_voltage_unit 14 "1MA" "MA is a unit of current, but a voltage source's value takes voltage: write it in kv, v, mv, uv or nv, or with no suffix in volts"
        "${stage}|nexc|  V1 <H1> 1MA|end" nonlinear FILE 5)
mistake(source_phase_unit 14 "90GHZ" "GHZ is a unit of frequency, but a source's phase takes angle: write it in deg, rad or pc, or with no suffix in degrees"
        "${stage}|nexc|  V1 <H1> 1 90GHZ|end" nonlinear FILE 5)
mistake(ctrl_temperature_unit 17 "300ghz" "ghz is a unit of frequency, but the CTRL option iftemp takes temperature: write it in kel, cel or fah, or with no suffix in kelvin"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|ctrl|  iftemp 300ghz|end" nonlinear FILE 5)
mistake(ctrl_current_unit 17 "1nh" "nh is a unit of inductance, but the CTRL option hbtol takes current: .*"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|ctrl|  hbtol 1nh|end" nonlinear FILE 5)
mistake(goal_value_unit 11 "0.5pf" "pf is a unit of capacitance, but a goal value is a plain number: write it without a unit suffix"
        "blk|  res 1 2 r=50|  cap 2 0 c=?1pf 1.5pf 3pf?|  lp: 2por 1 2|end|${freq}|opt|  lp|  ms21 0.5pf|end" linopt FILE 0 5)
mistake(named_value_unit 4 "c0" "c0 is defined on line 1 as 1.5mm, in a unit of length, but c of cap takes capacitance: write it in f, mf, uf, nf, pf or ff, or with no suffix in farads"
        "c0: 1.5mm|blk|  res 1 2 r=50|  cap 2 0 c=c0|  lp: 2por 1 2|end|${freq}")
mistake(named_range_unit 4 "c0" "c0 is defined on line 1 as 1mm, in a unit of length, but c of cap takes capacitance: .*"
        "c0: ?1mm 1.5mm 3mm?|blk|  res 1 2 r=50|  cap 2 0 c=c0|  lp: 2por 1 2|end|${freq}")
mistake(named_value_plain 3 "r0" "r0 is defined on line 1 as 50pf, in a unit of capacitance, but r of res takes resistance: .*"
        "r0: 50pf|blk|  res 1 2 r=r0|  lp: 2por 1 2|end|${freq}")
set(WARNING_ONLY 1)
mistake(ctrl_celsius 17 "27" "iftemp 27 is 27 K, below 200 K: temperatures here are in kelvin \\(for 27 degrees Celsius write iftemp 300.15 or iftemp 27cel\\)"
        "${stage}|nexc|  p1 <h1> 10 dbm|end|ctrl|  iftemp 27|end" nonlinear FILE 5)
unset(WARNING_ONLY)
report_failures()

# case: expressions
# A misspelt function of a response expression is named with the function meant.
file(WRITE "${WORK}/fn.ckt" "blk\n  res 1 2 r=50\n  lp: 2por 1 2\nend\nfreq\n  1ghz\nend\n")
execute_process(COMMAND "${QJENG}" trace fn.ckt freq "DBX(S21)" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 1 OR NOT err MATCHES "Error: DBX is no function of the expressions; did you mean DB\\?")
  set(failures "${failures}\ntrace DBX(S21): exit ${rc}, expected 1 and the function meant:\n${out}${err}")
endif()
# The traces of a completed run that fail give the command's one verdict, the one the exit status
# follows; so does an expression that ends before it is complete.
if(NOT out MATCHES "^result: 30\n$")
  set(failures "${failures}\ntrace DBX(S21): expected the one verdict result 30:\n${out}")
endif()
execute_process(COMMAND "${QJENG}" trace fn.ckt freq "DB(S21" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 1 OR NOT out STREQUAL "result: 30\n" OR NOT err MATCHES "Error: The expression ends after character 6")
  set(failures "${failures}\ntrace DB(S21: exit ${rc}, expected 1, result 30 alone and the error:\n${out}${err}")
endif()

# A tuning session: every refused definition in words with what to write, the display question
# after an analysis answered by its own line, and a command where its answer is due kept and run.
file(WRITE "${WORK}/tune.ckt" "* RC low-pass\nc0: 1.5pf\nblk\nres 1 2 r=50\ncap 2 0 c=c0\nfilt: 2por 1 2\nend\nfreq\n1ghz\nend\nout\npri filt s\nend\n")
file(WRITE "${WORK}/tune.in" "= 4 r 1e40\n= 4 r abc\n= 4 r nan\n= 30 r 5\n= 4 x 5\n= 4 r 3 1 1\n= 4 r 1 2 3 4\n= 4 r 1 2\n= 4 r 75pf\n= 4 r 75oh\n= 4 ana 0\nq\n= 4 r 80\n= 4 ana 0\n= 4 r 90\n")
execute_process(COMMAND "${QJENG}" tune tune.ckt INPUT_FILE "${WORK}/tune.in" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
string(REGEX MATCHALL "define [0-9]+" defines "${out}")
string(REPLACE ";" " " defines "${defines}")
if(NOT defines STREQUAL "define 4 define 4 define 4 define 10 define 10 define 8 define 7 define 1 define 4 define 0 define 0 define 0 define 0 define 0")
  set(failures "${failures}\ntune: the definitions answered otherwise:\n${defines}\n${err}")
endif()
foreach(said "Error: 1e40 is no number a tuning value can take: write a number of at most 3.4e38 in size"
             "Error: abc is no number a tuning value can take"
             "Error: nan is no number a tuning value can take"
             "Error: Line 30 holds no element or named value to tune \\(the circuit file has 13 lines\\)"
             "Error: x is no parameter of the element on line 4: name the keyword"
             "Error: The tuning sweep \"3 1 1\" does not reach its stop: write start, stop and step with the stop above the start"
             "Error: The fourth field of a tuning sweep must be % \\(the step in percent of the span from start to stop\\), not 4"
             "Error: The tuning value \"1 2\" has 2 fields: write one number, or start, stop and step"
             "Error: pf is a unit of capacitance, but r of res takes resistance: write it in oh, koh, moh, ohm, kohm or mohm, or with no suffix in ohms"
             "qjeng: \"= 4 r 90\" is a tuning command, not an answer to the question above")
  if(NOT err MATCHES "${said}")
    set(failures "${failures}\ntune: not said: ${said}\n${err}")
  endif()
endforeach()

# A response expression that ends before it is complete says where it ends.
file(WRITE "${WORK}/pad2.ckt" "blk\n  res 1 2 r=50\n  lp: 2por 1 2\nend\nfreq\n  1ghz\nend\n")
execute_process(COMMAND "${QJENG}" trace pad2.ckt freq "DB(S21" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 1 OR NOT err MATCHES "Error: The expression ends after character 6 before it is complete")
  set(failures "${failures}\ntrace DB(S21: exit ${rc}, expected 1 and where the expression ends:\n${out}${err}")
endif()

# A warning that a run would repeat word for word (a source port without a DC path to the devices,
# once per evaluation) is said once per run, its repeats counted.
file(WRITE "${WORK}/coupled.ckt" "* ANATYPE: 10\nblk\n  cap 1 2 c=10pf\n  diod 2 0 name=d1 is=1e-14\n  res 2 0 r=100\n  c: 1por 1\nend\nfreq\n  harm 3\n  1ghz\nend\nnexc\n  v1 <h1> 0.5\nend\n")
execute_process(COMMAND "${QJENG}" trace --nonlinear 5 coupled.ckt spectrum "V1" RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
string(REGEX MATCHALL "Warning: Source port 1 has no DC path" said "${err}")
list(LENGTH said times)
if(NOT rc EQUAL 0 OR NOT times EQUAL 1 OR NOT err MATCHES "Not shown: [0-9]+ more of the message 'Source port 1")
  set(failures "${failures}\ntrace --nonlinear: exit ${rc}, the DC-path warning ${times} times, expected once:\n${err}")
endif()

# Group delay without group-delay pairs says what the FREQ list lacks.
file(WRITE "${WORK}/pad.ckt" "blk\n  res 1 2 r=50\n  lp: 2por 1 2\nend\nfreq\n  1ghz\nend\n")
execute_process(COMMAND "${QJENG}" trace pad.ckt freq GD21 RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err WORKING_DIRECTORY "${WORK}")
if(NOT rc EQUAL 1 OR NOT err MATCHES "Error: GD21 needs group-delay pairs in the FREQ list")
  set(failures "${failures}\ntrace GD21: exit ${rc}, expected 1 and the group-delay pairs named:\n${out}${err}")
endif()

# A trace command line that lacks a part says which before the usage.
foreach(case "pad.ckt|a running variable \\(such as freq\\) and a response expression"
             "pad.ckt,freq|a response expression after the running variable freq"
             "|a circuit file, a running variable")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 words)
  list(GET parts 1 reason)
  string(REPLACE "," ";" words "${words}")
  execute_process(COMMAND "${QJENG}" trace ${words} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY "${WORK}")
  if(NOT rc EQUAL 2 OR NOT err MATCHES "^qjeng: trace needs ${reason}[^\n]*\nusage: ")
    set(failures "${failures}\ntrace ${words}: exit ${rc}, expected 2 with the reason before the usage:\n${err}")
  endif()
endforeach()
report_failures()
