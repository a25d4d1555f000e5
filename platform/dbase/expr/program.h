// program.h - the compiled form of an expression: postfix code for a value stack.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decimal.h"
#include "expr.h"

namespace dbase::expr {

enum class Op : uint8_t {
  // Pushes. a/b: field offset and length, or constant offset and length in the pool.
  FieldC,
  FieldN,
  FieldD,
  FieldL,
  ConstC,
  ConstN,
  Deleted,
  Recno,
  Today,
  // Numbers and dates (dates are Julian day numbers held as whole numbers).
  Add,
  Subtract,
  Multiply,
  Divide,
  Power,
  Negate,
  AddDays,
  SubtractDays,
  DaysBetween,
  // Character results; those that build new text write to `out` (capacity `width`).
  ConcatPlus,
  ConcatMinus,
  Upper,
  Lower,
  Str,
  Dtos,
  Dtoc,
  Space,
  Replicate,
  Substr,
  Left,
  Right,
  Rtrim,
  Ltrim,
  Alltrim,
  // Comparisons: `a` holds the Relation.
  CompareC,
  CompareN,
  CompareL,
  Contains,
  And,
  Or,
  Not,
  Iif,
  Val,
  Ctod,
  Len,
  Year,
  Month,
  Day,
  Abs,
  Int,
};

enum class Relation : uint8_t { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual };

struct Instr {
  Op op;
  uint8_t argc = 0;  // for functions with optional arguments
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t out = 0;    // scratch offset of a built Character result
  uint32_t width = 0;  // most bytes a Character result can have
  Decimal number;      // ConstN
};

// One stack entry. Character: text/length; Numeric and Date: number;
// Logical: number is not zero. The type is known from the code, not stored.
struct Slot {
  const char* text = nullptr;
  uint32_t length = 0;
  Decimal number;
};

class Program {
 public:
  std::string source;
  Type type = Type::Logical;
  std::size_t width = 0;  // Character result width
  std::optional<std::size_t> singleField;

  std::vector<Instr> code;
  std::string pool;  // constant texts
  std::size_t stackDepth = 0;
  std::size_t scratchSize = 0;
  std::size_t recordSize = 1;  // bytes the referenced fields need
  std::function<int32_t()> today;

  // Sizes the buffers once, so that running allocates nothing.
  void prepare();
  Slot run(const uint8_t* record, std::size_t size, uint32_t recNo);

  std::vector<char> scratch;
  std::vector<Slot> stack;
  std::vector<uint8_t> paddedRecord;
  std::string key;
};

}  // namespace dbase::expr
