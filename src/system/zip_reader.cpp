/*
 * Wraps a zip::Archive and turns its status codes into true or false, except where a read count or
 * an extraction status is passed through. A caller opens an archive and steps through entries with
 * GoToNextEntry; each entry is either read with OpenCurrentEntry, repeated ReadCurrentEntry calls
 * and CloseCurrentEntry, or extracted. Every extraction passes the same limits_, so caps set
 * beforehand apply to all of them. Entry names are converted to GBK here.
 */
#include "system/zip_reader.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/codec.h"

namespace tavlok {
namespace {

// Caps one read's buffer, so a large size argument never allocates more than 1 MiB at a time.
constexpr std::int32_t kLargestRead = 1 << 20;

// UTF-8 cut at an arbitrary byte, without a last character that the cut left incomplete.
std::string_view WithoutCutCharacter(std::string_view utf8) {
    std::size_t start = utf8.size();
    int continuation = 0;
    // Steps back over at most four trailing continuation bytes (10xxxxxx); the byte before them is
    // the lead.
    while (start > 0 && continuation < 4 && (static_cast<unsigned char>(utf8[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    // Nothing but continuation bytes, or an empty text: there is no lead to judge, so the text is
    // kept.
    if (start == 0) return utf8;
    auto lead = static_cast<unsigned char>(utf8[start - 1]);
    // The lead's range gives the continuation bytes it needs. Example: "ab" followed by E4 BD has
    // one continuation after the lead E4, which needs two, so "ab" is returned; a lone trailing E4
    // is dropped the same way.
    int needed = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    return continuation < needed ? utf8.substr(0, start - 1) : utf8;
}

}  // namespace

bool ZipReader::Open(std::string_view path) { return archive_.Open(path); }

bool ZipReader::GetEntryCount(std::int32_t& count) {
    std::uint64_t entries = 0;
    if (archive_.GetEntryCount(entries) != zip::kZipOk) return false;
    // Counts above INT32_MAX are clamped rather than wrapped into a negative number; on failure
    // `count` is untouched.
    count = static_cast<std::int32_t>(std::min<std::uint64_t>(entries, std::numeric_limits<std::int32_t>::max()));
    return true;
}

bool ZipReader::Close() { return archive_.Close() == zip::kZipOk; }

bool ZipReader::GoToNextEntry() { return archive_.GoToNextEntry() == zip::kZipOk; }

bool ZipReader::OpenCurrentEntry() { return archive_.OpenCurrentEntry() == zip::kZipOk; }

std::int32_t ZipReader::ReadCurrentEntry(Bytes& bytes, std::int32_t size) {
    if (size < 1) return zip::kZipParamError;
    size = std::min(size, kLargestRead);
    // Left uninitialised: only the first `result` bytes, which the archive filled, are copied out,
    // and they replace what `bytes` held.
    auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size));
    int result = archive_.ReadCurrentEntry(buffer.get(), static_cast<unsigned>(size));
    if (result > 0) bytes.assign(buffer.get(), static_cast<std::size_t>(result));
    return result;
}

bool ZipReader::CloseCurrentEntry() { return archive_.CloseCurrentEntry() == zip::kZipOk; }

bool ZipReader::ExtractCurrentEntry(std::string_view path) {
    // The caller's path: its folder is the root, and only its last name is extracted below it.
    std::string_view name = path;
    bool isFolder = name.size() > 1 && name.ends_with('/');
    if (isFolder) name.remove_suffix(1);
    std::size_t slash = name.rfind('/');  // never inside a GBK character: trail bytes start at 0x40
    // Examples: "lib/a.so" gives root "lib" and name "a.so"; "a.so" gives root "."; "/a.so" gives
    // root "/"; "out/dir/" gives root "out" and relative "dir/".
    Text root = slash == std::string_view::npos ? Text(".") : slash == 0 ? Text("/") : Text(name.substr(0, slash));
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    Text relative = Text(name) + (isFolder ? "/" : "");
    // Only Written counts as success, so a folder entry's FolderMade gives false.
    return archive_.ExtractCurrentEntry(root, relative, limits_) == zip::ExtractStatus::Written;
}

zip::ExtractStatus ZipReader::ExtractCurrentEntryBelow(std::string_view folder, std::string_view relative) {
    return archive_.ExtractCurrentEntry(folder, relative, limits_);
}

bool ZipReader::GetCurrentEntryName(Text& name, bool* whole) {
    zip::EntryName stored;
    if (archive_.GetCurrentEntryName(stored, kZipEntryNameLimit) != zip::kZipOk) return false;
    if (stored.utf8) {
        // A cut may split the last character; it is dropped rather than failing the whole name.
        std::string_view utf8 = stored.complete ? std::string_view(stored.bytes) : WithoutCutCharacter(stored.bytes);
        // The conversion is strict, so a name with no GBK form fails the call rather than being
        // altered.
        auto gbk = codec::Utf8ToGbkStrict(utf8);
        if (!gbk) return false;
        name = std::move(*gbk);
    } else {
        name = std::move(stored.bytes);
    }
    // `whole` is set only when a name was returned.
    if (whole) *whole = stored.complete;
    return true;
}

}  // namespace tavlok
