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
