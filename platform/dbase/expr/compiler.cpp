// compiler.cpp - recursive-descent parser emitting postfix code.
//
// Precedence, loosest first: .OR., .AND., .NOT., relations, + -, * /, ^ **,
// unary signs. Every operator is typed here, so the evaluator never checks
// types; Character results carry the width dBASE gives the key.
#include "compiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "calendar.h"
#include "decimal.h"
#include "lexer.h"

namespace dbase::expr {
namespace {

// Bounds the parser's recursion, so that a long run of parentheses, signs or .NOT. cannot use up
// the call stack.
constexpr int kMaxNesting = 64;
constexpr uint32_t kMaxWidth = 65535;         // longest Character value
constexpr std::size_t kMaxScratch = 1 << 20;  // all built texts of one expression
constexpr uint32_t kVariableWidth = 255;      // STR, SPACE, REPLICATE with a computed length

// Thrown by Compiler::fail from any depth of the parser and caught in compileProgram, which turns
// it into the caller's Error.
struct CompileFailure {
  Error error;
};

// What a parsed part of the expression yields, and where its code starts.
struct Node {
  // The type decides which operators and functions accept this part; it is settled before the
  // operator's instruction is emitted.
  Type type = Type::Logical;
  // Upper limit in bytes of a Character value, as known at compile time; it stays 0 for the other
  // types.
  uint32_t width = 0;
  std::size_t position = 0;
  // Index in the program's code of the first instruction of this part; foldConstant cuts the code
  // back to it.
  std::size_t codeStart = 0;
  std::optional<Decimal> constant;  // Numeric literal (after folding)
  std::optional<std::size_t> field;
  // Set by parseField for a field standing alone. Parentheses clear it, and result() starts a new
  // node without it, so NAME sets the program's singleField but (NAME) or TRIM(NAME) does not.
  bool isBareField = false;
};

const char* typeName(Type t) {
  switch (t) {
    case Type::Character:
      return "Character";
    case Type::Numeric:
      return "Numeric";
    case Type::Date:
      return "Date";
    case Type::Logical:
      return "Logical";
  }
  return "?";
}

std::string upper(std::string_view s) {
  std::string u(s);
  // toupper takes an int in the range of unsigned char; a negative char passed directly would be
  // undefined behaviour.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string at(std::size_t position) {
  return " at position " + std::to_string(position);
}

// One object compiles one expression, with token_ as its single token of lookahead. The functions
// from parseOr down to parsePrimary start with token_ on the first token of their part and leave
// it on the first token after it. Operands are emitted before their operator, which gives the
// postfix order, while the returned Nodes carry type, width and constants up to the caller.
// Options are held by reference and the fields as a span, so both must outlive the object.
class Compiler {
 public:
  Compiler(std::string_view text, std::span<const FieldDesc> fields, const CompileOptions& options)
      : lexer_(text), fields_(fields), options_(options) {
    program_ = std::make_unique<Program>();
    program_->source = std::string(text);
  }

  std::unique_ptr<Program> run() {
    advance();
    if (token_.kind == Tok::End) fail(ErrorKind::Syntax, token_.position, "empty expression");
    Node root = parseOr();
    // parseOr stops at the first token it cannot use, so in "A B" the second name is caught here.
    if (token_.kind != Tok::End) unexpected("end of expression");
    checkPurpose(root);
    program_->type = root.type;
    program_->width = root.type == Type::Character ? root.width : 0;
    if (root.isBareField) program_->singleField = root.field;
    program_->stackDepth = maxDepth_;
    program_->scratchSize = scratch_;
    program_->today = options_.today;
    // Called last, when the code, the stack depth and the scratch size are final.
    program_->prepare();
    // The Program is given away, so a Compiler can run only once.
    return std::move(program_);
  }

  [[noreturn]] void fail(ErrorKind kind, std::size_t position, std::string message) {
    throw CompileFailure{Error{kind, position, std::move(message) + at(position)}};
  }

