#include "test_archive.h"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace okv::zip::testing {

void writeArchive(const std::filesystem::path& path, const std::vector<TestEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("cannot create test archive");
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == TestEntry::Folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the buffer at zip_close; the entries outlive it.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index >= 0 && entry.stored)
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        if (index < 0) throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
        mode_t type = entry.kind == TestEntry::Symlink ? S_IFLNK : entry.kind == TestEntry::Folder ? S_IFDIR : S_IFREG;
        auto at = static_cast<zip_uint64_t>(index);
        if (entry.kind == TestEntry::Symlink || entry.mode) {
            zip_uint32_t attributes = static_cast<zip_uint32_t>(type | entry.mode.value_or(0777)) << 16;
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, attributes);
        } else {
            // As the maker's packages come: made on Windows, no Unix permissions.
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, 0);
        }
    }
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write test archive");
}

void writeEmptyArchive(const std::filesystem::path& path) {
    std::string endOfCentralDirectory("PK\x05\x06", 4);
    endOfCentralDirectory.append(18, '\0');
    std::ofstream(path, std::ios::binary) << endOfCentralDirectory;
}

void damage(const std::filesystem::path& path, const std::string& data) {
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto at = bytes.find(data);
    if (at == std::string::npos) throw std::runtime_error("data not found in archive");
    bytes[at + data.size() / 2] ^= 0x20;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace okv::zip::testing
