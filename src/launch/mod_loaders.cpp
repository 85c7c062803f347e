// The launch core's operations on mod-loader versions (checking a version's parent, importing Forge
// installers and Fabric packs, the inheritance of a version) and the reading of a mod's mcmod.info.
#include <cstdio>
#include <optional>

#include "data/gbk_search.h"
#include "data/json_document.h"
#include "data/text_codecs.h"
#include "launch/folder_ops.h"
#include "launch/launch_core.h"
#include "launch/mod_loader_files.h"
#include "launch/version_files.h"
#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/safe_path.h"
#include "system/utilities.h"
#include "system/zip_reader.h"

namespace tavlok {
namespace {

constexpr std::string_view kModInfoName = "mcmod.info";
constexpr std::string_view kGameComponent = "net.minecraft";

enum class VersionRead { Read, Missing, Broken };

// A version file as the program's text: a JSON object, or an empty file, which counts as an empty object.
VersionRead ReadVersion(std::string_view gameDir, std::string_view id, JsonDocument& json) {
    json.Load();
    const Text path = IsSafePathComponent(id) ? SafeJoin(gameDir, {"versions", id, Text(id) + ".json"}) : Text();
    if (path.empty() || !FileExists(path)) return VersionRead::Missing;
    // Whatever sits at the path is read only as a regular file under the version files' cap: a FIFO or a
    // device put there must neither hold the check up nor fill memory.
    const std::optional<Bytes> bytes = fs::ReadRegularFile(path, kVersionFileSizeLimit);
    if (!bytes) return VersionRead::Broken;
    // The parser takes a bare word for a value; a version file is an object or broken.
    return json.Parse(Utf8ToGbk(*bytes), true) && json.GetType() == JsonTypeObject ? VersionRead::Read
                                                                                   : VersionRead::Broken;
}

// The game version a pack's Fabric rests on: the game's own component, else the first component that names
// a version at all (older packs list no uids).
Text GameVersionOfPack(const JsonDocument& pack) {
    std::vector<JsonDocument> components;
    if (pack.GetType("components") == JsonTypeArray) pack.GetChildren("components", components);
    for (const JsonDocument& component : components)
        if (component.GetText("uid") == kGameComponent && !StrictGbkText(component, "version").empty())
            return StrictGbkText(component, "version");
    for (const JsonDocument& component : components)
        if (Text version = StrictGbkText(component, "version"); !version.empty()) return version;
    return {};
}

// 9 May 2020, 08:03:07 is "2020-5-9T8:3:7+0800": the numbers of the local clock without leading zeros, and
// always that zone suffix.
Text ImportTime(const CivilTime& t) {
    char text[96];
    std::snprintf(text, sizeof text, "%d-%d-%dT%d:%d:%d+0800", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// The whole mcmod.info entry, which the walk left current; nullopt when it cannot be read, is larger than
// the cap or does not match its checksum.
std::optional<Bytes> ReadCurrentEntryWhole(ZipReader& archive) {
    if (!archive.OpenCurrentEntry()) return std::nullopt;
    Bytes whole, chunk;
    std::int32_t read = 0;
    while ((read = archive.ReadCurrentEntry(chunk, 64 * 1024)) > 0) {
        if (whole.size() + chunk.size() > static_cast<std::size_t>(kModInfoSizeLimit)) break;
        whole += chunk;
    }
    const bool checked = archive.CloseCurrentEntry();  // the checksum is only known once the end was read
    if (read != 0 || !checked) return std::nullopt;
    return whole;
}

// The value after the first `"key"` (letters in any case): the text between the next two double quotes,
// searched from `skip` characters after the key. No escape is interpreted.
Text ValueAfterKey(std::string_view text, std::string_view key, std::size_t skip = 0) {
    const Text quoted = "\"" + Text(key) + "\"";
    const std::size_t at = gbk::Find(text, quoted, 0, true);
    if (at == gbk::npos || at + quoted.size() + skip > text.size()) return {};
    const std::size_t open = gbk::Find(text, "\"", at + quoted.size() + skip);
    if (open == gbk::npos) return {};
    const std::size_t close = gbk::Find(text, "\"", open + 1);
    if (close == gbk::npos) return {};
    return Text(text.substr(open + 1, close - open - 1));
}

}  // namespace

bool LaunchCore::CheckVersionDependency(std::string_view version, Text& message) const {
    const Text& game = environment_.gameDir;
    if (!IsSafePathComponent(version)) {
        ReportProblem("版本名不能用作文件夹名：" + Text(version));
        message = "Json不存在";
        return false;
    }
    // A folder that does not exist is not empty: the missing file says more.
    if (IsFolderEmpty(SafeJoin(game, {"versions", version}))) {
        message = "版本为空";
        return false;
    }
    JsonDocument json;
    switch (ReadVersion(game, version, json)) {
        case VersionRead::Missing:
            message = "Json不存在";
            return false;
        case VersionRead::Broken:
            message = "Json解析错误";
            return false;
        case VersionRead::Read:
            break;
    }
    if (json.GetBoolean("root")) {
        message = "Json错误";
        return false;
    }
    const Text parent = json.GetText("inheritsFrom");
    if (parent.empty()) return true;
    JsonDocument parentJson;
    // A parent that cannot be a folder name cannot be installed either.
    if (ReadVersion(game, parent, parentJson) == VersionRead::Missing) {
        message = "Forge依赖版本" + parent + "不存在";
        return false;
    }
    if (!FileExists(SafeJoin(game, {"versions", parent, parent + ".jar"}))) {
        message = "Forge依赖缺失";
        return false;
    }
    // A parent file that does not parse reads as an empty one: what it lacks shows when the game starts.
    if (parentJson.GetBoolean("root")) {
        message = "Json错误";
        return false;
    }
    if (!parentJson.GetText("inheritsFrom").empty()) {
        message = "Forge依赖逻辑错误";  // one level of inheritance is all a loader version may have
        return false;
    }
    return true;
}

Text LaunchCore::ImportForgeInstaller(std::string_view installerPath, Text* workFolder) const {
    ScratchFolder work;
    // Each file keeps a name of its own, so the order of the entries does not decide which one is read.
    WantedEntry wanted[] = {{"install_profile.json", "install_profile.json"}, {"version.json", "version.json"}};
    const UnpackStatus unpacked = UnpackWantedEntries(installerPath, workFolder, "forge-", work, wanted).status;
    if (unpacked != UnpackStatus::Done) return ForgeUnpackMessage(unpacked);

    const bool hasVersionFile = wanted[1].found;
    if (!hasVersionFile && !wanted[0].found) return "解析Forge结构失败";  // no Forge installer at all
    JsonDocument json;
    if (!ReadJsonObjectFile(SafeJoin(work.path(), {hasVersionFile ? wanted[1].file : wanted[0].file}), json))
        return "解析Forge结构失败";
    if (!json.GetText("_comment_[0]").empty()) return "本项目未获得此版本Forge构建许可";

    // The old installers carry the version file inside the install profile.
    const Text prefix = hasVersionFile ? "" : "versionInfo.";
    const Text id = StrictGbkText(json, prefix + "id");
    // A version named like the one it inherits from would write over its parent.
    if (!IsSafePathComponent(id) || id == StrictGbkText(json, prefix + "inheritsFrom")) {
        if (!id.empty()) ReportProblem("Forge 版本名不能用作版本文件夹名：" + id);
        return "获取Forge ID失败";
    }
    if (!WriteVersionJson(environment_.gameDir, id, json, hasVersionFile ? u"" : u"versionInfo"))
        return Text(kVersionWriteFailed);
    return {};
}

Text LaunchCore::ImportFabricPack(std::string_view packPath, Text* workFolder) const {
    ScratchFolder work;
    WantedEntry wanted[] = {{"patches/net.fabricmc.json", "net.fabricmc.json"}, {"mmc-pack.json", "mmc-pack.json"}};
    const UnpackOutcome unpacked = UnpackWantedEntries(packPath, workFolder, "fabric-", work, wanted);
    switch (unpacked.status) {
        case UnpackStatus::NotOpened:
            return "打开包失败";
        case UnpackStatus::NoFolder:
            return "临时目录创建失败";
        case UnpackStatus::ExtractFailed:
            return unpacked.failedEntry == 0 ? "提取Fabricmc配置失败" : "提取Fabricmc信息失败";
        case UnpackStatus::Done:
            break;
    }

    // A file the pack lacks reads as an empty object; what it should have said is then missing below.
    JsonDocument patch, pack;
    if (!ReadJsonObjectFile(SafeJoin(work.path(), {wanted[0].file}), patch, true) ||
        !ReadJsonObjectFile(SafeJoin(work.path(), {wanted[1].file}), pack, true))
        return "解析Fabricmc结构失败";
    const Text gameVersion = GameVersionOfPack(pack);
    if (!IsSafePathComponent(gameVersion)) {
        if (!gameVersion.empty()) ReportProblem("游戏版本名不能用作版本文件夹名：" + gameVersion);
        return "获取Fabricmc版本失败";
    }
    const Text id = StrictGbkText(patch, "version");
    if (!IsSafePathComponent(id) || id == gameVersion) {
        if (!id.empty()) ReportProblem("Fabric 版本名不能用作版本文件夹名：" + id);
        return "获取Fabricmc ID失败";
    }

    const Text time = ImportTime(TheClock().LocalTime(TheClock().UnixSeconds()));
    JsonDocument version;
    version.Load();
    version.SetTextW(u"id", patch.GetTextW(u"version"));
    version.SetText("inheritsFrom", gameVersion);
    version.SetText("releaseTime", time);
    version.SetText("time", time);
    version.SetText("type", "release");
    version.SetTextW(u"mainClass", patch.GetTextW(u"mainClass"));
    version.AppendElements("arguments.game", version.NewArray());
    // Always a list, so that whatever reads the file finds one even where the patch names no libraries.
    version.AppendElements("libraries", version.NewArray());
    if (patch.GetType("+libraries") == JsonTypeArray) version.AppendElements("libraries", patch.Clone("+libraries"));
    if (!WriteVersionJson(environment_.gameDir, id, version)) return Text(kVersionWriteFailed);
    return {};
}

void LaunchCore::GetInheritance(std::string_view version, bool& isBase, Text& baseVersion) const {
    JsonDocument json;
    (void)ReadVersion(environment_.gameDir, version, json);  // a missing or broken file inherits from nothing
    isBase = !json.Exists("inheritsFrom");
    baseVersion = GetBaseVersion(version);
}

bool LaunchCore::ReadModInfo(std::string_view archivePath, ModInfo& info, Text& message) const {
    message.clear();
    ZipReader archive;
    archive.Initialize();
    if (!archive.Open(archivePath)) {
        message = "打开MOD文件失败";
        return false;
    }
    std::int32_t count = 0;
    bool found = false;
    if (archive.GetEntryCount(count)) {
        for (std::int32_t i = 0; i < count && !found; ++i) {
            Text name;
            found = archive.GetCurrentEntryName(name) && name == kModInfoName;
            if (!found && !archive.GoToNextEntry()) break;
        }
    }
    if (!found) {
        message = "寻找MOD配置文件失败";
        return false;
    }
    // Read in memory: nothing is written, so calls never share a cache file and nothing is left behind.
    const std::optional<Bytes> bytes = ReadCurrentEntryWhole(archive);
    if (!bytes) {
        message = "创建缓存失败";
        return false;
    }
    // The file is UTF-8; some older mods wrote it in GBK, which is taken as it stands.
    const Text text = codec::Utf8ToUtf16Strict(*bytes) ? Utf8ToGbk(*bytes) : *bytes;
    ModInfo read;
    read.modid = ValueAfterKey(text, "modid", 1);  // one character further, as the launcher has always read it
    read.description = ValueAfterKey(text, "description");
    read.name = ValueAfterKey(text, "name");
    read.version = ValueAfterKey(text, "version");
    read.url = ValueAfterKey(text, "url");
    read.mcversion = ValueAfterKey(text, "mcversion");
    info = std::move(read);
    return true;
}

}  // namespace tavlok