 private:
  // ---- tokens -------------------------------------------------------------
  void advance() {
    token_ = lexer_.next();
    // Invalid tokens are turned into failures here, so the grammar functions never have to expect
    // one.
    if (token_.kind == Tok::Invalid) {
      fail(ErrorKind::Syntax, token_.position,
           std::string("syntax error: ") + token_.problem + " '" + std::string(token_.text) + "'");
    }
  }

  [[noreturn]] void unexpected(const char* expected) {
    if (token_.kind == Tok::End) {
      fail(ErrorKind::Syntax, token_.position,
           std::string("syntax error: expected ") + expected + " but the expression ends");
    }
    fail(ErrorKind::Syntax, token_.position,
         std::string("syntax error: expected ") + expected + ", found '" + std::string(token_.text) + "'");
  }

  void expect(Tok kind, const char* what) {
    if (token_.kind != kind) unexpected(what);
    advance();
  }

  // ---- emitting -----------------------------------------------------------
  Instr& emit(Op op, int pops, uint32_t width = 0) {
    // Follows the height of the evaluation stack: an instruction takes its operands off and puts
    // one result on. For A + B the depth goes 1, 2, then 2 - 2 + 1 = 1, and maxDepth_ keeps the 2.
    // A wrong pops count would make the program's stackDepth wrong.
    depth_ -= static_cast<std::size_t>(pops);
    maxDepth_ = std::max(maxDepth_, ++depth_);
    Instr in{};
    in.op = op;
    in.width = width;
    program_->code.push_back(in);
    // The reference points into the code vector, so it must be used before the next emit, which
    // may move the elements.
    return program_->code.back();
  }

  // Ops that build text get a buffer of their own in the scratch area.
  Instr& emitBuilt(Op op, int pops, uint32_t width, std::size_t position) {
    if (scratch_ + width > kMaxScratch) fail(ErrorKind::TooComplex, position, "expression builds too much text");
    Instr& in = emit(op, pops, width);
    // Buffers lie end to end and are not reused: widths of 10 and 8 get offsets 0 and 10, and the
    // scratch size becomes 18.
    in.out = static_cast<uint32_t>(scratch_);
    scratch_ += width;
    return in;
  }

  // The width comes in as 64 bits, so that a sum or product is tested at its full size before it
  // is narrowed.
  uint32_t checkedWidth(uint64_t width, std::size_t position) {
    if (width > kMaxWidth) {
      fail(ErrorKind::TooComplex, position, "character result longer than " + std::to_string(kMaxWidth) + " bytes");
    }
    return static_cast<uint32_t>(width);
  }

  // Makes the node of an operation that begins where its first operand begins. The constant and
  // field of that operand are not copied, as they do not describe the result.
  Node result(Type type, const Node& first, uint32_t width = 0) {
    Node n;
    n.type = type;
    n.width = width;
    n.position = first.position;
    n.codeStart = first.codeStart;
    return n;
  }

  // Replaces the code of `first` and what follows with one constant.
  Node foldConstant(const Node& first, const Decimal& value, int operands) {
    // In 2 + 3 two constants have been emitted and the depth is 2. Both instructions are cut off,
    // the depth drops to 0, and the emitted 5 brings it to 1. maxDepth_ keeps its earlier peak,
    // which only reserves more than needed.
    program_->code.resize(first.codeStart);
    depth_ -= static_cast<std::size_t>(operands);
    emit(Op::ConstN, 0).number = value;
    Node n = result(Type::Numeric, first);
    n.constant = value;
    return n;
  }

  // ---- grammar --------------------------------------------------------------
  struct Nesting {
    explicit Nesting(Compiler& c, std::size_t position) : compiler(c) {
      // The 64th open level is still accepted and the 65th fails. The destructor lowers the count
      // when the guarded part has been parsed.
      if (++compiler.nesting_ > kMaxNesting) {
        compiler.fail(ErrorKind::TooComplex, position, "expression nested too deeply");
      }
    }
    ~Nesting() { --compiler.nesting_; }
    Compiler& compiler;
  };

  Node parseOr() {
    Node left = parseAnd();
    // A loop rather than recursion groups A .OR. B .OR. C from the left and lets a long chain pass
    // without using up nesting levels.
    while (token_.kind == Tok::Or) {
      // Kept before advancing, so that a type error points at the operator and not at the operand
      // after it.
      const std::size_t position = token_.position;
      advance();
      const Node right = parseAnd();
      requireLogical(left, right, ".OR.", position);
      emit(Op::Or, 2);
      left = result(Type::Logical, left);
    }
    return left;
  }

