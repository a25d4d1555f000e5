#pragma once
// Whether a stored entry name may be written below the destination folder,
// and which folders and file name it stands for.

#include <string>
#include <string_view>
#include <vector>

namespace okv::zip {

enum class EntryKind { File, Folder, Link, Special };

struct EntryName {
    std::vector<std::string> folders;  // "." and empty components dropped
    std::string leaf;                  // file or last folder name; empty for the root itself
    bool isFolder = false;             // the name ended in '/'
    std::string problem;               // why it is refused; empty when safe
};

// Splits and checks a stored name. Refused: an empty name, an absolute name,
// a drive prefix ("C:"), a backslash anywhere (a Windows separator the archive
// should not hold), a ".." component, a control character, and any entry that
// is a link or a special file.
EntryName checkEntryName(std::string_view name, EntryKind kind);

}  // namespace okv::zip
