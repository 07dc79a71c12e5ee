# Runs exprdump on expressions with known reductions and on texts the language refuses.
include(${CMAKE_CURRENT_LIST_DIR}/../tool_test.cmake)

# case: reductions
# A function of a network response plus a number, reduced in post-order.
run(0 "DB(S21)+5")
expect_line("p 130 S")
expect_line("p 203 DB ( )")
expect_line("p 20 5")
expect_line("p 5 +")
expect_line("p 3")
run(0 --response "Vgs(Q1)<H2-H1>")
expect_line("p 93 -")
expect_line("p 288 Vgs(Q1)")

# case: refusals
# The end of the text where a term belongs, and a character outside the language.
run(1 "S21 +")
expect_message("Error: The expression ends after character 5 before it is complete: an operand or a closing parenthesis is missing")
run(1 "S21 )")
expect_message("Error: Syntax error in the expression at position 5: )")
run(1 "S21 @")
expect_message("Error: The expression holds text the language does not know: @")

# case: grammar
# The production table of the grammar document.
run(0 --grammar)
expect_line("131 primary -> 'S' ports opts")
expect_line("17 imag -> (no written form)")

# case: values
# An expression of numbers evaluated: the decibel rule of a number, the angle of a negative real,
# a point without a value (the undefined value and its warning), a large finite value shown as
# it is, and a real-only function refusing complex data (an error, no value).
run(0 --value "DB(2*(0.5+j0.5))")
expect_line("value 3.01029996")
run(0 --value "ANG(-3)")
expect_line("value 180")
foreach(text "(-2)^0.5" "1/(1-1)" "SQRT(-4)" "IM(ASIN(5))" "EXP(800)")
  run(0 --value "${text}")
  expect_line("value 4e+36")
  expect_message("Warning: ${text}: no value at point 1 (1 of the 1 points): ")
endforeach()
run(0 --value "ATAN(j1)")
expect_line("value 4e+36 4e+36")
run(0 --value "TANH(400+j1)")
expect_line("value 1 0")
run(0 --value "-(SINH(200)^3)")
expect_line("value -4.71627538e+259")
expect_message("Warning: -(SINH(200)^3): the value at point 1 is -4.71628e+259 ")
run(1 --value "INT(j1)")
expect_message("Int on complex undefined    ")
if(NOT out STREQUAL "")
  message(FATAL_ERROR "a refused value printed:\n${out}")
endif()

# case: one_port
# A response read at one port takes its port alone as an index; two digits stay a pair.
run(0 "RL2<H1>")
expect_line("p 95 2")
expect_line("p 172 RL")
run(0 "A21<H1>")
expect_line("p 96 21")
expect_line("p 97")