  Node parseAnd() {
    Node left = parseNot();
    while (token_.kind == Tok::And) {
      const std::size_t position = token_.position;
      advance();
      const Node right = parseNot();
      requireLogical(left, right, ".AND.", position);
      emit(Op::And, 2);
      left = result(Type::Logical, left);
    }
    return left;
  }

  Node parseNot() {
    if (token_.kind != Tok::Not) return parseRelation();
    const Token op = token_;
    Nesting guard(*this, op.position);
    advance();
    // Calling itself allows .NOT. .NOT. A. The operand takes in a whole relation, so .NOT. A = B
    // means .NOT. (A = B).
    const Node operand = parseNot();
    if (operand.type != Type::Logical) {
      fail(ErrorKind::TypeMismatch, op.position,
           std::string(".NOT. needs a Logical operand, not ") + typeName(operand.type));
    }
    emit(Op::Not, 1);
    Node n = result(Type::Logical, operand);
    n.position = op.position;
    return n;
  }

  static std::optional<Relation> relationOf(Tok kind) {
    switch (kind) {
      case Tok::Equal:
        return Relation::Equal;
      case Tok::NotEqual:
        return Relation::NotEqual;
      case Tok::Less:
        return Relation::Less;
      case Tok::Greater:
        return Relation::Greater;
      case Tok::LessEqual:
        return Relation::LessEqual;
      case Tok::GreaterEqual:
        return Relation::GreaterEqual;
      default:
        // The $ operator also ends up here; parseRelation tests for it separately.
        return std::nullopt;
    }
  }

  Node parseRelation() {
    Node left = parseAdditive();
    for (;;) {
      const Token op = token_;
      const std::optional<Relation> relation = relationOf(op.kind);
      if (!relation && op.kind != Tok::Dollar) return left;
      advance();
      const Node right = parseAdditive();
      // No type is converted for a relation. In A = B = C the first relation yields a Logical, so
      // C must be Logical too.
      if (left.type != right.type) mismatch(op, left, right);
      if (op.kind == Tok::Dollar) {
        if (left.type != Type::Character) mismatch(op, left, right);
        emit(Op::Contains, 2);
      } else {
        // Dates share CompareN with numbers, since a date is held as its Julian day number.
        const Op compare = left.type == Type::Character ? Op::CompareC
                           : left.type == Type::Logical ? Op::CompareL
                                                        : Op::CompareN;
        // Logical values can be equal or unequal but have no order, so .T. < .F. is refused.
        if (compare == Op::CompareL && *relation != Relation::Equal && *relation != Relation::NotEqual) {
          mismatch(op, left, right);
        }
        emit(compare, 2).a = static_cast<uint32_t>(*relation);
      }
      left = result(Type::Logical, left);
    }
  }

  Node parseAdditive() {
    Node left = parseMultiplicative();
    while (token_.kind == Tok::Plus || token_.kind == Tok::Minus) {
      const Token op = token_;
      const bool plus = op.kind == Tok::Plus;
      advance();
      const Node right = parseMultiplicative();
      // The pair of operand types selects the operation. Number with number, text with text, date
      // with number and date minus date are allowed; number minus date and date plus date fall
      // through to the mismatch.
      const Type l = left.type;
      const Type r = right.type;
      if (l == Type::Numeric && r == Type::Numeric) {
        left = arithmetic(plus ? Op::Add : Op::Subtract, left, right);
      } else if (l == Type::Character && r == Type::Character) {
        // Both ways of joining texts get the sum of the widths: fields of 10 and 5 bytes give 15.
        const uint32_t width = checkedWidth(uint64_t{left.width} + right.width, op.position);
        emitBuilt(plus ? Op::ConcatPlus : Op::ConcatMinus, 2, width, op.position);
        left = result(Type::Character, left, width);
      } else if (l == Type::Date && r == Type::Numeric) {
        emit(plus ? Op::AddDays : Op::SubtractDays, 2);
        left = result(Type::Date, left);
      } else if (plus && l == Type::Numeric && r == Type::Date) {
        // The number was emitted before the date here, the reverse of Date + Numeric; a = 1 marks
        // that order.
        emit(Op::AddDays, 2).a = 1;
        left = result(Type::Date, left);
      } else if (!plus && l == Type::Date && r == Type::Date) {
        emit(Op::DaysBetween, 2);
        left = result(Type::Numeric, left);
      } else {
        mismatch(op, left, right);
      }
    }
    return left;
  }

