#include "window/launch_button.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launch/login.h"
#include "platform/dialogs.h"
#include "window/progress_window.h"

namespace tavlok {
namespace {

using kit::Ctl;

constexpr std::string_view kErrorTitle = "错误";
constexpr std::string_view kJavaPlaceholder = "请选择Java路径";
constexpr std::string_view kTitlePrefix = "Tavlok - ";
// The kit has marked the field and reported the text; the click goes no further than this box.
constexpr std::string_view kUnreadableText = "输入框里有无法使用的字符（已标出），请改掉它们后再启动游戏";

// The text of a control; nullopt when the user typed characters that have no GBK form.
std::optional<Text> Read(WindowContext& context, Ctl ctl) { return context.kit.GetText(ctl); }

// Reads the controls the launch needs at the moment it needs them; one that cannot be read ends the click.
class LaunchFields {
public:
    explicit LaunchFields(WindowContext& context) : context_(context) {}

    bool Get(Ctl ctl, Text& out) {
        std::optional<Text> text = Read(context_, ctl);
        if (!text) {
            if (!failed_) ShowWindowBox(kUnreadableText);
            failed_ = true;
            return false;
        }
        out = std::move(*text);
        return true;
    }

private:
    WindowContext& context_;
    bool failed_ = false;
};

// A second click of a double click on the start button would start a second game into the same folder. The
// interval is counted from the moment the starting click was done, not from when it came: the launch holds the
// window while it lists files and signs in, and the second click waits meanwhile, to be handled only once the
// first is over. Only a click that started a game counts; a later click starts another game.
bool IsSecondClickOfAStart(WindowContext& context, std::int64_t now) {
    if (!context.lastGameStartNs) return false;
    const std::int64_t interval = std::int64_t{context.kit.DoubleClickIntervalMs()} * 1'000'000;
    return now - *context.lastGameStartNs < interval;
}

// Starts the game with what the controls hold now; the player's name, token and id come from the caller.
void StartGame(WindowContext& context, LaunchFields& fields, Text playerName, Text accessToken, Text uuid) {
    LaunchOptions options;
    if (!fields.Get(Ctl::组合框_版本, options.version) || !fields.Get(Ctl::组合框_Java, options.javaPath) ||
        !fields.Get(Ctl::内存大小, options.memoryMb) || !fields.Get(Ctl::JVM参数, options.jvmArgs) ||
        !fields.Get(Ctl::额外参数, options.extraGameArgs)) {
        return;
    }
    options.playerName = std::move(playerName);
    options.accessToken = std::move(accessToken);
    options.uuid = std::move(uuid);
    options.ignoreMissingLibraries = 0;
    options.title = Text(kTitlePrefix) + options.version;
    // The command line is not asked for: it carries the access token.
    context.gameLauncher.LaunchGame(options, &context.launchError);
    if (context.launchError.empty()) {
        context.lastGameStartNs = context.clock.SteadyNanoseconds();
        return;
    }
    ShowWindowBox(context.launchError);
}

}  // namespace

void OnLaunchClick(WindowContext& context) {
    if (IsSecondClickOfAStart(context, context.clock.SteadyNanoseconds())) return;
    LaunchFields fields(context);
    Text version;
    if (!fields.Get(Ctl::组合框_版本, version)) return;
    // Before any check, with whatever the box holds; the list is counted here, not by the listing's result.
    std::vector<DownloadItem> missing;
    context.downloadSource.ListMissingFiles(context.gameDir, version, missing);
    const std::size_t count = missing.size();
    context.downloadList.Replace(std::move(missing));
    if (count > 0) {
        const Text offer = "提示:有" + std::to_string(count) + "个文件，是否进行补全";
        if (ShowWindowBox(offer, "信息：", kMbOkCancel) == kIdOk) {
            LoadProgressWindow(context);
            return;
        }
    }

    Text text;
    if (!fields.Get(Ctl::内存大小, text)) return;
    if (text.empty()) {
        ShowWindowBox("请设置内存大小", kErrorTitle);
        return;
    }
    if (!fields.Get(Ctl::组合框_Java, text)) return;
    if (text == kJavaPlaceholder) {
        ShowWindowBox("请设置Java路径", kErrorTitle);
        return;
    }
    if (!fields.Get(Ctl::组合框_版本, text)) return;
    if (text.empty()) {
        ShowWindowBox("请设置版本", kErrorTitle);
        return;
    }

    if (context.kit.GetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage) == 1) {
        Text account, password;
        if (!fields.Get(Ctl::账号, account)) return;
        if (account.empty()) {
            ShowWindowBox("请输入正版邮箱");
            return;
        }
        if (!fields.Get(Ctl::密码, password)) return;
        if (password.empty()) {
            ShowWindowBox("请输入正版密码");
            return;
        }
        context.loginResult =
            AuthenticateAccount(account, password, context.setup.authServer, context.accountProfiles);
        if (context.loginResult != "成功" || context.accountProfiles.empty()) {
            ShowWindowBox("密码或邮箱错误，请检查你是否联网!");
            return;
        }
        const AccountProfile profile = context.accountProfiles.front();
        StartGame(context, fields, profile.name, profile.accessToken, profile.id);
        return;
    }

    Text name;
    if (!fields.Get(Ctl::用户名, name)) return;
    // The click ends here, as at every other check: an error of an earlier launch is not shown again.
    if (name.empty()) {
        ShowWindowBox("请输入用户名");
        return;
    }
    // Offline: no token and no id, so the launch makes a random token and the offline player id.
    StartGame(context, fields, name, {}, {});
}

void OnAutoDetectJavaClick(WindowContext& context) {
    context.javaList.clear();
    context.launchCore.FindJavaRuntimes(context.javaList);
    context.kit.ClearItems(Ctl::组合框_Java);
    for (const JavaEntry& entry : context.javaList) context.kit.AddItem(Ctl::组合框_Java, entry.path);
}

void OnBestMemoryClick(WindowContext& context) {
    // A path the user typed without a GBK form names no runtime: the machine's own bitness decides then.
    const Text bits = context.launchCore.GetJavaBitness(Read(context, Ctl::组合框_Java).value_or(Text()));
    const int mb = context.launchCore.RecommendHeapSize(bits);
    context.kit.SetText(Ctl::内存大小, std::to_string(mb));
}

}  // namespace tavlok
