#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/replace_file.h"

namespace tavlok::ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Names are compared in their UTF-8 form: only ASCII letters fold, and no byte of a multi-byte character can
// be taken for a letter (in GBK a trailing byte can be one).
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// What one line is to the reader.
struct LineView {
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;   // section or key, trimmed
    std::string_view value;  // raw, after the "="
};

LineView Classify(std::string_view line) {
    std::string_view text = Trim(line);
    if (text.empty() || text.front() == ';') return {};
    if (text.front() == '[') {
        text.remove_prefix(1);
        std::size_t close = text.find(']');
        return {LineView::Section, Trim(text.substr(0, close)), {}};
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return {};
    std::string_view name = Trim(text.substr(0, equals));
    if (name.empty()) return {};
    return {LineView::Key, name, text.substr(equals + 1)};
}

// Cuts GBK text to at most `limit` bytes without splitting a two-byte character.
Text CutGbk(Text text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t at = 0;
    while (at < limit) {
        std::size_t width = static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
        if (at + width > limit) break;
        at += width;
    }
    text.resize(at);
    return text;
}

// A value reads back as written unless the reader would trim or unquote it: those go inside double quotes,
// whose one pair the reader takes off again.
std::string QuotedIfNeeded(std::string_view value) {
    if (value.empty()) return {};
    const bool blankEnd = IsBlank(value.front()) || IsBlank(value.back());
    const bool quotedLook =
        value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
    if (!blankEnd && !quotedLook) return std::string(value);
    return "\"" + std::string(value) + "\"";
}

// Makes the folders of an OS path that are missing, each private to its owner. Folders that exist keep their
// permissions: a settings file may be pointed into a folder that is not ours to change.
bool MakeParentFolders(const std::string& osPath) {
    for (std::size_t slash = osPath.find('/', 1); slash != std::string::npos; slash = osPath.find('/', slash + 1)) {
        const std::string folder = osPath.substr(0, slash);
        if (::mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    const std::size_t last = osPath.rfind('/');
    return last == std::string::npos || last == 0 || (::stat(osPath.substr(0, last).c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The bytes of a file; Missing only when there is nothing at the path. Only a regular file is read, and the
// open never waits: a FIFO put at the path must not hold the window.
FileState ReadBytes(const std::string& osPath, std::string& bytes) {
    switch (fs::ReadRegularOsFile(osPath, kMaxFileBytes, bytes)) {
        case fs::RegularRead::Read:
            return FileState::Read;
        case fs::RegularRead::Missing:
            return FileState::Missing;
        case fs::RegularRead::Unreadable:
            break;
    }
    return FileState::Unreadable;
}

IniRead ReadOsFile(const std::string& osPath, std::string_view path) {
    IniRead result;
    std::string bytes;
    result.state = ReadBytes(osPath, bytes);
    if (result.state == FileState::Read) {
        if (auto document = IniDocument::Parse(bytes)) {
            result.document = std::move(*document);
        } else {
            result.state = FileState::Unreadable;
        }
    }
    if (result.state == FileState::Unreadable)
        ReportProblem(Text("设置文件无法读取（权限、大小超过 1 MB 或既不是 UTF-8 也不是 GBK 文本）：") + Text(path));
    return result;
}

}  // namespace

std::optional<IniDocument> IniDocument::Parse(std::string_view bytes) {
    IniDocument document;
    std::string fromGbk;
    if (bytes.starts_with(kBom)) {
        // The mark says UTF-8: a file that carries it and is not UTF-8 is damaged, not GBK.
        document.bom_ = kBom;
        bytes.remove_prefix(kBom.size());
        if (!codec::Utf8ToUtf16Strict(bytes)) return std::nullopt;
    } else if (!codec::Utf8ToUtf16Strict(bytes)) {
        // Saved in GBK, by an older launcher or an editor: read as such, and written back as UTF-8.
        auto utf8 = codec::GbkToUtf8Strict(bytes);
        if (!utf8) return std::nullopt;
        fromGbk = std::move(*utf8);
        bytes = fromGbk;
    }
    // A line ends at LF, CR LF or a lone CR (as some editors end them): a file of CR lines is not one long line.
    while (!bytes.empty()) {
        const std::size_t end = bytes.find_first_of("\r\n");
        Line line;
        if (end == std::string_view::npos) {
            line.text = bytes;
            bytes = {};
        } else {
            const std::size_t length = bytes.substr(end, 2) == "\r\n" ? 2 : 1;
            line.text = bytes.substr(0, end);
            line.ending = bytes.substr(end, length);
            bytes.remove_prefix(end + length);
        }
        document.lines_.push_back(std::move(line));
    }
    return document;
}

Text IniDocument::Get(std::string_view section, std::string_view key) const {
    const auto wantedSection = codec::GbkToUtf8Strict(section);
    const auto wantedKey = codec::GbkToUtf8Strict(key);
    if (!wantedSection || !wantedKey) return {};
    bool inSection = false;
    for (const Line& line : lines_) {
        const LineView view = Classify(line.text);
        if (view.kind == LineView::Section) {
            // The first section of the name is the one: a second one of the same name is never reached.
            if (inSection) return {};
            inSection = SameName(view.name, *wantedSection);
        } else if (inSection && view.kind == LineView::Key && SameName(view.name, *wantedKey)) {
            std::string_view value = Trim(view.value);
            if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
                value = value.substr(1, value.size() - 2);
            auto gbk = codec::Utf8ToGbkStrict(value);
            if (!gbk) {
                ReportProblem(Text("设置项的值无法用 GBK 表示，按空值读取：[") + Text(section) + "] " + Text(key));
                return {};
            }
            return CutGbk(std::move(*gbk), kMaxValueBytes);
        }
    }
    return {};
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const auto utf8Section = codec::GbkToUtf8Strict(section);
    const auto utf8Key = codec::GbkToUtf8Strict(key);
    const auto utf8Value = codec::GbkToUtf8Strict(value);
    if (!utf8Section || !utf8Key || !utf8Value) return false;
    // Names must come back as themselves through Classify.
    if (HasLineBreak(*utf8Section) || HasLineBreak(*utf8Key) || HasLineBreak(*utf8Value)) return false;
    const std::string_view sectionName = Trim(*utf8Section);
    const std::string_view keyName = Trim(*utf8Key);
    if (sectionName.find(']') != std::string_view::npos || keyName.empty() || keyName.front() == ';' ||
        keyName.front() == '[' || keyName.find('=') != std::string_view::npos)
        return false;

    const std::string newText = std::string(keyName) + "=" + QuotedIfNeeded(*utf8Value);
    // New lines end as the file's lines do; a new file's in LF.
    std::string ending = "\n";
    for (const Line& line : lines_) {
        if (!line.ending.empty()) {
            ending = line.ending;
            break;
        }
    }
    auto insertAt = [&](std::size_t at, std::string text) {
        if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = ending;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), ending});
    };

    std::optional<std::size_t> header;
    std::size_t lastInSection = 0;  // the line after which a new key goes
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const LineView view = Classify(lines_[i].text);
        if (view.kind == LineView::Section) {
            if (header) break;
            if (SameName(view.name, sectionName)) header = lastInSection = i;
        } else if (header && view.kind == LineView::Key) {
            if (SameName(view.name, keyName)) {
                lines_[i].text = newText;
                return true;
            }
            lastInSection = i;
        }
    }
    if (header) {
        insertAt(lastInSection + 1, newText);
    } else {
        insertAt(lines_.size(), "[" + std::string(sectionName) + "]");
        insertAt(lines_.size(), newText);
    }
    return true;
}

std::string IniDocument::Utf8() const {
    std::string bytes = bom_;
    for (const Line& line : lines_) bytes += line.text + line.ending;
    return bytes;
}

IniRead ReadIniFile(std::string_view path) {
    const auto os = fs::ToOsPath(path);
    if (!os || os->empty()) return {FileState::Missing, {}};
    return ReadOsFile(*os, path);
}

WriteResult WriteIniValues(std::string_view path, std::span<const IniEntry> entries) {
    const auto os = fs::ToOsPath(path);
    if (!os || os->empty() || os->back() == '/') {
        ReportProblem(Text("设置文件的路径无法使用：") + Text(path));
        return WriteResult::Failed;
    }
    IniRead current = ReadOsFile(*os, path);
    if (current.state == FileState::Unreadable) {
        ReportProblem(Text("设置文件未写入，原文件保持不变：") + Text(path));
        return WriteResult::Unreadable;
    }
    for (const IniEntry& entry : entries) {
        if (!current.document.Set(entry.section, entry.key, entry.value)) {
            ReportProblem(Text("设置项含有换行或无法写入的字符，设置文件未写入：[") + entry.section + "] " + entry.key);
            return WriteResult::Refused;
        }
    }
    const std::string bytes = current.document.Utf8();
    if (!MakeParentFolders(*os)) {
        ReportProblem(Text("无法创建设置文件夹：") + Text(path));
        return WriteResult::Failed;
    }
    const std::size_t slash = os->rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : os->substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = folderFd >= 0 && fs::ReplaceFileIn(folderFd, os->substr(slash + 1), [&](int fd) {
        // Private before the first byte goes in.
        return ::fchmod(fd, kFileMode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    });
    // The rename lasts only once the folder is on disk; some file systems cannot sync a folder, and the new
    // file is in place either way.
    if (ok) (void)::fsync(folderFd);
    if (folderFd >= 0) ::close(folderFd);
    if (!ok) {
        ReportProblem(Text("设置文件写入失败：") + Text(path));
        return WriteResult::Failed;
    }
    return WriteResult::Written;
}

}  // namespace tavlok::ini