  Node parseMultiplicative() {
    Node left = parsePower();
    while (token_.kind == Tok::Star || token_.kind == Tok::Slash) {
      const Token op = token_;
      advance();
      const Node right = parsePower();
      // Checked here because arithmetic() takes its operands to be Numeric without looking.
      if (left.type != Type::Numeric || right.type != Type::Numeric) mismatch(op, left, right);
      left = arithmetic(op.kind == Tok::Star ? Op::Multiply : Op::Divide, left, right);
    }
    return left;
  }

  Node parsePower() {
    Node left = parseUnary();
    // Powers group from the left, so 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2. Both operands come from parseUnary,
    // so a sign binds tighter: -2 ^ 2 is (-2) ^ 2, and 2 ^ -1 is accepted.
    while (token_.kind == Tok::Power) {
      const Token op = token_;
      advance();
      const Node right = parseUnary();
      if (left.type != Type::Numeric || right.type != Type::Numeric) mismatch(op, left, right);
      left = arithmetic(Op::Power, left, right);
    }
    return left;
  }

  Node arithmetic(Op op, const Node& left, const Node& right) {
    // Folds only when both sides are known now. 1 + 2 + A becomes 3 + A, but A + 1 + 2 keeps both
    // additions, because its left side A + 1 is no constant.
    if (left.constant && right.constant) {
      const Decimal& a = *left.constant;
      const Decimal& b = *right.constant;
      Decimal v;
      switch (op) {
        case Op::Add:
          v = a + b;
          break;
        case Op::Subtract:
          v = a - b;
          break;
        case Op::Multiply:
          v = a * b;
          break;
        case Op::Divide:
          v = a / b;
          break;
        default:
          // The remaining operation is Power; the callers pass no other.
          v = a.power(b);
          break;
      }
      return foldConstant(left, v, 2);
    }
    emit(op, 2);
    return result(Type::Numeric, left);
  }

  Node parseUnary() {
    if (token_.kind != Tok::Minus && token_.kind != Tok::Plus) return parsePrimary();
    const Token op = token_;
    // Each sign is one more recursion, so a run of signs counts against the nesting limit.
    Nesting guard(*this, op.position);
    advance();
    Node operand = parseUnary();
    if (operand.type != Type::Numeric) {
      fail(ErrorKind::TypeMismatch, op.position,
           std::string("sign '") + std::string(op.text) + "' needs a Numeric operand, not " + typeName(operand.type));
    }
    // A plus sign emits no instruction; it only requires a Numeric operand.
    if (op.kind == Tok::Plus) return operand;
    // Folding the sign lets a literal such as -1 count as a constant argument, as in LEFT(NAME,
    // -1), whose width becomes 0.
    if (operand.constant) return foldConstant(operand, -*operand.constant, 1);
    emit(Op::Negate, 1);
    return result(Type::Numeric, operand);
  }

