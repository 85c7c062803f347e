#include "support/zip_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <zip.h>
#include <zlib.h>

namespace tavlok::test {

void WriteZip(const std::string& osPath, const std::vector<ZipItem>& items) {
    std::filesystem::create_directories(std::filesystem::path(osPath).parent_path());
    zipFile zf = zipOpen64(osPath.c_str(), APPEND_STATUS_CREATE);
    if (!zf) throw std::runtime_error("zipOpen64 failed: " + osPath);
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        bool raw = item.crc.has_value();
        int method = item.stored || raw ? 0 : Z_DEFLATED;
        uLong flags = item.utf8Name ? (1u << 11) : 0;
        int opened = zipOpenNewFileInZip4_64(zf, item.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                             Z_DEFAULT_COMPRESSION, raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                             Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags, 1);
        if (opened != ZIP_OK) throw std::runtime_error("zipOpenNewFileInZip failed: " + item.name);
        if (!item.data.empty() &&
            zipWriteInFileInZip(zf, item.data.data(), static_cast<unsigned>(item.data.size())) != ZIP_OK)
            throw std::runtime_error("zipWriteInFileInZip failed");
        int closed = raw ? zipCloseFileInZipRaw64(zf, item.data.size(), *item.crc) : zipCloseFileInZip(zf);
        if (closed != ZIP_OK) throw std::runtime_error("zipCloseFileInZip failed");
    }
    if (zipClose(zf, nullptr) != ZIP_OK) throw std::runtime_error("zipClose failed");
}

void PatchFile(const std::string& osPath, std::string_view from, std::string_view to) {
    if (from.size() != to.size()) throw std::runtime_error("PatchFile needs texts of one length");
    std::string bytes;
    {
        std::ifstream in(osPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
        bytes.replace(at, to.size(), to);
    std::ofstream out(osPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot rewrite " + osPath);
}

std::string CodeLikeBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // Half the bytes from a small alphabet, half random: deflate gets about 2:1, as on shared libraries.
        bytes[i] = static_cast<char>((state >> 24) & 1 ? "\x00\x48\x89\x8b\xe8\xff\x0f\x01"[(state >> 16) & 7]
                                                       : static_cast<char>(state >> 8));
    }
    return bytes;
}

}  // namespace tavlok::test
