/*
 * Builds ZIP files on disk for tests, partly through libzip and partly by editing bytes directly.
 * An archive is first written whole; putProgramStubInFront and damage then load a finished file,
 * change it in memory and write it back, so they must run after the writer. The byte edits depend
 * on ZIP's fixed field offsets and little-endian numbers. Failures found here are thrown as
 * std::runtime_error.
 */
#include "test_archive.h"

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <sys/stat.h>

#include "file_bytes.h"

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
            // The high 16 bits carry the Unix file type and permissions: a regular file with mode
            // 0644 gives 0x81A4 << 16 = 0x81A40000. A symlink without a mode gets 0777, because
            // its type must be stored for it to be recognised as a link.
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
    // The 4-byte signature and 18 zero bytes make the 22-byte end record: no entries, directory
    // size and offset 0, no comment.
    endOfCentralDirectory.append(18, '\0');
    okv::test::writeText(path, endOfCentralDirectory);
}

namespace {

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Works from the highest byte down, so 00 01 00 00 reads as 256. The unsigned cast keeps bytes
    // above 0x7F from being sign-extended.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

void putProgramStubInFront(const std::filesystem::path& path, std::size_t stubSize) {
    std::string bytes = okv::test::readText(path);
    auto end = bytes.rfind(std::string("PK\x05\x06", 4));  // no archive comment: the last record
    if (end == std::string::npos) throw std::runtime_error("no end record");
    std::uint32_t directory = get32(bytes, end + 16);
    auto entries = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[end + 10]) |
                                              static_cast<unsigned char>(bytes[end + 11]) << 8);
    // The stub is not in `bytes` yet, so the walk uses the old directory offset.
    std::size_t at = directory;
    for (std::uint16_t n = 0; n < entries; ++n) {
        // Offset 42 of a directory entry holds the position of its local header.
        put32(bytes, at + 42, get32(bytes, at + 42) + static_cast<std::uint32_t>(stubSize));
        auto length = [&](std::size_t field) {
            return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + field]) |
                                            static_cast<unsigned char>(bytes[at + field + 1]) << 8);
        };
        // An entry is 46 fixed bytes plus name, extra field and comment: "a.txt" with neither of
        // the others advances 51 bytes.
        at += 46 + length(28) + length(30) + length(32);
    }
    put32(bytes, end + 16, directory + static_cast<std::uint32_t>(stubSize));
    std::string stub = "MZ";
    stub.resize(stubSize, '\0');
    okv::test::writeText(path, stub + bytes);
}

void damage(const std::filesystem::path& path, const std::string& data) {
    std::string bytes = okv::test::readText(path);
    auto at = bytes.find(data);
    if (at == std::string::npos) throw std::runtime_error("data not found in archive");
    // For "hello" this changes index 2, 'l' to 'L'. The length stays the same, so all offsets
    // still hold.
    bytes[at + data.size() / 2] ^= 0x20;
    okv::test::writeText(path, bytes);
}

}  // namespace okv::zip::testing
