// program.cpp - runs compiled expressions on records without allocating.
#include "program.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calendar.h"

namespace dbase::expr {
namespace {

// Runs postfix code over one record in a single loop: pushes put fields and constants on a value
// stack, and operators replace their operands with the result, until one slot is left at the
// bottom. prepare must come before run, because run writes to the stack and scratch without
// checking their sizes. Operand types are not checked either; the code has to be consistent.
// Character slots are only pointers into the record, the constant pool or the scratch buffer, so a
// result must be used before the next run or a change to the record.
int clampToInt(const Decimal& v, int low, int high) {
  return static_cast<int>(v.toInt(low, high));
}

std::string_view view(const Slot& s) {
  return {s.text, s.length};
}

Slot text(const char* p, std::size_t length) {
  Slot s;
  s.text = p;
  s.length = static_cast<uint32_t>(length);
  return s;
}

Slot number(const Decimal& v) {
  Slot s;
  s.number = v;
  return s;
}

Slot number(int64_t v) {
  return number(Decimal::fromInt(v));
}

bool isTrue(const Slot& s) {
  return !s.number.isZero();
}
int32_t dayOf(const Slot& s) {
  return static_cast<int32_t>(s.number.toInt(INT32_MIN, INT32_MAX));
}

// Character comparison with inexact matching: the left operand is read only
// as far as the right one reaches (padded with blanks when it is shorter), so
// NAME = "SM" holds for every name that begins with SM.
int compareText(const Slot& left, const Slot& right) {
  // The right operand sets the length: "SMITH" against "SM" is equal, while "S" against "SM"
  // compares a blank with M and gives -1. An empty right operand equals everything.
  for (uint32_t i = 0; i < right.length; ++i) {
    // Compared as unsigned bytes, so that characters above 127 sort after the ASCII ones whether
    // or not char is signed.
    const auto l = static_cast<unsigned char>(i < left.length ? left.text[i] : ' ');
    const auto r = static_cast<unsigned char>(right.text[i]);
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

bool holds(Relation relation, int order) {
  switch (relation) {
    case Relation::Equal:
      return order == 0;
    case Relation::NotEqual:
      return order != 0;
    case Relation::Less:
      return order < 0;
    case Relation::Greater:
      return order > 0;
    case Relation::LessEqual:
      return order <= 0;
    case Relation::GreaterEqual:
      return order >= 0;
  }
  return false;
}

bool isBlank(char c) {
  return c == ' ';
}

// Only ASCII letters change; other bytes pass through untouched, whatever the locale.
char toUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char toLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The member pointer selects the part to return, so Year, Month and Day share one conversion.
Slot dateParts(const Slot& julian, int calendar::Civil::*part) {
  return number(calendar::toCivil(dayOf(julian)).*part);
}

}  // namespace

// The code's sizes and type must be final before this is called. Scratch and stack get at least
// one entry, so stack[0] exists even for empty code. The key takes up room only for Character
// results.
void Program::prepare() {
  scratch.assign(std::max<std::size_t>(scratchSize, 1), ' ');
  stack.assign(std::max<std::size_t>(stackDepth, 1), Slot{});
  paddedRecord.assign(recordSize, ' ');
  key.assign(type == Type::Character ? width : 0, ' ');
}

Slot Program::run(const uint8_t* record, std::size_t size, uint32_t recNo) {
  // A short record is copied over blanks first, so fields beyond its end read as blank and no
  // instruction reads outside the buffer.
  if (size < recordSize) {
    std::memset(paddedRecord.data(), ' ', recordSize);
    // The test keeps memcpy away from the null pointer an empty record may carry.
    if (size > 0) std::memcpy(paddedRecord.data(), record, size);
    record = paddedRecord.data();
  }
  const char* bytes = reinterpret_cast<const char*>(record);
  // After a binary operator's --sp, sp[-1] is the left operand and sp[0] the right one, popped but
  // still readable. For 7 - 2 they hold 7 and 2, and the 5 replaces the 7.
  Slot* sp = stack.data();  // next free entry
  for (const Instr& in : code) {
    char* out = scratch.data() + in.out;
    switch (in.op) {
      case Op::FieldC:
        *sp++ = text(bytes + in.a, in.b);
        break;
      case Op::FieldN:
        *sp++ = number(Decimal::parse({bytes + in.a, in.b}));
        break;
      case Op::FieldD:
        *sp++ = number(int64_t{calendar::parseStored({bytes + in.a, in.b})});
        break;
      case Op::FieldL: {
        // Anything but these four letters, a blank included, counts as false.
        const char c = bytes[in.a];
        *sp++ = number(int64_t{c == 'T' || c == 't' || c == 'Y' || c == 'y'});
        break;
      }
      case Op::ConstC:
        *sp++ = text(pool.data() + in.a, in.b);
        break;
      case Op::ConstN:
        *sp++ = number(in.number);
        break;
      case Op::Deleted:
        *sp++ = number(int64_t{bytes[0] == '*'});
        break;
      case Op::Recno:
        *sp++ = number(int64_t{recNo});
        break;
      // The hook, when set, takes the place of the calendar's date; it is asked again each time
      // this instruction runs.
      case Op::Today:
        *sp++ = number(int64_t{today ? today() : calendar::today()});
        break;

      case Op::Add:
        --sp;
        sp[-1].number = sp[-1].number + sp[0].number;
        break;
      case Op::Subtract:
        --sp;
        sp[-1].number = sp[-1].number - sp[0].number;
        break;
      case Op::Multiply:
        --sp;
        sp[-1].number = sp[-1].number * sp[0].number;
        break;
      case Op::Divide:
        --sp;
        sp[-1].number = sp[-1].number / sp[0].number;
        break;
      case Op::Power:
        --sp;
        sp[-1].number = sp[-1].number.power(sp[0].number);
        break;
      case Op::Negate:
        sp[-1].number = -sp[-1].number;
        break;
      case Op::AddDays: {  // a = 1: the date is the right operand
        --sp;
        // Both operands are read before sp[-1] is overwritten, since the date may be in either
        // place: 30 + BORN has it on the right.
        const int32_t date = dayOf(in.a ? sp[0] : sp[-1]);
        const double days = (in.a ? sp[-1] : sp[0]).number.toDouble();
        sp[-1] = number(int64_t{calendar::addDays(date, days)});
        break;
      }
      case Op::SubtractDays:
        --sp;
        sp[-1] = number(int64_t{calendar::addDays(dayOf(sp[-1]), -sp[0].number.toDouble())});
        break;
      case Op::DaysBetween:
        --sp;
        // Day number 0 on either side gives 0 rather than a huge difference; days 105 and 100 give
        // 5.
        sp[-1] =
            sp[-1].number.isZero() || sp[0].number.isZero() ? number(int64_t{0}) : number(sp[-1].number - sp[0].number);
        break;

      case Op::ConcatPlus: {
        --sp;
        // The right part gets only the room the left one leaves: with a width of 6, parts of 4 and
        // 5 bytes contribute 4 and 2.
        const std::size_t left = std::min<std::size_t>(sp[-1].length, in.width);
        const std::size_t right = std::min<std::size_t>(sp[0].length, in.width - left);
        std::memmove(out, sp[-1].text, left);
        std::memmove(out + left, sp[0].text, right);
        sp[-1] = text(out, left + right);
        break;
      }
      case Op::ConcatMinus: {  // trailing blanks of the left part move to the end
        --sp;
        std::size_t left = std::min<std::size_t>(sp[-1].length, in.width);
        // The total is fixed before the blanks are stripped, so the result keeps its full length.
        // "AB  " and "CD" give a total of 6; left shrinks to 2, right is 2, and 2 blanks follow:
        // "ABCD  ".
        const std::size_t total = std::min<std::size_t>(left + sp[0].length, in.width);
        while (left > 0 && isBlank(sp[-1].text[left - 1])) --left;
        const std::size_t right = std::min<std::size_t>(sp[0].length, in.width - left);
        std::memmove(out, sp[-1].text, left);
        std::memmove(out + left, sp[0].text, right);
        std::memset(out + left + right, ' ', total - left - right);
        sp[-1] = text(out, total);
        break;
      }
      case Op::Upper:
      case Op::Lower: {
        const std::size_t n = std::min<std::size_t>(sp[-1].length, in.width);
        const char* src = sp[-1].text;
        if (in.op == Op::Upper) {
          for (std::size_t i = 0; i < n; ++i) out[i] = toUpper(src[i]);
        } else {
          for (std::size_t i = 0; i < n; ++i) out[i] = toLower(src[i]);
        }
        sp[-1] = text(out, n);
        break;
      }
      case Op::Str: {
        int length = 10;
        int decimals = 0;
        // Arguments come off in reverse, decimals before length, which leaves the value itself at
        // sp[-1]. Without them the text is 10 wide with no decimals.
        if (in.argc == 3) decimals = clampToInt((--sp)->number, 0, 30);
        if (in.argc >= 2) length = clampToInt((--sp)->number, 1, static_cast<int>(in.width));
        sp[-1].number.formatFixed(length, decimals, out);
        sp[-1] = text(out, static_cast<std::size_t>(length));
        break;
      }
      case Op::Dtos:
        calendar::formatStored(dayOf(sp[-1]), out);
        sp[-1] = text(out, 8);
        break;
      case Op::Dtoc:
        calendar::formatAmerican(dayOf(sp[-1]), out);
        sp[-1] = text(out, 8);
        break;
      case Op::Space: {
        const auto n = static_cast<std::size_t>(clampToInt(sp[-1].number, 0, static_cast<int>(in.width)));
        std::memset(out, ' ', n);
        sp[-1] = text(out, n);
        break;
      }
      case Op::Replicate: {
        --sp;
        const int times = clampToInt(sp[0].number, 0, static_cast<int>(in.width));
        const Slot piece = sp[-1];
        std::size_t n = 0;
        // Stops early for an empty piece or a full buffer, so a large count costs no extra turns.
        // "AB" three times into a width of 5 takes 2, 2 and 1 bytes: "ABABA".
        for (int i = 0; i < times && piece.length > 0 && n < in.width; ++i) {
          const std::size_t take = std::min<std::size_t>(piece.length, in.width - n);
          std::memcpy(out + n, piece.text, take);
          n += take;
        }
        sp[-1] = text(out, n);
        break;
      }
      case Op::Substr: {
        int count = static_cast<int>(in.width);
        if (in.argc == 3) count = clampToInt((--sp)->number, 0, static_cast<int>(in.width));
        const int start = clampToInt((--sp)->number, 1, 1 << 30);
        const Slot s = sp[-1];
        // A start past the end yields an empty text instead of a bad pointer. For "ABCDE" from 4
        // with count 5, from is 3 and only 2 bytes remain: "DE". Nothing is copied; the slot
        // points into the source text.
        const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(start - 1), s.length);
        sp[-1] = text(s.text + from, std::min<std::size_t>(static_cast<std::size_t>(count), s.length - from));
        break;
      }
      case Op::Left:
      case Op::Right: {
        --sp;
        const Slot s = sp[-1];
        // Capping n at the text length keeps s.length - n from wrapping below zero. The last 2 of
        // "ABCDE" start at offset 3.
        const auto n = std::min<std::size_t>(
            static_cast<std::size_t>(clampToInt(sp[0].number, 0, static_cast<int>(in.width))), s.length);
        sp[-1] = text(in.op == Op::Left ? s.text : s.text + (s.length - n), n);
        break;
      }
      case Op::Rtrim:
      case Op::Ltrim:
      case Op::Alltrim: {
        const char* p = sp[-1].text;
        std::size_t n = sp[-1].length;
        // Trimming only narrows the view. In Alltrim the trailing blanks go first, so an all-blank
        // text is already empty when the leading ones are looked for.
        if (in.op != Op::Ltrim) {
          while (n > 0 && isBlank(p[n - 1])) --n;
        }
        if (in.op != Op::Rtrim) {
          while (n > 0 && isBlank(*p)) ++p, --n;
        }
        sp[-1] = text(p, n);
        break;
      }

      case Op::CompareC:
        --sp;
        sp[-1] = number(int64_t{holds(static_cast<Relation>(in.a), compareText(sp[-1], sp[0]))});
        break;
      case Op::CompareN:
        --sp;
        sp[-1] = number(int64_t{holds(static_cast<Relation>(in.a), compare(sp[-1].number, sp[0].number))});
        break;
      case Op::CompareL: {
        --sp;
        // As 0 and 1 the difference is a valid order: false against true gives -1, so false sorts
        // first.
        const int l = isTrue(sp[-1]);
        const int r = isTrue(sp[0]);
        sp[-1] = number(int64_t{holds(static_cast<Relation>(in.a), l - r)});
        break;
      }
      case Op::Contains: {  // an empty left part is contained nowhere
        --sp;
        // The length test is needed because find reports an empty text as found at position 0.
        const bool found = sp[-1].length > 0 && view(sp[0]).find(view(sp[-1])) != std::string_view::npos;
        sp[-1] = number(int64_t{found});
        break;
      }
      case Op::And:
        --sp;
        // Both operands have already been computed by earlier instructions, so there is no short
        // circuit here or in Or.
        sp[-1] = number(int64_t{isTrue(sp[-1]) && isTrue(sp[0])});
        break;
      case Op::Or:
        --sp;
        sp[-1] = number(int64_t{isTrue(sp[-1]) || isTrue(sp[0])});
        break;
      case Op::Not:
        sp[-1] = number(int64_t{!isTrue(sp[-1])});
        break;
      case Op::Iif:
        // The stack holds condition, then-value and else-value. Dropping two leaves them at
        // sp[-1], sp[0] and sp[1]. Both branches have been evaluated by now; this only picks one.
        sp -= 2;
        sp[-1] = isTrue(sp[-1]) ? sp[0] : sp[1];
        break;

      case Op::Val:
        sp[-1] = number(Decimal::parse(view(sp[-1])));
        break;
      case Op::Ctod:
        sp[-1] = number(int64_t{calendar::parseAmerican(view(sp[-1]))});
        break;
      case Op::Len:
        // Counts trailing blanks too: a C10 field has length 10 however short its content, unless
        // it is trimmed first.
        sp[-1] = number(int64_t{sp[-1].length});
        break;
      case Op::Year:
        sp[-1] = dateParts(sp[-1], &calendar::Civil::year);
        break;
      case Op::Month:
        sp[-1] = dateParts(sp[-1], &calendar::Civil::month);
        break;
      case Op::Day:
        sp[-1] = dateParts(sp[-1], &calendar::Civil::day);
        break;
      case Op::Abs:
        sp[-1].number = sp[-1].number.abs();
        break;
      case Op::Int:
        sp[-1].number = sp[-1].number.truncated();
        break;
    }
  }
  return stack[0];
}

}  // namespace dbase::expr
