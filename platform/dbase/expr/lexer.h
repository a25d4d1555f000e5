// lexer.h - splits expression text into tokens.
#pragma once

#include <cstddef>
#include <string_view>

namespace dbase::expr {

enum class Tok {
  End,
  Number,
  String,
  Date,
  Name,
  LParen,
  RParen,
  Comma,
  Plus,
  Minus,
  Star,
  Slash,
  Power,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  Dollar,
  And,
  Or,
  Not,
  True,
  False,
  Invalid,  // text holds what could not be read; message says why
};

struct Token {
  Tok kind = Tok::End;
  std::size_t position = 0;       // 1-based
  std::string_view text;          // the token; for String and Date the contents
  const char* problem = nullptr;  // for Invalid
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}
  Token next();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace dbase::expr
