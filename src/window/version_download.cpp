// The version download of the version-download page: one worker installs one version from the second
// mirror service into the game folder, checking every step.
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "data/json_document.h"
#include "data/text_codecs.h"
#include "launch/file_download.h"
#include "launch/libraries.h"
#include "launch/version_files.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "platform/safe_path.h"
#include "platform/scratch_folder.h"
#include "system/http_request.h"
#include "system/utilities.h"
#include "window/pages.h"
#include "window/release_list.h"

namespace tavlok {
namespace {

using enum kit::Ctl;
using kit::Prop;

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kArchiveName = "down.zip";

// Where one version goes, below the game folder.
struct VersionFiles {
    Text folder;   // versions/<id>
    Text json;     // <id>.json
    Text natives;  // <id>-natives
    Text archive;  // the natives archive being unpacked
    Text jar;      // <id>.jar
};

// nullopt for an id that cannot be a folder name.
std::optional<VersionFiles> FilesOf(std::string_view gameDir, std::string_view version) {
    VersionFiles files;
    files.folder = SafeJoin(gameDir, {"versions", version});
    if (files.folder.empty()) return std::nullopt;
    files.json = SafeJoin(files.folder, {Text(version) + ".json"});
    files.natives = SafeJoin(files.folder, {Text(version) + "-natives"});
    files.archive = SafeJoin(files.folder, {kArchiveName});
    files.jar = SafeJoin(files.folder, {Text(version) + ".jar"});
    return files;
}

// What a failed or stopped run removes: what it made. That is the version's folder when the run made it;
// otherwise the version file, the jar and the natives folder when the run made them, and in a natives folder
// that was there the names it did not hold. The archive being unpacked and every "<file>.part" always go. A
// file that was there before stays, also when the run replaced it by a complete, verified new copy (a version
// file, a native library: each is put in place whole, by a rename).
class RunFiles {
public:
    explicit RunFiles(VersionFiles files)
        : files_(std::move(files)),
          hadFolder_(FileExists(files_.folder)),
          hadJson_(FileExists(files_.json)),
          hadJar_(FileExists(files_.jar)),
          hadNatives_(FileExists(files_.natives)) {
        if (!hadNatives_) return;
        for (fs::FolderEntry& entry : fs::ListFolder(files_.natives).entries)
            nativesBefore_.insert(std::move(entry.name));
    }

    const VersionFiles& files() const { return files_; }

    void RemoveUnfinished() const {
        for (const Text& file : {files_.json, files_.archive, files_.jar}) RemoveFile(PartialDownloadPath(file));
        RemoveFile(files_.archive);
        if (!hadFolder_) {
            RemoveTree(files_.folder);
            return;
        }
        if (!hadJson_) RemoveFile(files_.json);
        if (!hadJar_) RemoveFile(files_.jar);
        if (!hadNatives_) {
            RemoveTree(files_.natives);
            return;
        }
        for (const fs::FolderEntry& entry : fs::ListFolder(files_.natives).entries) {
            if (nativesBefore_.contains(entry.name)) continue;
            const Text path = SafeJoin(files_.natives, {entry.name});
            if (entry.kind == fs::EntryKind::Folder && !entry.isSymlink)
                RemoveTree(path);
            else
                RemoveFile(path);
        }
    }

private:
    static void RemoveFile(const Text& path) {
        if (!fs::RemoveFile(path) && FileExists(path)) ReportProblem("无法删除下载失败留下的文件：" + path);
    }
    static void RemoveTree(const Text& path) {
        if (!fs::RemoveFolderTree(path)) ReportProblem("无法删除下载失败留下的文件夹：" + path);
    }

