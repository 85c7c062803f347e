/*
 * Makes a private scratch folder when constructed and deletes its whole tree, without throwing,
 * when destroyed. The set-up helpers turn GBK relative names into UTF-8 OS paths under it.
 */
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/codec.h"

namespace tavlok::test {
namespace {

std::filesystem::path OsPath(const std::string& root, std::string_view relative) {
    // Only the relative part is converted, because the root made by mkdtemp is ASCII.
    return std::filesystem::path(root) / codec::GbkToUtf8(relative);
}

}  // namespace

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp fills in the X's in place and creates
    // the folder; if it fails, the constructor throws.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavlok-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

void TempFolder::WriteFile(std::string_view relative, std::string_view bytes) const {
    auto p = OsPath(path_, relative);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void TempFolder::MakeFolder(std::string_view relative) const {
    std::filesystem::create_directories(OsPath(path_, relative));
}

bool TempFolder::Exists(std::string_view relative) const {
    std::error_code ec;
    // symlink_status counts a dangling link as present. On an error the status is left as not
    // found, so the answer is false.
    return std::filesystem::exists(std::filesystem::symlink_status(OsPath(path_, relative), ec));
}

}  // namespace tavlok::test
