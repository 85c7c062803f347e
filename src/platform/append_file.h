#pragma once

#include <cstdint>
#include <string_view>

// A file that is only ever appended to, for logs. The descriptor is close-on-exec, so no child (the game)
// inherits it. Not thread-safe: its owner serialises the calls.
namespace tavlok::fs {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    // Two owners of one descriptor would close it twice.
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;

    // Opens (creating when missing, permission 0644 before the umask) the file at a GBK path for appending.
    // False when the path has no OS form (reported) or the file cannot be opened; the object is then closed.
    [[nodiscard]] bool Open(std::string_view gbkPath);
    bool IsOpen() const { return fd_ >= 0; }
    // The file's length now, 0 when closed or unknown.
    std::int64_t Length() const;
    // Appends all bytes, retrying after short writes; -1 on failure, else the count written.
    [[nodiscard]] std::int64_t Append(std::string_view bytes);
    void Close();

private:
    int fd_ = -1;
};

}  // namespace tavlok::fs
