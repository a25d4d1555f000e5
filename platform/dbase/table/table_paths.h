// table_paths.h - file names of a table's companions, found regardless of letter case.
//
// The tables come from systems whose file names ignore letter case
// (TDBF_DEMO.DBF beside TDBF_DEMO.dbt), so lookups here do too.
#pragma once

#include <string>
#include <string_view>

namespace dbase {

// path itself when it exists, else the one entry of its folder whose name
// equals it ignoring ASCII case; empty when there is none.
std::string findIgnoringCase(const std::string& path);

// path with its extension replaced (or added); the new extension takes the
// letter case of the old one (.dbf -> .dbt, .DBF -> .DBT).
std::string withExtension(const std::string& path, std::string_view upperExtension);

// The extension of path including the dot, or empty.
std::string_view extensionOf(std::string_view path);

// File name without folder and extension.
std::string stemOf(std::string_view path);

}  // namespace dbase