  Node parsePrimary() {
    // A copy, because advance() overwrites token_ while the text and position are still needed.
    const Token t = token_;
    Node n;
    n.position = t.position;
    n.codeStart = program_->code.size();
    switch (t.kind) {
      case Tok::Number: {
        advance();
        const Decimal v = Decimal::parse(t.text);
        emit(Op::ConstN, 0).number = v;
        n.type = Type::Numeric;
        n.constant = v;
        return n;
      }
      case Tok::String: {
        advance();
        Instr& in = emit(Op::ConstC, 0);
        // Text literals share one pool: 'AB' followed by 'CDE' is stored as offset 0, length 2 and
        // offset 2, length 3.
        in.a = static_cast<uint32_t>(program_->pool.size());
        in.b = checkedWidth(t.text.size(), t.position);
        program_->pool.append(t.text);
        n.type = Type::Character;
        n.width = in.b;
        return n;
      }
      case Tok::Date: {
        advance();
        const int32_t date = calendar::parseAmerican(t.text);
        // Braces holding only blanks and slashes mean the blank date. Other text that gives no
        // date, such as {13/01/99}, is an error instead of silently becoming blank.
        if (date == calendar::kBlank && t.text.find_first_not_of(" /") != std::string_view::npos) {
          fail(ErrorKind::Syntax, t.position, "invalid date {" + std::string(t.text) + "}");
        }
        // The node's constant stays unset, so date arithmetic is left to the evaluator even when
        // both operands are literals.
        emit(Op::ConstN, 0).number = Decimal::fromInt(date);
        n.type = Type::Date;
        return n;
      }
      case Tok::True:
      case Tok::False:
        advance();
        emit(Op::ConstN, 0).number = Decimal::fromInt(t.kind == Tok::True ? 1 : 0);
        n.type = Type::Logical;
        return n;
      case Tok::LParen: {
        Nesting guard(*this, t.position);
        advance();
        Node inner = parseOr();
        expect(Tok::RParen, "')'");
        // The node keeps its code start and constant, so (2 + 3) * 4 still folds to one number.
        // Errors about the group point at the parenthesis.
        inner.position = t.position;
        inner.isBareField = false;
        return inner;
      }
      case Tok::Name: {
        advance();
        // A name is a function only when a parenthesis follows, so a field called DATE or DAY can
        // still be used.
        if (token_.kind == Tok::LParen) return parseCall(t);
        return parseField(t);
      }
      default:
        unexpected("a value");
    }
  }

  Node parseField(const Token& name) {
    const std::string wanted = upper(name.text);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      // A name read from a descriptor may still carry its NUL padding.
      const std::string_view stored = fields_[i].name;
      // Names are compared without regard to case, and the first matching field wins.
      if (upper(stored.substr(0, stored.find('\0'))) != wanted) continue;
      const FieldDesc& f = fields_[i];
      const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
      if (type == 'M' || type == 'B' || type == 'G') {
        fail(ErrorKind::MemoField, name.position, "memo field " + wanted + " cannot be used in an expression");
      }
      Node n;
      n.position = name.position;
      n.codeStart = program_->code.size();
      n.field = i;
      n.isBareField = true;
      Op op = Op::FieldC;
      switch (type) {
        case 'N':
        case 'F':
          op = Op::FieldN, n.type = Type::Numeric;
          break;
        case 'D':
          op = Op::FieldD, n.type = Type::Date;
          break;
        case 'L':
          op = Op::FieldL, n.type = Type::Logical;
          break;
        // Type letters not listed above are read as Character over the whole length of the field.
        default:
          op = Op::FieldC, n.type = Type::Character, n.width = f.length;
          break;
      }
      if (op == Op::FieldL && f.length == 0) {
        fail(ErrorKind::UnknownField, name.position, "field " + wanted + " has no bytes");
      }
      Instr& in = emit(op, 0);
      // The instruction carries the field's place in the record, so evaluation needs no lookup by
      // name.
      in.a = f.offset;
      in.b = f.length;
      // Holds the end of the furthest field used: fields at offset 1 with 10 bytes and offset 20
      // with 5 bytes need a record of 25 bytes.
      program_->recordSize = std::max<std::size_t>(program_->recordSize, std::size_t{f.offset} + f.length);
      return n;
    }
    fail(ErrorKind::UnknownField, name.position, "unknown field " + wanted);
  }

  // ---- functions ------------------------------------------------------------
  std::vector<Node> parseArguments(const Token& name) {
    // Counts calls inside calls, such as TRIM(TRIM(NAME)), against the same limit as parentheses.
    Nesting guard(*this, name.position);
    std::vector<Node> args;
    advance();  // '('
    if (token_.kind == Tok::RParen) {
      advance();
      return args;
    }
    for (;;) {
      // After a comma an argument must follow: F(A,) reaches parsePrimary with the closing
      // parenthesis and fails there.
      args.push_back(parseOr());
      if (token_.kind == Tok::Comma) {
        advance();
        continue;
      }
      expect(Tok::RParen, "',' or ')'");
      return args;
    }
  }

