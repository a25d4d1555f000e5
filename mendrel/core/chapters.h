// chapters.h - the ICD-9-CM chapter a looked-up code falls in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel {

// The chapter label text (with its leading blank) for a code as the ICD-9
// box shows it; nullopt when the code falls into no chapter.
std::optional<std::string> icd9Chapter(std::string_view code);

// Every text the chapter label can show, so that the label can be made to fit
// the longest.
std::vector<std::string> icd9ChapterLabels();

}  // namespace mendrel
