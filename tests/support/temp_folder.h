#pragma once

#include <string>
#include <string_view>

namespace tavlok::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end of the
// test. Its path is plain ASCII, so it is the same in GBK and UTF-8, and it carries no closing "/".
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(std::string_view relative) const;

    // Test set-up helpers; `relative` is GBK and is converted for the file system. Parents are made.
    void WriteFile(std::string_view relative, std::string_view bytes = {}) const;
    void MakeFolder(std::string_view relative) const;
    bool Exists(std::string_view relative) const;

private:
    std::string path_;
};

}  // namespace tavlok::test
