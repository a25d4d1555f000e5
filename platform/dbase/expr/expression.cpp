// expression.cpp - the public face of compiled expressions.
#include <algorithm>
#include <cstring>

#include "calendar.h"
#include "compiler.h"
#include "expr.h"
#include "program.h"

namespace dbase::expr {

// Turns expression text into an Expression that owns its compiled Program, then runs that program
// on records. compile passes the finished program to the factory; evaluate, matches and
// characterKey each run it at most once per call and read the resulting slot according to the
// program's type. Runs write to buffers inside the program, so calls on one Expression must not
// overlap.
struct ExpressionFactory {
  static std::unique_ptr<Expression> make(std::unique_ptr<Program> program) {
    return std::unique_ptr<Expression>(new Expression(std::move(program)));
  }
};

int32_t julianDay(int year, int month, int day) {
  return calendar::fromCivil(year, month, day);
}

Expression::Expression(std::unique_ptr<Program> program) : program_(std::move(program)) {}
// Defaulted here, where Program is a complete type, because destroying the unique_ptr needs one.
Expression::~Expression() = default;

Type Expression::type() const {
  return program_->type;
}

std::size_t Expression::keyLength() const {
  switch (program_->type) {
    case Type::Character:
      return program_->width;
    case Type::Numeric:
      return 12;
    case Type::Date:
      return 8;
    case Type::Logical:
      return 0;
  }
  return 0;
}

std::optional<std::size_t> Expression::singleField() const {
  return program_->singleField;
}

bool Expression::readsDeletionMark() const {
  return std::any_of(program_->code.begin(), program_->code.end(),
                     [](const Instr& in) { return in.op == Op::Deleted; });
}

const std::string& Expression::text() const {
  return program_->source;
}

Value Expression::evaluate(std::span<const uint8_t> record, uint32_t recNo) {
  const Slot s = program_->run(record.data(), record.size(), recNo);
  Value v;
  v.type = program_->type;
  switch (v.type) {
    case Type::Character:
      v.text = std::string_view(s.text, s.length);
      break;
    case Type::Numeric:
      v.decimal = s.number;
      v.number = s.number.toDouble();
      break;
    case Type::Date:
      v.date = static_cast<int32_t>(s.number.toInt(INT32_MIN, INT32_MAX));
      break;
    case Type::Logical:
      v.logical = !s.number.isZero();
      break;
  }
  return v;
}

bool Expression::matches(std::span<const uint8_t> record, uint32_t recNo) {
  // The type is tested first, so an expression that is not Logical matches nothing and is not run.
  return program_->type == Type::Logical && !program_->run(record.data(), record.size(), recNo).number.isZero();
}

std::string_view Expression::characterKey(std::span<const uint8_t> record, uint32_t recNo) {
  if (program_->type != Type::Character) return {};
  const Slot s = program_->run(record.data(), record.size(), recNo);
  std::string& key = program_->key;
  // A longer result is cut to the key size and a shorter one padded: with a width of 6, AB12 gets
  // two trailing blanks. The returned view points into the program's key, which the next call
  // overwrites.
  const std::size_t n = std::min<std::size_t>(s.length, key.size());
  if (n > 0) std::memmove(key.data(), s.text, n);
  std::fill(key.begin() + static_cast<std::ptrdiff_t>(n), key.end(), ' ');
  return key;
}

CompileResult compile(std::string_view text, std::span<const FieldDesc> fields, const CompileOptions& options) {
  CompileResult result;
  // A null program leaves result.expression unset; result.error is passed along to receive the
  // reason.
  if (auto program = compileProgram(text, fields, options, result.error)) {
    result.expression = ExpressionFactory::make(std::move(program));
  }
  return result;
}

}  // namespace dbase::expr
