#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Zip archives made by the tests themselves, with minizip's writer.
namespace tavlok::test {

struct ZipItem {
    ZipItem(std::string name, std::string data = {}, bool utf8Name = false, bool stored = false,
            std::optional<std::uint32_t> crc = std::nullopt)
        : name(std::move(name)), data(std::move(data)), utf8Name(utf8Name), stored(stored), crc(crc) {}

    std::string name;  // stored as given (end it in "/" for a folder entry)
    std::string data;
    bool utf8Name;                     // set the flag that marks a UTF-8 name
    bool stored;                       // no compression
    std::optional<std::uint32_t> crc;  // a CRC-32 to store instead of the right one (the data is stored)
};

// Writes the archive at an OS path, making its folders; throws std::runtime_error when minizip fails.
void WriteZip(const std::string& osPath, const std::vector<ZipItem>& items);

// An archive of one deflated entry whose directory holds `records` records, all pointing at that entry's
// data, named "r000.so", "r001.so"...: the shape of an archive that would unpack one large entry once for
// every record. minizip's writer cannot make one, so it is put together here byte by byte.
void WriteZipOfRecordsOverOneEntry(const std::string& osPath, const std::string& data, int records);

// Replaces every occurrence of `from` in the file by `to` (same length): how a test gets bytes such as NUL
// into a stored name, which minizip's writer takes as a C string.
void PatchFile(const std::string& osPath, std::string_view from, std::string_view to);

// Bytes that deflate about as well as machine code does (roughly to half), from a fixed seed.
std::string CodeLikeBytes(std::size_t size, std::uint32_t seed);

}  // namespace tavlok::test