    VersionFiles files_;
    bool hadFolder_, hadJson_, hadJar_, hadNatives_;
    std::unordered_set<Text> nativesBefore_;
};

struct Outcome {
    enum Kind { Done, Failed, Stopped } kind = Done;
    Text message;  // for Failed: what failed, shown to the user
};

Outcome Failure(std::string_view what) { return {Outcome::Failed, "下载失败：" + Text(what)}; }

Text Reason(DownloadResult result) {
    switch (result) {
        case DownloadUrlFailed:
            return "连接失败或服务器没有给出文件";
        case DownloadFileFailed:
            return "无法写入文件";
        case DownloadReadFailed:
            return "传输中断";
        case DownloadSizeMismatch:
            return "文件不完整或校验值不符";
        default:
            return "无法开始下载";
    }
}

// A small answer (the manifest, a version file) in memory: its body from a 2xx answer, else why not.
struct SmallAnswer {
    std::optional<Bytes> body;
    Text reason;
};

// Bounded like every small answer (a connect time-out, a stall limit, a deadline for the whole), capped at
// kManifestBytesLimit, and ended by a stop request within about a second.
SmallAnswer FetchSmall(DownloadSource& source, std::string_view url, std::stop_token stop) {
    http::TransportRequest request;
    request.url = std::string(url);
    request.userAgent = RequestAgent(source.HeaderText());
    request.stop = std::move(stop);
    request.maxBodyBytes = kManifestBytesLimit;
    http::TransportAnswer answer = http::Perform(request);
    if (answer.outcome != http::TransportOutcome::Complete) return {std::nullopt, "连接失败或传输中断"};
    if (answer.status < 200 || answer.status >= 300)
        return {std::nullopt, "服务器返回 " + std::to_string(answer.status)};
    if (answer.body.empty()) return {std::nullopt, "服务器返回了空文件"};
    return {std::move(answer.body), {}};
}

// What the client jar must be, when the version file says.
struct ClientChecks {
    Text sha1;
    std::int64_t size = -1;
};

// The worker's steps, each checked; `files` learns what was there before anything is written.
class Installer {
public:
    Installer(kit::ControlKit& kit, VersionDownloadJob& job, std::stop_token stop)
        : kit_(kit), job_(job), stop_(std::move(stop)), agent_(RequestAgent(job.source.HeaderText())) {}

    Outcome Run(std::optional<RunFiles>& run) {
        const Text& version = job_.version;
        if (version.empty()) return Failure("没有选择要下载的版本");
        std::optional<VersionFiles> files =
            IsSafePathComponent(version) ? FilesOf(job_.gameDir, version) : std::nullopt;
        if (!files) return Failure("版本名称不能用作文件夹名：" + version);
        run.emplace(std::move(*files));
        const VersionFiles& at = run->files();

        Text url;
        if (Outcome outcome = FindVersionFile(url); outcome.kind != Outcome::Done) return outcome;
        if (!EnsureFolder(at.folder)) return Failure("无法创建文件夹 " + at.folder);
        ClientChecks client;
        if (Outcome outcome = FetchVersionFile(url, at.json, client); outcome.kind != Outcome::Done) return outcome;
        kit_.AddInt(进度条1, Prop::Position, 1);

        std::vector<DownloadItem> natives;
        std::vector<Text> refused;
        job_.source.ListNatives(job_.gameDir, version, natives, {}, &refused);
        // The game does not start without every natives library of its version: one left out fails the run.
        if (!refused.empty()) return Failure("本地库 " + refused.front() + " 的名称或分类名不能用作文件路径");
        if (!EnsureFolder(at.natives)) return Failure("无法创建文件夹 " + at.natives);
        kit_.AddInt(进度条1, Prop::Position, 1);
        if (Outcome outcome = InstallNatives(natives, at); outcome.kind != Outcome::Done) return outcome;

        job_.source.SelectSource(SourceSecondMirror);
        const Text jarUrl = job_.source.GetClientJarUrl(job_.gameDir, version);
        if (jarUrl.empty()) return Failure("版本文件中没有客户端的下载地址");
        return Download("客户端 " + jarUrl, jarUrl, at.jar, {.sha1 = client.sha1, .size = client.size, .stop = stop_});
    }

private:
    Outcome Checked(Outcome outcome) const {
        return stop_.stop_requested() ? Outcome{Outcome::Stopped, {}} : std::move(outcome);
    }

    Outcome FindVersionFile(Text& url) {
        DownloadSource& source = job_.source;
        const Text manifestUrl =
            source.RewriteUrl("http://" + source.hosts().versionManifest + std::string(kOfficialManifestPath));
        SmallAnswer answer = FetchSmall(source, manifestUrl, stop_);
        const Text manifest = answer.body ? Utf8ToGbk(*answer.body) : Text();
        // The manifest fetched last stays at hand, as when the list was filled.
        g_manifestText.Set(manifest);
        if (!answer.body) return Checked(Failure("版本清单 " + manifestUrl + "（" + answer.reason + "）"));
        url = source.GetVersionJsonUrl(manifest, job_.version);
        if (url.empty()) return Failure("版本清单中没有版本 " + job_.version);
        return {};
    }

