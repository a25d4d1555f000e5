// HashMod.h - the SHA-1 digest of a file, and the check of the licence
// agreement against its digest file.
//
// The digest file "icdEula.sha1" lies beside "icdEula.txt". Its first line is
// the agreement's SHA-1 as 40 lower-case hexadecimal digits, optionally
// followed by a comma and any text (the builder writes ",icdEula.txt").
#pragma once

#include <optional>
#include <string>

namespace mendrel {

inline constexpr const char* kEulaFile = "icdEula.txt";
inline constexpr const char* kEulaDigestFile = "icdEula.sha1";

// Lower-case hexadecimal SHA-1 of the file's bytes; nullopt when it cannot be read.
std::optional<std::string> sha1OfFile(const std::string& path);

// The digest line for an agreement file, as the digest file's first line holds it.
std::string digestLine(const std::string& digest);

// True when the digest file beside the agreement (in `folder`, ending in "/")
// can be read, its first line's digest is not empty, and it equals the
// agreement's digest character for character.
bool eulaDigestPasses(const std::string& folder);

}  // namespace mendrel
