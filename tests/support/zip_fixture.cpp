/*
 * Builds zip archives on disk for tests. WriteZip drives minizip's writer entry by entry.
 * WriteZipOfRecordsOverOneEntry puts an archive together byte by byte from a raw deflate stream
 * and its CRC-32, and PatchFile edits any written file in place. CodeLikeBytes gives repeatable,
 * compressible input for them. Failures of minizip, zlib or file writes throw std::runtime_error.
 */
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
        // A given CRC means raw mode: the bytes go in as they are, so the method must be 0
        // (stored). Closing then writes the caller's CRC, with the data's size as the uncompressed
        // size.
        bool raw = item.crc.has_value();
        int method = item.stored || raw ? 0 : Z_DEFLATED;
        // Bit 11 of the general-purpose flags marks the name as UTF-8.
        uLong flags = item.utf8Name ? (1u << 11) : 0;
        // -MAX_WBITS asks for a raw deflate stream with no zlib header, which is what zip entries
        // hold. The final 1 asks for zip64 fields.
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

namespace {

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound is the largest output this input can give, so one Z_FINISH call has to end the
    // stream. Anything short of Z_STREAM_END throws after the stream is cleaned up.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace

void WriteZipOfRecordsOverOneEntry(const std::string& osPath, const std::string& data, int records) {
    // The cap keeps every name at three digits (999 gives r999.so). So all names share the length
    // of name(0), which common writes into every header.
    if (records < 1 || records > 1000) throw std::runtime_error("1 to 1000 records");
    const std::string deflated = RawDeflate(data);
    const auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    auto name = [](int i) {
        std::string digits = std::to_string(i);
        return "r" + std::string(3 - digits.size(), '0') + digits + ".so";
    };
    // The fields a local header and a directory record share: version needed, flags, method, time, date,
    // CRC-32, both sizes and the name's length.
    auto common = [&](std::string& out) {
        PutLittleEndian(out, 20, 2);
        PutLittleEndian(out, 0, 2);
        PutLittleEndian(out, Z_DEFLATED, 2);
        PutLittleEndian(out, 0, 2);
        // This is a DOS date: the day is in bits 0 to 4, the month starts at bit 5 and the years
        // since 1980 start at bit 9. Here that is day 1, month 1, year offset 0.
        PutLittleEndian(out, (1 << 5) | 1, 2);  // 1 January 1980
        PutLittleEndian(out, crc, 4);
        PutLittleEndian(out, static_cast<std::uint32_t>(deflated.size()), 4);
        PutLittleEndian(out, static_cast<std::uint32_t>(data.size()), 4);
        PutLittleEndian(out, static_cast<std::uint32_t>(name(0).size()), 2);
        PutLittleEndian(out, 0, 2);  // no extra field
    };
    std::string zip;
    PutLittleEndian(zip, 0x04034b50, 4);
    common(zip);
    zip += name(0) + deflated;
    const auto directoryAt = static_cast<std::uint32_t>(zip.size());
    for (int i = 0; i < records; ++i) {
        PutLittleEndian(zip, 0x02014b50, 4);
        PutLittleEndian(zip, 20, 2);  // made by
        common(zip);
        PutLittleEndian(zip, 0, 2);  // comment length
        PutLittleEndian(zip, 0, 2);  // disk
        PutLittleEndian(zip, 0, 2);  // internal attributes
        PutLittleEndian(zip, 0, 4);  // external attributes
        PutLittleEndian(zip, 0, 4);  // every record: the one local header at offset 0
        zip += name(i);
    }
    // Each record is 46 fixed bytes plus a 7-byte name, so 3 records give a directorySize of 159.
    const auto directorySize = static_cast<std::uint32_t>(zip.size()) - directoryAt;
    PutLittleEndian(zip, 0x06054b50, 4);
    // One 4-byte zero covers two 2-byte fields: this disk and the disk where the directory starts.
    // The two counts that follow are the records on this disk and the records in total.
    PutLittleEndian(zip, 0, 4);  // disk numbers
    PutLittleEndian(zip, static_cast<std::uint32_t>(records), 2);
    PutLittleEndian(zip, static_cast<std::uint32_t>(records), 2);
    PutLittleEndian(zip, directorySize, 4);
    PutLittleEndian(zip, directoryAt, 4);
    PutLittleEndian(zip, 0, 2);  // no comment
    std::filesystem::create_directories(std::filesystem::path(osPath).parent_path());
    std::ofstream out(osPath, std::ios::binary | std::ios::trunc);
    out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    if (!out) throw std::runtime_error("cannot write " + osPath);
}

void PatchFile(const std::string& osPath, std::string_view from, std::string_view to) {
    if (from.size() != to.size()) throw std::runtime_error("PatchFile needs texts of one length");
    std::string bytes;
    {
        std::ifstream in(osPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Each new search starts at the end of the last replacement, so replaced text is never matched
    // again. Equal lengths keep every later offset valid.
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
        bytes.replace(at, to.size(), to);
    std::ofstream out(osPath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot rewrite " + osPath);
}

std::string CodeLikeBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    // The seed is mixed by a multiplication modulo 2^32. Each step after that is a 32-bit linear
    // congruential update that wraps through unsigned overflow.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        // Bit 24 of the state chooses the branch: when set, one of the eight table bytes is picked
        // by bits 16 to 18; when clear, bits 8 to 15 become the byte.
        state = state * 1664525u + 1013904223u;
        // Half the bytes from a small alphabet, half random: deflate gets about 2:1, as on shared libraries.
        bytes[i] = static_cast<char>((state >> 24) & 1 ? "\x00\x48\x89\x8b\xe8\xff\x0f\x01"[(state >> 16) & 7]
                                                       : static_cast<char>(state >> 8));
    }
    return bytes;
}

}  // namespace tavlok::test