    // The version file is stored as received (UTF-8), and only once it reads as a version file: a good old one
    // is never replaced by an error page.
    Outcome FetchVersionFile(const Text& url, const Text& path, ClientChecks& client) {
        SmallAnswer answer = FetchSmall(job_.source, url, stop_);
        if (!answer.body) return Checked(Failure("版本文件 " + url + "（" + answer.reason + "）"));
        JsonDocument json;
        if (!json.Load(Utf8ToGbk(*answer.body)) || json.GetType() != JsonTypeObject)
            return Failure("版本文件 " + url + " 不是有效的 JSON");
        if (!fs::WriteWholeFile(path, *answer.body)) return Failure("无法保存版本文件 " + path);
        if (const Text sha1 = json.GetText("downloads.client.sha1"); IsSha1Hex(sha1)) client.sha1 = sha1;
        if (json.GetType("downloads.client.size") == JsonTypeInteger && json.GetInteger("downloads.client.size") >= 0)
            client.size = json.GetInteger("downloads.client.size");
        return {};
    }

    Outcome InstallNatives(const std::vector<DownloadItem>& natives, const VersionFiles& at) {
        // Only with archives to share it out among; each archive moves the bar by its share, a third of which
        // has moved by single steps already.
        const float step = natives.empty() ? 0.0f : 100.0f / static_cast<float>(natives.size());
        // The bar stands at a whole number of at least 5 here, so cutting the sum toward zero is adding the
        // share's floor, also when the share is below 3.
        const int rest = static_cast<int>(std::floor(step - 3.0f));
        for (const DownloadItem& item : natives) {
            kit_.AddInt(进度条1, Prop::Position, 1);
            kit_.AddInt(进度条1, Prop::Position, 1);
            if (item.url.empty()) return Failure("本地库 " + item.hash + " 没有下载地址");
            if (Outcome outcome =
                    Download(item.url, item.url, at.archive, {.sha1 = item.sha1, .size = item.size, .stop = stop_});
                outcome.kind != Outcome::Done)
                return outcome;
            kit_.AppendText(下载内容, item.url + "下载完成" + Text(kLineEnd));
            kit_.AddInt(进度条1, Prop::Position, 1);
            const ExtractCounts counts = ExtractArchive(at.archive, at.natives, true);
            if (counts.unopened > 0 || counts.notWritten > 0) return Failure("无法解压 " + item.url);
            kit_.AddInt(进度条1, Prop::Position, rest);
        }
        Text folder = at.natives;
        DeleteFilesByPattern(folder, "*.git");
        DeleteFilesByPattern(folder, "*.sha1");
        if (!fs::RemoveFile(at.archive) && FileExists(at.archive)) return Failure("无法删除 " + at.archive);
        if (!fs::RemoveFolderTree(SafeJoin(at.natives, {"META-INF"})))
            return Failure("无法删除 " + SafeJoin(at.natives, {"META-INF"}));
        return Checked({});
    }

    Outcome Download(std::string_view what, std::string_view url, std::string_view path, const DownloadChecks& checks) {
        const DownloadResult result = DownloadFile(url, path, {}, std::nullopt, agent_, 0, checks);
        if (result == DownloadOk) return Checked({});
        return Checked(Failure(Text(what) + "（" + Reason(result) + "）"));
    }

    kit::ControlKit& kit_;
    VersionDownloadJob& job_;
    std::stop_token stop_;
    Text agent_;
};

}  // namespace

void DownloadVersionThread(WindowContext& context, VersionDownloadJob job, std::stop_token stop) {
    kit::ControlKit& kit = context.kit;
    job.source.SelectSource(SourceSecondMirror);
    kit.SetText(下载内容, "下载开始" + Text(kLineEnd));

    std::optional<RunFiles> run;
    const Outcome outcome = Installer(kit, job, stop).Run(run);
    if (outcome.kind != Outcome::Done) {
        if (run) run->RemoveUnfinished();
        if (outcome.kind == Outcome::Failed) kit.AppendText(下载内容, outcome.message + Text(kLineEnd));
        kit.SetInt(开始下载, Prop::Disabled, 0);
        // The program is exiting: nobody is there to read a box.
        if (outcome.kind == Outcome::Failed) TimedMessageBox(outcome.message);
        return;
    }

    kit.SetInt(开始下载, Prop::Disabled, 0);
    context.workers.Start([&kit, core = job.launchCore](std::stop_token) { RefillVersionComboThread(kit, core); });
    TimedMessageBox("下载成功！");
    if (stop.stop_requested()) return;
    // The fade runs on the window's timers, so the switch is made on the window's thread.
    kit.RunOnUiThread(kit::Form::Main, [&context] { SwitchPage(context, kit::Form::Main, 主页, kHomePage); });
}

}  // namespace tavlok
