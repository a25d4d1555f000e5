// lexer.cpp - tokens of the dBASE expression language.
#include "lexer.h"

#include <cctype>

namespace dbase::expr {
namespace {

// Cuts expression text into tokens, one per call of next, choosing the token kind from the first
// character after any white space. Token texts are views into the caller's text, which must
// therefore outlive them. At the end of the text next keeps returning End. An unreadable token
// moves the position to the end, so a single Invalid is followed by End.
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Only the first argument is folded to upper case, so the second must already be upper case: "and"
// matches "AND", but nothing matches "and".
bool sameWord(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != upper[i]) return false;
  }
  return true;
}

}  // namespace

Token Lexer::next() {
  while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r' || text_[at_] == '\n')) {
    ++at_;
  }
  Token t;
  t.position = at_ + 1;
  if (at_ >= text_.size()) return t;
  const std::size_t start = at_;
  const char c = text_[at_];
  const char following = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
  const auto single = [&](Tok kind, std::size_t length = 1) {
    t.kind = kind;
    t.text = text_.substr(start, length);
    at_ += length;
    return t;
  };

  // A leading point starts a number only before a digit: .5 is a number, while .T. goes on to the
  // operator branch below.
  if (isDigit(c) || (c == '.' && isDigit(following))) {
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    // A point belongs to the number unless it starts an operator: 1.AND.
    if (at_ < text_.size() && text_[at_] == '.' && !(at_ + 1 < text_.size() && isLetter(text_[at_ + 1]))) {
      ++at_;
      while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    }
    t.kind = Tok::Number;
    t.text = text_.substr(start, at_ - start);
    return t;
  }
  if (isLetter(c)) {
    while (at_ < text_.size() && (isLetter(text_[at_]) || isDigit(text_[at_]))) ++at_;
    t.kind = Tok::Name;
    t.text = text_.substr(start, at_ - start);
    return t;
  }
  if (c == '"' || c == '\'' || c == '[' || c == '{') {
    const char close = c == '[' ? ']' : c == '{' ? '}' : c;
    // There is no escape character: the first closing mark ends the text, so a quote inside must
    // differ from the one around it, as in "it's". Two adjacent quotes give a String token with
    // empty text.
    const std::size_t end = text_.find(close, start + 1);
    if (end == std::string_view::npos) {
      t.kind = Tok::Invalid;
      t.text = text_.substr(start, 1);
      t.problem = c == '{' ? "unterminated date" : "unterminated string";
      at_ = text_.size();
      return t;
    }
    t.kind = c == '{' ? Tok::Date : Tok::String;
    t.text = text_.substr(start + 1, end - start - 1);
    at_ = end + 1;
    return t;
  }
  if (c == '.') {
    // The word between the two points must match exactly, without blanks. For .AND. at offset 0
    // the second point is at 4, so the token is 4 - 0 + 1 = 5 characters long.
    const std::size_t end = text_.find('.', start + 1);
    if (end != std::string_view::npos) {
      const std::string_view word = text_.substr(start + 1, end - start - 1);
      struct Word {
        std::string_view name;
        Tok kind;
      };
      static constexpr Word kWords[] = {{"AND", Tok::And}, {"OR", Tok::Or},  {"NOT", Tok::Not}, {"T", Tok::True},
                                        {"F", Tok::False}, {"Y", Tok::True}, {"N", Tok::False}};
      for (const Word& w : kWords) {
        if (sameWord(word, w.name)) return single(w.kind, end - start + 1);
      }
    }
    t.kind = Tok::Invalid;
    t.text = text_.substr(start, 1);
    t.problem = "unknown operator";
    at_ = text_.size();
    return t;
  }
  switch (c) {
    case '(':
      return single(Tok::LParen);
    case ')':
      return single(Tok::RParen);
    case ',':
      return single(Tok::Comma);
    case '+':
      return single(Tok::Plus);
    case '-':
      return single(Tok::Minus);
    case '*':
      return following == '*' ? single(Tok::Power, 2) : single(Tok::Star);
    case '/':
      return single(Tok::Slash);
    case '^':
      return single(Tok::Power);
    case '=':
      return single(Tok::Equal);
    case '#':
      return single(Tok::NotEqual);
    case '$':
      return single(Tok::Dollar);
    case '!':
      // A lone ! leaves the switch and ends up as Invalid.
      if (following == '=') return single(Tok::NotEqual, 2);
      break;
    case '<':
      if (following == '>') return single(Tok::NotEqual, 2);
      if (following == '=') return single(Tok::LessEqual, 2);
      return single(Tok::Less);
    case '>':
      if (following == '=') return single(Tok::GreaterEqual, 2);
      return single(Tok::Greater);
    default:
      break;
  }
  t.kind = Tok::Invalid;
  t.text = text_.substr(start, 1);
  t.problem = "unexpected character";
  at_ = text_.size();
  return t;
}

}  // namespace dbase::expr
