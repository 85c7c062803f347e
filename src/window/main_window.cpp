#include "window/main_window.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/http_transport.h"
#include "window/launch_button.h"
#include "window/pages.h"
#include "window/release_list.h"
#include "window/settings.h"

namespace tavlok {
namespace {

using kit::Ctl;
using kit::Prop;

// Controls that share a look: each source's skin goes to its targets, in this order.
struct SkinCopy {
    Ctl source;
    std::initializer_list<Ctl> targets;
};

const SkinCopy kSkinCopies[] = {
    {Ctl::组合框EX1, {Ctl::组合框EX2}},
    {Ctl::账号, {Ctl::用户名, Ctl::密码}},
    {Ctl::正版, {Ctl::离线}},
    {Ctl::主页, {Ctl::下载, Ctl::设置}},
    {Ctl::分组_内测提示, {Ctl::分组_启动设置, Ctl::分组_高级设置}},
    {Ctl::分组_logo, {Ctl::分组_设置左侧}},
    {Ctl::分组_内测提示, {Ctl::分组_正式列表}},
    {Ctl::分组_logo, {Ctl::分组_下载左侧}},
    {Ctl::滑块1, {Ctl::滑块2}},
    {Ctl::滑块条EX3, {Ctl::滑块条EX4}},
    {Ctl::分组_内测提示, {Ctl::分组_启动设置, Ctl::分组_高级设置, Ctl::分组_个性化, Ctl::分组_关于我们}},
    {Ctl::启动客户端, {Ctl::刷新背景图片, Ctl::打开背景图片文件夹, Ctl::选择路径, Ctl::最佳内存, Ctl::自动获取}},
    {Ctl::账号, {Ctl::JVM参数, Ctl::额外参数, Ctl::内存大小}},
};

// The same agent as the program's other whole-address reads.
constexpr const char* kAnnouncementAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// The Java chooser: on this system the runtime's launcher is the file "java".
constexpr const char* kJavaDialogTitle = "选择 Java 程序";
constexpr const char* kJavaDialogFilter = "Java 程序|java|所有文件|*";

}  // namespace

void OnMainWindowCreated(WindowContext& context) {
    kit::ControlKit& kit = context.kit;
    context.settingsSection = 1;
    LayOutMainWindow(context);
    SetUpReleaseList(context);
    FillReleaseList(context);
    CopySkinsAndListJava(context);
    for (const char* item : {"全屏窗口", "默认大小"}) kit.AddItem(Ctl::组合框EX1, item);
    for (const char* item : {"始终可见", "游戏启动后最小化", "游戏启动后关闭"}) kit.AddItem(Ctl::组合框EX2, item);
    ReadSettings(context);

    // Shown as it came: the label draws plain text, so markup from the server is shown, never obeyed.
    kit.SetText(Ctl::标签_软件公告_标题1, FetchAnnouncement(context.setup.announcementServer));

    // The forum panel shows the slide nothing fills: no name, no file read, no picture.
    const SlideItem& slide = context.bbsSlide;
    Bytes picture;
    if (!slide.image.empty()) picture = fs::ReadWholeFile(slide.image).value_or(Bytes());
    kit.SetPicture(Ctl::图片框_背景1, picture);
    kit.SetText(Ctl::标签_软件公告_标题8, slide.title);

    std::vector<Text> versions;
    context.launchCore.ListInstalledVersions(versions, true);
    for (const Text& version : versions) kit.AddItem(Ctl::组合框_版本, version);
}

void LayOutMainWindow(WindowContext& context) {
    kit::ControlKit& kit = context.kit;
    // The form keeps the pages and their mask off the window until now.
    kit.SetInt(Ctl::选择夹_主体, Prop::Left, 10);
    kit.SetInt(Ctl::图片框_遮罩, Prop::Left, 10);
    // The mask keeps the form's own background for the whole run, whatever background the user picks later.
    kit.CopyPicture(Ctl::图片框_背景, Ctl::图片框_遮罩);
    kit.SetInt(Ctl::分组_滑动区2, Prop::Top, 0);
    kit.SetIcon(Ctl::主页, kit::IconId::HomeSelected);
    kit.SetIcon(Ctl::下载, kit::IconId::DownloadNormal);
    kit.SetIcon(Ctl::设置, kit::IconId::SettingsNormal);
    // The kit builds each page group on its page, and has no form-editor tab control to destroy.
    kit.SetIcon(Ctl::正版, kit::IconId::OfficialActive);
    kit.SetIcon(Ctl::离线, kit::IconId::OfflineInactive);
    kit.SetInt(Ctl::选择夹_主体, Prop::CurrentPage, 4);
    // Starts the fade; it ends on the home page once the loop runs.
    SwitchPage(context, kit::Form::Main, Ctl::主页, 1);
}

void CopySkinsAndListJava(WindowContext& context) {
    kit::ControlKit& kit = context.kit;
    for (const SkinCopy& copy : kSkinCopies) {
        for (Ctl target : copy.targets) kit.CopySkin(copy.source, target);
    }
    context.launchCore.FindJavaRuntimes(context.javaList);
    // The items only: the box's text is the saved choice, read with the settings.
    for (const JavaEntry& java : context.javaList) kit.AddItem(Ctl::组合框_Java, java.path);
}

Bytes FetchAnnouncement(std::string_view server) {
    if (server.empty()) return {};
    while (server.ends_with('/')) server.remove_suffix(1);
    const http::TransportLimits limits = http::CurrentTransportLimits();
    http::TransportRequest request;
    request.url = std::string(server) + "/gg.txt";
    request.userAgent = kAnnouncementAgent;
    request.connectTimeoutMs = std::min(kAnnouncementConnectTimeoutMs, limits.connectTimeoutMs);
    request.totalTimeoutMs = std::min(kAnnouncementDeadlineMs, limits.smallAnswerTimeoutMs);
    request.maxBodyBytes = std::min<std::uint64_t>(kAnnouncementMaxBytes, limits.maxBodyBytes);
    http::TransportAnswer answer = http::Perform(request);
    // An error page is no announcement.
    if (answer.outcome != http::TransportOutcome::Complete || answer.status < 200 || answer.status > 299) return {};
    return std::move(answer.body);
}

void OnCloseClick(WindowContext& context) { context.kit.Close(kit::Form::Main); }

void OnMinimizeClick(WindowContext& context) { context.kit.Minimize(kit::Form::Main); }

void OnChooseJavaClick(WindowContext& context) {
    OpenFileRequest request;
    request.title = kJavaDialogTitle;
    request.filter = kJavaDialogFilter;
    request.owner = Dialogs()->MainWindow();
    const std::optional<Text> chosen = Dialogs()->ChooseFileToOpen(request);
    if (chosen) context.kit.SetText(Ctl::组合框_Java, *chosen);
}

void OnMainWindowEvent(WindowContext& context, const kit::Event& event) {
    switch (event.kind) {
        case kit::EventKind::Created: OnMainWindowCreated(context); return;
        case kit::EventKind::Closing: OnMainWindowClosing(context); return;
        case kit::EventKind::Wheel: OnMainWindowWheel(context, event.distance, event.keys); return;
        case kit::EventKind::ItemChosen:
            if (event.ctl == Ctl::图标列表框EX2) OnReleaseListChoose(context, event.row);
            return;
        case kit::EventKind::Changed:
            if (event.ctl == Ctl::滑块条EX1) OnDownloadScrollBarChanged(context);
            if (event.ctl == Ctl::滑块条EX2) OnSettingsScrollBarChanged(context);
            return;
        case kit::EventKind::Click: break;
    }
    switch (event.ctl) {
        case Ctl::按钮_关闭: OnCloseClick(context); break;
        case Ctl::按钮_最小化: OnMinimizeClick(context); break;
        case Ctl::主页: OnHomeTabClick(context); break;
        case Ctl::下载: OnDownloadTabClick(context); break;
        case Ctl::设置: OnSettingsTabClick(context); break;
        case Ctl::正版: OnOfficialLoginClick(context); break;
        case Ctl::离线: OnOfflineLoginClick(context); break;
        case Ctl::图片框_遮罩: OnMaskEvent(context); break;
        case Ctl::开始下载: OnStartDownloadClick(context); break;
        case Ctl::打开背景图片文件夹: OnChooseBackgroundClick(context); break;
        case Ctl::选择路径: OnChooseJavaClick(context); break;
        case Ctl::启动客户端: OnLaunchClick(context); break;
        case Ctl::自动获取: OnAutoDetectJavaClick(context); break;
        case Ctl::最佳内存: OnBestMemoryClick(context); break;
        // The section buttons and the other controls have no click handler.
        default: break;
    }
}

}  // namespace tavlok
