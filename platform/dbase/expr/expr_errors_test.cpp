// expr_errors_test.cpp - what compile refuses, with kind, position and message.
#include <gtest/gtest.h>

#include <string>

#include "expr.h"
#include "expr_test_support.h"

namespace dbase::expr {
namespace {

// Compiles expressions that must be refused and checks the error that comes back. One
// parameterized test takes every table, compiles each text against the shared test layout and
// compares kind, position and message together. The tables are grouped by what is wrong: grammar,
// names, arguments, operand types, the purpose of the result, and size limits. Positions count
// from 1, so an expected value can be verified by counting characters in the text.
struct ErrorCase {
  std::string text;
  ErrorKind kind;
  std::size_t position;
  const char* message;  // a part of the message
  Purpose purpose = Purpose::Any;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. A failure then shows the expression instead of the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.text;
}

class CompileError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CompileError, ReportsKindPositionAndMessage) {
  const ErrorCase& c = GetParam();
  const auto fields = testing::layout();
  CompileOptions options;
  options.purpose = c.purpose;
  const CompileResult r = compile(c.text, fields, options);
  // Stops here if the text compiled, because the error is meaningful only without an expression.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error.kind, c.kind) << r.error.message;
  EXPECT_EQ(r.error.position, c.position) << r.error.message;
  EXPECT_NE(r.error.message.find(c.message), std::string::npos) << r.error.message;
  EXPECT_NE(r.error.message.find("at position " + std::to_string(c.position)), std::string::npos) << r.error.message;
}

using K = ErrorKind;

// Text that ends too early is reported one past its last character: three blanks give 4, "NAME +"
// gives 7. An unclosed string or date is reported where it opens. In "NAME == 'x'" the '=' at 6 is
// already a whole operator, so the one at 7 stands where a value is due.
INSTANTIATE_TEST_SUITE_P(Syntax, CompileError,
                         ::testing::Values(ErrorCase{"", K::Syntax, 1, "empty expression"},
                                           ErrorCase{"   ", K::Syntax, 4, "empty expression"},
                                           ErrorCase{"NAME +", K::Syntax, 7,
                                                     "expected a value but the expression ends"},
                                           ErrorCase{"(NAME", K::Syntax, 6, "expected ')'"},
                                           ErrorCase{"NAME)", K::Syntax, 5, "expected end of expression, found ')'"},
                                           ErrorCase{"NAME FIRST", K::Syntax, 6, "found 'FIRST'"},
                                           ErrorCase{"SUBSTR(NAME,1,", K::Syntax, 15, "expected a value"},
                                           ErrorCase{"UPPER(NAME", K::Syntax, 11, "expected ',' or ')'"},
                                           ErrorCase{"'abc", K::Syntax, 1, "unterminated string"},
                                           ErrorCase{"[abc", K::Syntax, 1, "unterminated string"},
                                           ErrorCase{"{01/02/03", K::Syntax, 1, "unterminated date"},
                                           ErrorCase{"{13/45/99}", K::Syntax, 1, "invalid date"},
                                           ErrorCase{"NAME @ 1", K::Syntax, 6, "unexpected character '@'"},
                                           ErrorCase{"NAME == 'x'", K::Syntax, 7, "expected a value"},
                                           ErrorCase{"ACTIVE .XOR. ACTIVE", K::Syntax, 8, "unknown operator"},
                                           ErrorCase{"ACTIVE .AND", K::Syntax, 8, "unknown operator"}));

// The parenthesis after a name makes it a function, so DELETED alone is looked up as a field.
// Messages give names in upper case however they were typed. In "NAME+soundex(FOO)" the function
// at 6 is reported, not the unknown field inside it.
INSTANTIATE_TEST_SUITE_P(
    Names, CompileError,
    ::testing::Values(ErrorCase{"FOO", K::UnknownField, 1, "unknown field FOO"},
                      ErrorCase{"UPPER(foo)", K::UnknownField, 7, "unknown field FOO"},
                      ErrorCase{"DELETED", K::UnknownField, 1, "unknown field DELETED"},
                      ErrorCase{"SOUNDEX(NAME)", K::UnknownFunction, 1, "unknown function SOUNDEX()"},
                      ErrorCase{"NAME+soundex(FOO)", K::UnknownFunction, 6, "unknown function SOUNDEX()"},
                      ErrorCase{"NOTES", K::MemoField, 1, "memo field NOTES"},
                      ErrorCase{"'x' $ NOTES", K::MemoField, 7, "memo field NOTES"}));

// A wrong argument count is reported at the function name, a wrong type or constant at the
// argument itself: "SUBSTR(NAME)" gives 1, "SUBSTR(NAME,'1')" gives 13. When the IIF branches
// differ, the position is that of the last one.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CompileError,
    ::testing::Values(
        ErrorCase{"UPPER(QTY)", K::WrongArguments, 7, "argument 1 of UPPER must be Character, not Numeric"},
        ErrorCase{"SUBSTR(NAME,'1')", K::WrongArguments, 13, "argument 2 of SUBSTR must be Numeric"},
        ErrorCase{"SUBSTR(NAME)", K::WrongArguments, 1, "SUBSTR takes 2 to 3 arguments, not 1"},
        ErrorCase{"UPPER(NAME,FIRST)", K::WrongArguments, 1, "UPPER takes 1 argument, not 2"},
        ErrorCase{"DELETED(1)", K::WrongArguments, 1, "DELETED takes 0 arguments, not 1"},
        ErrorCase{"DTOS(NAME)", K::WrongArguments, 6, "must be Date, not Character"},
        ErrorCase{"STR(QTY,0)", K::WrongArguments, 9, "STR length must be 1 to 255"},
        ErrorCase{"STR(QTY,256)", K::WrongArguments, 9, "STR length must be 1 to 255"},
        ErrorCase{"IIF(QTY,1,2)", K::WrongArguments, 5, "argument 1 of IIF must be Logical"},
        ErrorCase{"IIF(ACTIVE,NAME,QTY)", K::WrongArguments, 17, "same type, not Character and Numeric"}));

