// builder.h - making a product folder for Mendrel from the CMS files.
#pragma once

#include <string>

namespace icddata {

// Writes OUT/data/ICD-10 (with its index tags), OUT/data/ICDCAT-10, the
// agreement with its digest file, and the six reference documents. Returns 0,
// or 1 after telling what failed on stderr. Needs a QGuiApplication (fonts).
int buildProduct(const std::string& gemPath, const std::string& orderPath, const std::string& agreementPath,
                 const std::string& outFolder);

}  // namespace icddata
