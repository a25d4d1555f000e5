// expr.h - dBASE key and filter expressions: compile once, evaluate per record.
//
// An expression is compiled against a table's record layout into a small
// program; evaluating it on a record allocates nothing. An Expression keeps
// scratch buffers, so one object must not be evaluated from two threads at
// once. The text of a returned value points into the record or into those
// buffers: it stays valid while the record bytes do, and only until the next
// evaluation of the same object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decimal.h"
#include "table/field_desc.h"

namespace dbase::expr {

enum class Type : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

// Julian day number of a calendar date (2000-01-01 is 2451545); 0 is the
// blank date. Returns 0 for a date that does not exist.
int32_t julianDay(int year, int month, int day);

// The result of one evaluation. Only the member of `type` is meaningful.
struct Value {
  Type type = Type::Logical;
  std::string_view text;  // Character: the bytes, without padding to the key length
  Decimal decimal;        // Numeric: the exact value
  double number = 0;      // Numeric: the same, nearest double
  int32_t date = 0;       // Date: Julian day number, 0 = blank
  bool logical = false;   // Logical
};

// What the expression is for; decides which result types are accepted.
enum class Purpose {
  Any,     // no check on the result
  Key,     // index key: Character (1..maxKeyLength bytes), Numeric or Date
  Filter,  // FOR condition: Logical
};

struct CompileOptions {
  Purpose purpose = Purpose::Any;
  std::size_t maxKeyLength = 100;  // longest Character key an index can hold
  // Today's date for DATE(), as a Julian day number. Empty: the local date.
  std::function<int32_t()> today;
};

enum class ErrorKind {
  Syntax,           // bad token, missing operand or parenthesis, trailing text
  UnknownField,     // identifier that names no field
  UnknownFunction,  // name( ... ) that is no known function
  WrongArguments,   // wrong argument count or types, bad constant argument
  TypeMismatch,     // operator applied to operands of unsuitable types
  MemoField,        // a memo (or binary) field, which has no value in the record
  ResultType,       // result type not allowed for the purpose (e.g. logical key)
  KeyLength,        // Character key of length 0 or above maxKeyLength
  TooComplex,       // nesting too deep or results too long
};

struct Error {
  ErrorKind kind = ErrorKind::Syntax;
  std::size_t position = 0;  // 1-based character position in the text
  std::string message;       // names the position and the offending item
};

class Program;  // the compiled form (internal)

class Expression {
 public:
  ~Expression();
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  Type type() const;
  // Bytes of a key made from this expression: the derived width for
  // Character, 12 for Numeric (BCD), 8 for Date (double), 0 for Logical.
  std::size_t keyLength() const;
  // Index of the field when the whole expression is one bare field name.
  std::optional<std::size_t> singleField() const;
  // Whether DELETED() occurs: only then can marking or recalling a record
  // change the value, so an index may skip other expressions for such changes.
  bool readsDeletionMark() const;
  const std::string& text() const;

  // Evaluates on one record (byte 0 is the deletion mark). A record shorter
  // than the layout reads as blanks beyond its end. recNo is what RECNO() gives.
  Value evaluate(std::span<const uint8_t> record, uint32_t recNo);
  bool matches(std::span<const uint8_t> record, uint32_t recNo);  // Logical result
  // Character result padded with blanks (or cut) to exactly keyLength() bytes.
  std::string_view characterKey(std::span<const uint8_t> record, uint32_t recNo);

 private:
  friend struct ExpressionFactory;
  explicit Expression(std::unique_ptr<Program> program);
  std::unique_ptr<Program> program_;
};

struct CompileResult {
  std::unique_ptr<Expression> expression;  // set on success
  Error error;                             // meaningful when expression is null
  explicit operator bool() const { return expression != nullptr; }
};

CompileResult compile(std::string_view text, std::span<const FieldDesc> fields, const CompileOptions& options = {});

}  // namespace dbase::expr