// The position is that of the operator, not of an operand. Operand order counts: a number may be
// subtracted from a date, but "QTY-BORN" is refused. Logical values can be tested for equality but
// not ordered.
INSTANTIATE_TEST_SUITE_P(
    Types, CompileError,
    ::testing::Values(ErrorCase{"NAME+QTY", K::TypeMismatch, 5, "operator '+' cannot combine Character and Numeric"},
                      ErrorCase{"QTY-BORN", K::TypeMismatch, 4, "operator '-' cannot combine Numeric and Date"},
                      ErrorCase{"BORN+BORN", K::TypeMismatch, 5, "cannot combine Date and Date"},
                      ErrorCase{"NAME*2", K::TypeMismatch, 5, "operator '*'"},
                      ErrorCase{"QTY=NAME", K::TypeMismatch, 4, "operator '='"},
                      ErrorCase{"QTY$QTY", K::TypeMismatch, 4, "operator '$'"},
                      ErrorCase{"ACTIVE<.T.", K::TypeMismatch, 7, "cannot combine Logical and Logical"},
                      ErrorCase{"-NAME", K::TypeMismatch, 1, "needs a Numeric operand, not Character"},
                      ErrorCase{".NOT. NAME", K::TypeMismatch, 1, ".NOT. needs a Logical operand"},
                      ErrorCase{"NAME .AND. ACTIVE", K::TypeMismatch, 6,
                                ".AND. needs Logical operands, not Character and Logical"},
                      ErrorCase{"ACTIVE .OR. 1", K::TypeMismatch, 8, ".OR. needs Logical operands"}));

// These texts are valid in themselves and fail on the finished result, hence position 1. NAME is
// 10 bytes wide, so 11 copies make 110, and a SUBSTR from 11 leaves 0.
INSTANTIATE_TEST_SUITE_P(
    Purposes, CompileError,
    ::testing::Values(ErrorCase{"ACTIVE", K::ResultType, 1, "a key cannot be Logical", Purpose::Key},
                      ErrorCase{"QTY > 1", K::ResultType, 1, "a key cannot be Logical", Purpose::Key},
                      ErrorCase{"REPLICATE(NAME,11)", K::KeyLength, 1, "key length 110 is outside 1 to 100",
                                Purpose::Key},
                      ErrorCase{"SUBSTR(NAME,11)", K::KeyLength, 1, "key length 0", Purpose::Key},
                      ErrorCase{"NAME", K::ResultType, 1, "a filter must be Logical, not Character", Purpose::Filter}));

// With 100 nested parentheses or signs, 64 levels pass and the 65th is refused at its own
// position. Result length is limited too: 2 * 40000 is too long for one call, while 60000 and 6000
// each fit and only their sum fails, at the '+'.
INSTANTIATE_TEST_SUITE_P(
    Limits, CompileError,
    ::testing::Values(ErrorCase{std::string(100, '(') + "1" + std::string(100, ')'), K::TooComplex, 65,
                                "nested too deeply"},
                      ErrorCase{std::string(100, '-') + "1", K::TooComplex, 65, "nested too deeply"},
                      ErrorCase{"REPLICATE('xy',40000)", K::TooComplex, 1, "longer than 65535"},
                      ErrorCase{"SPACE(60000)+SPACE(6000)", K::TooComplex, 13, "longer than 65535"}));

}  // namespace
}  // namespace dbase::expr