  void requireCount(const std::string& name, const Token& at, const std::vector<Node>& args, std::size_t least,
                    std::size_t most) {
    if (args.size() >= least && args.size() <= most) return;
    std::string expected = std::to_string(least);
    if (most != least) expected += " to " + std::to_string(most);
    fail(ErrorKind::WrongArguments, at.position,
         name + " takes " + expected + " argument" + (most == 1 ? "" : "s") + ", not " + std::to_string(args.size()));
  }

  void requireType(const std::string& name, const std::vector<Node>& args, std::size_t index, Type type) {
    // An argument that was left out passes, so one list of types serves calls with optional
    // arguments. STR(X) is checked against three types but has one argument; requireCount has
    // settled the number before.
    if (index >= args.size() || args[index].type == type) return;
    fail(ErrorKind::WrongArguments, args[index].position,
         "argument " + std::to_string(index + 1) + " of " + name + " must be " + typeName(type) + ", not " +
             typeName(args[index].type));
  }

  // A length argument: its constant value clamped to [0, limit], or nullopt.
  static std::optional<uint32_t> constantCount(const Node& arg, uint32_t limit) {
    if (!arg.constant) return std::nullopt;
    return static_cast<uint32_t>(arg.constant->toInt(0, limit));
  }

  Node parseCall(const Token& nameToken) {
    const std::string name = upper(nameToken.text);
    static constexpr std::string_view kKnown[] = {"UPPER",  "LOWER", "TRIM",    "RTRIM", "LTRIM",     "ALLTRIM", "STR",
                                                  "SUBSTR", "LEFT",  "RIGHT",   "SPACE", "REPLICATE", "DTOS",    "DTOC",
                                                  "IIF",    "VAL",   "LEN",     "CTOD",  "YEAR",      "MONTH",   "DAY",
                                                  "ABS",    "INT",   "DELETED", "RECNO", "DATE"};
    // Tested before the arguments are parsed, so an unknown function is reported ahead of errors
    // inside its parentheses. A new function needs an entry here and a branch or kPlain row below;
    // with only one of the two it is still refused as unknown.
    if (std::find(std::begin(kKnown), std::end(kKnown), name) == std::end(kKnown)) {
      fail(ErrorKind::UnknownFunction, nameToken.position, "unknown function " + name + "()");
    }
    const std::vector<Node> args = parseArguments(nameToken);
    const auto count = [&](std::size_t least, std::size_t most) { requireCount(name, nameToken, args, least, most); };
    const auto types = [&](std::initializer_list<Type> wanted) {
      std::size_t i = 0;
      for (Type t : wanted) requireType(name, args, i++, t);
    };
    const int pops = static_cast<int>(args.size());
    Node first;
    first.position = nameToken.position;
    first.codeStart = args.empty() ? program_->code.size() : args.front().codeStart;
    // Read before the argument count has been checked, hence the test for an empty list.
    const uint32_t sourceWidth = args.empty() ? 0 : args[0].width;

    if (name == "UPPER" || name == "LOWER") {
      count(1, 1);
      types({Type::Character});
      emitBuilt(name == "UPPER" ? Op::Upper : Op::Lower, pops, sourceWidth, nameToken.position);
      return result(Type::Character, first, sourceWidth);
    }
    if (name == "TRIM" || name == "RTRIM" || name == "LTRIM" || name == "ALLTRIM") {
      count(1, 1);
      types({Type::Character});
      const Op op = name == "LTRIM" ? Op::Ltrim : name == "ALLTRIM" ? Op::Alltrim : Op::Rtrim;
      // Trimming gets no scratch buffer. The width stays that of the source, as the trimmed length
      // depends on the record: TRIM of a 20-byte field still counts as 20 bytes in a key.
      emit(op, pops, sourceWidth);
      return result(Type::Character, first, sourceWidth);
    }
    if (name == "STR") {
      count(1, 3);
      types({Type::Numeric, Type::Numeric, Type::Numeric});
      uint32_t width = 10;
      if (args.size() >= 2) {
        // A computed length is unknown here, so the widest result is reserved.
        width = kVariableWidth;
        if (args[1].constant) {
          const double length = args[1].constant->toDouble();
          // Written as a negated range so that a NaN fails too. A fraction is cut off below: a
          // length of 5.7 gives 5.
          if (!(length >= 1 && length <= kVariableWidth)) {
            fail(ErrorKind::WrongArguments, args[1].position, "STR length must be 1 to 255");
          }
          width = static_cast<uint32_t>(length);
        }
      }
      Instr& in = emitBuilt(Op::Str, pops, width, nameToken.position);
      in.argc = static_cast<uint8_t>(args.size());
      return result(Type::Character, first, width);
    }
    if (name == "SUBSTR") {
      count(2, 3);
      types({Type::Character, Type::Numeric, Type::Numeric});
      uint32_t width = sourceWidth;
      if (const auto start = constantCount(args[1], sourceWidth + 1)) {
        // Positions count from 1. With a source of 10 bytes, start 4 leaves 10 + 1 - 4 = 7 and
        // start 11 or more leaves 0. A start of 0, or a negative one clamped to 0, keeps the full
        // width.
        width = *start == 0 ? sourceWidth : sourceWidth + 1 - std::min(*start, sourceWidth + 1);
      }
      if (args.size() == 3) {
        // The length can only shorten what the start has left: from position 8 of 10 bytes, a
        // length of 5 still gives 3.
        if (const auto length = constantCount(args[2], width)) width = *length;
      }
      Instr& in = emit(Op::Substr, pops, width);
      in.argc = static_cast<uint8_t>(args.size());
      return result(Type::Character, first, width);
    }
    if (name == "LEFT" || name == "RIGHT") {
      count(2, 2);
      types({Type::Character, Type::Numeric});
      // For a 10-byte source a count of 3 gives 3 and a count of 99 gives 10; a computed count
      // keeps the full 10.
      const uint32_t width = constantCount(args[1], sourceWidth).value_or(sourceWidth);
      emit(name == "LEFT" ? Op::Left : Op::Right, pops, width);
      return result(Type::Character, first, width);
    }
    if (name == "SPACE") {
      count(1, 1);
      types({Type::Numeric});
      const uint32_t width = constantCount(args[0], kMaxWidth).value_or(kVariableWidth);
      emitBuilt(Op::Space, pops, width, nameToken.position);
      return result(Type::Character, first, width);
    }
    if (name == "REPLICATE") {
      count(2, 2);
      types({Type::Character, Type::Numeric});
      const auto times = constantCount(args[1], kMaxWidth);
      // REPLICATE('ab', 3) gets 2 * 3 = 6 bytes. A constant count that makes the text too long is
      // refused here.
      const uint32_t width = times ? checkedWidth(uint64_t{sourceWidth} * *times, nameToken.position) : kVariableWidth;
      emitBuilt(Op::Replicate, pops, width, nameToken.position);
      return result(Type::Character, first, width);
    }
    if (name == "DTOS" || name == "DTOC") {
      count(1, 1);
      types({Type::Date});
      // Both date texts, YYYYMMDD and MM/DD/YY, take 8 bytes, also for a blank date.
      emitBuilt(name == "DTOS" ? Op::Dtos : Op::Dtoc, pops, 8, nameToken.position);
      return result(Type::Character, first, 8);
    }
    if (name == "IIF") {
      count(3, 3);
      // Only the condition has a fixed type; the branches may have any type as long as they agree.
      types({Type::Logical});
      if (args[1].type != args[2].type) {
        fail(ErrorKind::WrongArguments, args[2].position,
             std::string("IIF branches must have the same type, not ") + typeName(args[1].type) + " and " +
                 typeName(args[2].type));
      }
      // The code of both branches comes before this instruction, so it takes three operands off
      // the stack and leaves the chosen one.
      emit(Op::Iif, pops);
      // The wider branch sets the width: branches of 5 and 8 bytes give 8, whichever is chosen.
      return result(args[1].type, first, std::max(args[1].width, args[2].width));
    }
    // Functions of one fixed-type argument (none for the record and clock ones).
    struct Plain {
      const char* name;
      std::optional<Type> argument;
      Op op;
      Type result;
    };
    static constexpr Plain kPlain[] = {
        {"VAL", Type::Character, Op::Val, Type::Numeric},      {"LEN", Type::Character, Op::Len, Type::Numeric},
        {"CTOD", Type::Character, Op::Ctod, Type::Date},       {"YEAR", Type::Date, Op::Year, Type::Numeric},
        {"MONTH", Type::Date, Op::Month, Type::Numeric},       {"DAY", Type::Date, Op::Day, Type::Numeric},
        {"ABS", Type::Numeric, Op::Abs, Type::Numeric},        {"INT", Type::Numeric, Op::Int, Type::Numeric},
        {"DELETED", std::nullopt, Op::Deleted, Type::Logical}, {"RECNO", std::nullopt, Op::Recno, Type::Numeric},
        {"DATE", std::nullopt, Op::Today, Type::Date},
    };
    // The operation and result type come straight from the row, so another function of this shape
    // needs no branch of its own.
    for (const Plain& f : kPlain) {
      if (name != f.name) continue;
      if (f.argument) {
        count(1, 1);
        types({*f.argument});
      } else {
        count(0, 0);
      }
      emit(f.op, pops);
      return result(f.result, first);
    }
    fail(ErrorKind::UnknownFunction, nameToken.position, "unknown function " + name + "()");  // unreachable
  }

