// code_text.h - diagnosis codes as users type and write them, and as the CMS
// files hold them.
//
// The CMS files write codes without the period ("25000", "E119"); users write
// them with it ("250.00", "E11.9") or without it, in either letter case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gem {

enum class CodeSystem { Icd9, Icd10 };

// The CMS form of a typed code: blanks around it dropped, letters upper-cased,
// the period removed. nullopt when the text cannot be a code of the system: a
// period anywhere but after the code's category (three characters, four for an
// ICD-9 E code), more than one period, or characters a code never holds.
std::optional<std::string> cmsForm(std::string_view typed, CodeSystem system);

// "25000" -> "250.00", "E8490" -> "E849.0", "311" -> "311", "E119" -> "E11.9",
// "A70" -> "A70": the code with its period, as users write it.
std::string writtenForm(std::string_view cmsCode, CodeSystem system);

}  // namespace gem
