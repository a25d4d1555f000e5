// compiler.h - parses expression text into a Program, checking types and widths.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "expr.h"
#include "program.h"

namespace dbase::expr {

// Throws nothing: a failure comes back in `error` with a null program.
std::unique_ptr<Program> compileProgram(std::string_view text, std::span<const FieldDesc> fields,
                                        const CompileOptions& options, Error& error);

}  // namespace dbase::expr