  // ---- checks ---------------------------------------------------------------
  void requireLogical(const Node& left, const Node& right, const char* op, std::size_t position) {
    if (left.type == Type::Logical && right.type == Type::Logical) return;
    fail(ErrorKind::TypeMismatch, position,
         std::string(op) + " needs Logical operands, not " + typeName(left.type) + " and " + typeName(right.type));
  }

  [[noreturn]] void mismatch(const Token& op, const Node& left, const Node& right) {
    fail(ErrorKind::TypeMismatch, op.position,
         "operator '" + std::string(op.text) + "' cannot combine " + typeName(left.type) + " and " +
             typeName(right.type));
  }

  void checkPurpose(const Node& root) {
    switch (options_.purpose) {
      case Purpose::Any:
        return;
      case Purpose::Filter:
        if (root.type != Type::Logical) {
          fail(ErrorKind::ResultType, 1, std::string("a filter must be Logical, not ") + typeName(root.type));
        }
        return;
      case Purpose::Key:
        if (root.type == Type::Logical) fail(ErrorKind::ResultType, 1, "a key cannot be Logical");
        // The limits apply to Character keys only, by compile-time width. LEFT(NAME, 0) has width
        // 0 and is refused, since such a key could hold nothing.
        if (root.type == Type::Character && (root.width == 0 || root.width > options_.maxKeyLength)) {
          fail(
              ErrorKind::KeyLength, 1,
              "key length " + std::to_string(root.width) + " is outside 1 to " + std::to_string(options_.maxKeyLength));
        }
        return;
    }
  }

  Lexer lexer_;
  Token token_;
  std::span<const FieldDesc> fields_;
  const CompileOptions& options_;
  std::unique_ptr<Program> program_;
  // Values on the evaluation stack after the code emitted so far; 1 once a complete expression has
  // been parsed.
  std::size_t depth_ = 0;
  std::size_t maxDepth_ = 0;
  std::size_t scratch_ = 0;
  // Number of Nesting guards now open.
  int nesting_ = 0;
};

}  // namespace

// On failure returns null and fills error; on success error is left untouched. Only CompileFailure
// is caught, so other exceptions, such as running out of memory, reach the caller. A partly built
// Program is freed with the temporary Compiler.
std::unique_ptr<Program> compileProgram(std::string_view text, std::span<const FieldDesc> fields,
                                        const CompileOptions& options, Error& error) {
  try {
    return Compiler(text, fields, options).run();
  } catch (const CompileFailure& failure) {
    error = failure.error;
    return nullptr;
  }
}

}  // namespace dbase::expr
