#include "launch/mod_loader_files.h"

#include "data/gbk_search.h"
#include "data/json_node.h"
#include "launch/folder_ops.h"
#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/safe_path.h"
#include "platform/scratch_folder.h"
#include "system/zip_reader.h"

namespace tavlok {
namespace {

// Beside the program, where the imports have always put their passing files.
constexpr std::string_view kDefaultWorkFolder = "$KX";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool SameNameIgnoringCase(std::string_view name, std::string_view wanted) {
    return name.size() == wanted.size() && gbk::Find(name, wanted, 0, true) == 0;
}

}  // namespace

ScratchFolder::~ScratchFolder() {
    if (!path_.empty() && !fs::RemoveFolderTree(path_)) ReportProblem("临时文件夹无法删除：" + path_);
    // Only while nothing else is in it (another import may be using it): a failure to remove it is therefore
    // expected and says nothing.
    if (removeWorkFolder_) (void)fs::RemoveEmptyFolder(workFolder_);
}

bool ScratchFolder::Make(Text* workFolder, std::string_view prefix) {
    const bool useDefault = !workFolder || workFolder->empty();
    const Text wanted = useDefault ? Text(kDefaultWorkFolder) : *workFolder;
    // More tries: another import that ends removes the default work folder once it is empty, which may fall
    // between making it here and putting the own folder in it.
    for (int attempt = 0; attempt < 4 && path_.empty(); ++attempt) {
        Text settled = wanted;
        const int made = CreateFolderPath(settled);
        if (workFolder) *workFolder = settled;
        if (made < 0) return false;
        // The default is the imports' own; a folder the caller names goes only when this import made it.
        if (useDefault || made == 1) removeWorkFolder_ = true;
        workFolder_ = settled;
        if (auto own = fs::MakeUniqueFolder(settled, prefix)) path_ = std::move(*own);
    }
    return !path_.empty();
}

UnpackOutcome UnpackWantedEntries(std::string_view archivePath, Text* workFolder, std::string_view prefix,
                                  ScratchFolder& work, std::span<WantedEntry> wanted) {
    ZipReader archive;
    archive.Initialize();
    if (!archive.Open(archivePath)) return {UnpackStatus::NotOpened};
    if (!work.Make(workFolder, prefix)) return {UnpackStatus::NoFolder};
    archive.SetEntrySizeLimit(kLoaderJsonSizeLimit);
    std::int32_t count = 0;
    if (!archive.GetEntryCount(count)) count = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        Text name;
        bool whole = true;
        if (archive.GetCurrentEntryName(name, &whole) && whole) {
            for (std::size_t w = 0; w < wanted.size(); ++w) {
                if (!SameNameIgnoringCase(name, wanted[w].name)) continue;
                if (archive.ExtractCurrentEntryBelow(work.path(), wanted[w].file) != zip::ExtractStatus::Written)
                    return {UnpackStatus::ExtractFailed, static_cast<int>(w)};
                wanted[w].found = true;
            }
        }
        if (!archive.GoToNextEntry()) break;
    }
    // The reader closes the archive when it goes; opened for reading only, nothing is lost if that fails.
    return {};
}

Text ForgeUnpackMessage(UnpackStatus status) {
    switch (status) {
        case UnpackStatus::NotOpened:
            return "打开Jar失败";
        case UnpackStatus::NoFolder:
            return "临时目录创建失败";
        case UnpackStatus::ExtractFailed:
            return "提取Forge配置失败";
        case UnpackStatus::Done:
            break;
    }
    return {};
}

bool ReadJsonObjectFile(std::string_view path, JsonDocument& json, bool missingIsEmpty) {
    if (!fs::Exists(path)) return missingIsEmpty && json.Load();
    std::optional<Bytes> bytes = fs::IsRegularFile(path) ? fs::ReadWholeFile(path) : std::nullopt;
    if (!bytes) return false;
    std::string_view utf8 = *bytes;
    if (utf8.starts_with(kUtf8ByteOrderMark)) utf8.remove_prefix(kUtf8ByteOrderMark.size());
    // The parser takes a bare word for a value; these files are objects or nothing.
    return json.LoadW(codec::Utf8ToUtf16(utf8), true) && json.GetType() == JsonTypeObject;
}

Text StrictGbkText(const JsonDocument& json, std::string_view path) {
    return codec::Utf16ToGbkStrict(json.GetTextW(codec::GbkToUtf16(path))).value_or(Text());
}

bool WriteVersionJson(std::string_view gameDir, std::string_view id, const JsonDocument& json,
                      std::u16string_view path) {
    if (!IsSafePathComponent(id)) {
        ReportProblem("版本名不能用作文件夹名，没有写入：" + Text(id));
        return false;
    }
    Text folder = SafeJoin(gameDir, {"versions", id});
    if (folder.empty()) return false;
    const int made = CreateFolderPath(folder);
    if (made < 0) return false;
    const Text file = SafeJoin(gameDir, {"versions", id, Text(id) + ".json"});
    // Game files are UTF-8. With escapes resolved when reading and only the characters JSON requires escaped
    // when writing, every string comes back as it was read.
    if (fs::WriteWholeFile(file, codec::Utf16ToUtf8(json.ToTextW(path, true, false)))) return true;
    // A version folder without its file would still be listed as an installed version. Only a folder made just
    // now goes: one that was there before is the user's.
    if (made > 0 && !fs::RemoveEmptyFolder(folder)) ReportProblem("无法删除没有写入版本文件的文件夹：" + folder);
    return false;
}

}  // namespace tavlok
