/*
 * Splits a stored entry name at its slashes into folder names and a final name, with the refusals
 * that need no splitting made first and the ".." check made on each part as it is cut.
 */
#include "entry_names.h"

#include <cctype>

namespace okv::zip {

EntryName checkEntryName(std::string_view name, EntryKind kind) {
    EntryName result;
    auto refuse = [&](const char* why) {
        result.problem = why;
        return result;
    };
    if (kind == EntryKind::Link) return refuse("it is a symbolic link");
    if (kind == EntryKind::Special) return refuse("it is a device or other special file");
    if (name.empty()) return refuse("it has no name");
    if (name.front() == '/') return refuse("it is an absolute path");
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return refuse("it starts with a drive letter");
    for (char c : name) {
        if (c == '\\') return refuse("it holds a backslash");
        // The cast matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative and fall
        // below 0x20.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return refuse("it holds a control character");
    }

    result.isFolder = name.back() == '/' || kind == EntryKind::Folder;
    std::vector<std::string> parts;
    while (!name.empty()) {
        auto cut = name.find('/');
        auto part = name.substr(0, cut);
        name = cut == std::string_view::npos ? std::string_view() : name.substr(cut + 1);
        if (part == "..") return refuse("it climbs out of the destination folder (\"..\")");
        // "./a//b.txt" gives folders {"a"} and leaf "b.txt"; "./" leaves no parts and passes as
        // the root folder, while a file entry "." is refused below.
        if (!part.empty() && part != ".") parts.emplace_back(part);
    }
    if (!parts.empty()) {
        result.leaf = std::move(parts.back());
        parts.pop_back();
    } else if (!result.isFolder) {
        return refuse("it names no file");
    }
    result.folders = std::move(parts);
    return result;
}

}  // namespace okv::zip
