#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/http_transport.h"
#include "support/loopback_server.h"
#include "support/scripted_dialogs.h"
#include "window/main_window.h"
#include "window_fixture.h"

namespace tavlok::window_test {
namespace {

using namespace std::chrono_literals;
using enum kit::Ctl;
using kit::Prop;

// Every host of the download sources on one loopback server.
DownloadHosts HostsAt(int port) {
    DownloadHosts hosts = RefusedHosts();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    hosts.versionManifest = host;
    hosts.firstMirrorRoot = hosts.secondMirrorRoot = "http://" + host;
    return hosts;
}

// A manifest in the official shape: releases and snapshots, newest first.
std::string SmallManifest(const std::string& base) {
    std::string versions;
    const char* releases[][2] = {{"1.20.4", "release"}, {"23w51b", "snapshot"}, {"1.20.3", "release"},
                                 {"1.20.2", "release"}, {"1.20.1", "release"},  {"1.19.4", "release"},
                                 {"1.18.2", "release"}, {"1.16.5", "release"}};
    for (const auto& [id, type] : releases) {
        if (!versions.empty()) versions += ",";
        versions += std::string(R"({"id":")") + id + R"(","type":")" + type + R"(","url":")" + base + "/v1/" + id +
                    R"(.json","time":"2023-12-07T12:56:20+00:00","releaseTime":"2023-12-07T12:56:20+00:00"})";
    }
    return R"({"latest":{"release":"1.20.4","snapshot":"23w51b"},"versions":[)" + versions + "]}";
}

void MakeRuntime(const test::TempFolder& root, const std::string& home) {
    root.WriteFile(home + "/bin/java", "#!/bin/sh\n");
    std::filesystem::permissions(root / (home + "/bin/java"), std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    root.WriteFile(home + "/release", "JAVA_VERSION=\"17.0.2\"\nOS_ARCH=\"x86_64\"\n");
}

std::vector<Text> Items(kit::ControlKit& kit, kit::Ctl combo) {
    std::vector<Text> items;
    for (int i = 0; i < kit.ItemCount(combo); ++i) items.push_back(kit.ItemText(combo, i).value_or("?"));
    return items;
}

// The main window as the program starts it: every event to its handler. Java is looked for in a folder of the
// test's own (empty unless the test puts a runtime there), and no announcement is asked for unless a test names
// a server.
class StartupTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        setup.launchCore.javaRoots = {.searchPath = "", .jvmFolder = root / "jvm"};
        setup.window.announcementServer = "";
    }
    void StartWindow() {
        Start();
        LoadMain([this](const kit::Event& event) { OnMainWindowEvent(ctx(), event); });
    }
    // Runs the animations out (the start's fade included).
    void Settle() {
        for (int i = 0; i < 2000 && timers.LiveCount() > 0; ++i) Tick();
        Pump();
    }
    void Click(kit::Ctl ctl) {
        ASSERT_NE(W(ctl), nullptr);
        QTest::mouseClick(W(ctl), Qt::LeftButton);
        Pump();
        Settle();
    }
};

TEST_F(StartupTest, WithoutNetworkTheWindowOpensLaidOutWithEmptyListsAndNoAnnouncement) {
    setup.window.announcementServer = "http://127.0.0.1:9";
    StartWindow();
    EXPECT_TRUE(W(窗口)->isVisible());
    EXPECT_EQ(ctx().settingsSection, 1);
    EXPECT_EQ(Readable("正式版(0)"), Readable(kit->GetText(标签_正式版).value_or("?")));
    EXPECT_EQ(kit->GetText(标签_软件公告_标题1), Text());
    EXPECT_EQ(kit->RowCount(图标列表框EX2), 0);
    // The forum panel: nothing fills its slide.
    EXPECT_FALSE(kit->HasPicture(图片框_背景1));
    EXPECT_EQ(kit->GetText(标签_软件公告_标题8), Text());
    EXPECT_EQ(kit->ItemCount(组合框_Java), 0);
    EXPECT_EQ(kit->ItemCount(组合框_版本), 0);
    EXPECT_EQ((std::vector<Text>{"全屏窗口", "默认大小"}), Items(*kit, 组合框EX1));
    EXPECT_EQ((std::vector<Text>{"始终可见", "游戏启动后最小化", "游戏启动后关闭"}), Items(*kit, 组合框EX2));

    // The layout: the pages and their mask moved onto the window, the mask with the form's background, the
    // icons of a home page and of the official sign-in, the version-download page under the mask at first.
    EXPECT_EQ(kit->GetInt(选择夹_主体, Prop::Left), 10);
    EXPECT_EQ(kit->GetInt(图片框_遮罩, Prop::Left), 10);
    EXPECT_TRUE(kit->HasPicture(图片框_遮罩));
    EXPECT_EQ(kit->GetInt(分组_滑动区2, Prop::Top), 0);
    EXPECT_EQ(kit->GetIcon(主页), kit::IconId::HomeSelected);
    EXPECT_EQ(kit->GetIcon(下载), kit::IconId::DownloadNormal);
    EXPECT_EQ(kit->GetIcon(设置), kit::IconId::SettingsNormal);
    EXPECT_EQ(kit->GetIcon(正版), kit::IconId::OfficialActive);
    EXPECT_EQ(kit->GetIcon(离线), kit::IconId::OfflineInactive);
    EXPECT_EQ(kit->GetInt(选择夹_主体, Prop::CurrentPage), 4);
    Settle();
    EXPECT_EQ(kit->GetInt(选择夹_主体, Prop::CurrentPage), 1) << "the start's fade ends on the home page";
    EXPECT_TRUE(problems().empty()) << Readable(problems().empty() ? "" : problems().front());
}

// The start gives each control the look of its model. The form already draws most of them alike, so before the
// start runs every target is given another look of its kind wherever the form has one.
TEST_F(StartupTest, LikeControlsLookAlikeAfterTheStart) {
    const std::pair<kit::Ctl, std::vector<kit::Ctl>> copies[] = {
        {组合框EX1, {组合框EX2}},
        {账号, {用户名, 密码, JVM参数, 额外参数, 内存大小}},
        {正版, {离线}},
        {主页, {下载, 设置}},
        {分组_内测提示, {分组_启动设置, 分组_高级设置, 分组_正式列表, 分组_个性化, 分组_关于我们}},
        {分组_logo, {分组_设置左侧, 分组_下载左侧}},
        {滑块1, {滑块2}},
        {滑块条EX3, {滑块条EX4}},
        {启动客户端, {刷新背景图片, 打开背景图片文件夹, 选择路径, 最佳内存, 自动获取}},
    };
    std::set<kit::Ctl> unlike;
    auto giveOtherLooks = [&] {
        for (const auto& [source, targets] : copies) {
            const kit::Skin model = *kit->GetSkin(source);
            for (kit::Ctl target : targets) {
                const kit::Kind kind = kit::FindControl(target)->kind;
                for (const kit::ControlSpec& other : kit::FormControls(kit::Form::Main)) {
                    if (other.ctl == None || other.kind != kind || other.skin == model) continue;
                    ASSERT_TRUE(kit->CopySkin(other.ctl, target));
                    unlike.insert(target);
                    break;
                }
            }
        }
    };
    Start();
    LoadMain([&](const kit::Event& event) {
        if (event.kind == kit::EventKind::Created) giveOtherLooks();
        OnMainWindowEvent(ctx(), event);
    });
    // Every kind that has more than one look in the form: the login tabs, the title tabs, the panels and side
    // columns, the markers.
    EXPECT_EQ((std::set<kit::Ctl>{离线, 下载, 设置, 分组_启动设置, 分组_高级设置, 分组_正式列表, 分组_个性化,
                                  分组_关于我们, 分组_设置左侧, 分组_下载左侧, 滑块2}),
              unlike);
    for (const auto& [source, targets] : copies) {
        for (kit::Ctl target : targets) {
            EXPECT_EQ(kit->GetSkin(target), kit->GetSkin(source)) << kit::FindControl(target)->name;
        }
    }
    EXPECT_TRUE(problems().empty()) << Readable(problems().empty() ? "" : problems().front());
}

TEST_F(StartupTest, AServerThatNeverAnswersHoldsTheStartOnlyAsLongAsTheLimits) {
    test::RawServer silent(std::nullopt);
    http::TransportLimits limits;
    limits.connectTimeoutMs = 300;
    limits.smallAnswerTimeoutMs = 400;
    limits.stallSeconds = 1;
    test::TestTransport transport(limits);
    setup.hosts = HostsAt(silent.port());
    setup.window.announcementServer = silent.Url("");
    const auto start = std::chrono::steady_clock::now();
    StartWindow();
    // Well below the announcement's own deadline: the shortened limits ended every request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(W(窗口)->isVisible());
    EXPECT_EQ(kit->GetText(标签_软件公告_标题1), Text());
}

TEST_F(StartupTest, TheAnnouncementIsShownAsItCameAndMarkupIsNotObeyed) {
    test::LoopbackServer server;
    const std::string gbk = "欢迎使用！<b>x</b>\r\n第二行";
    server.server().Get("/gg.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(gbk, "text/plain");
    });
    server.Start();
    setup.window.announcementServer = server.Url("");
    StartWindow();
    EXPECT_EQ(Readable(gbk), Readable(kit->GetText(标签_软件公告_标题1).value_or("?")));
    auto* label = qobject_cast<QLabel*>(W(标签_软件公告_标题1));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8(u8"欢迎使用！<b>x</b>\n第二行"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST(Announcement, ComesAsItWasSentOrNotAtAll) {
    test::LoopbackServer server;
    auto serve = [&server](const std::string& path, int status, std::string body) {
        server.server().Get(path, [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "text/plain");
        });
    };
    const std::string notGbk = "ok \x81\x20 \xff";  // bytes that are no GBK text arrive untouched
    serve("/plain/gg.txt", 200, "公告");
    serve("/raw/gg.txt", 200, notGbk);
    serve("/missing/gg.txt", 404, "not found");
    serve("/full/gg.txt", 200, std::string(kAnnouncementMaxBytes, 'a'));
    serve("/over/gg.txt", 200, std::string(kAnnouncementMaxBytes + 1, 'a'));
    server.Start();
    const struct {
        std::string server;
        Bytes expected;
    } cases[] = {
        {server.Url("/plain"), "公告"},
        {server.Url("/plain/"), "公告"},
        {server.Url("/raw"), notGbk},
        {server.Url("/missing"), ""},
        {server.Url("/full"), std::string(kAnnouncementMaxBytes, 'a')},
        {server.Url("/over"), ""},
        {"", ""},
        {"http://127.0.0.1:9", ""},
        {"ftp://127.0.0.1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Readable(c.expected), Readable(FetchAnnouncement(c.server))) << c.server;
}

TEST_F(StartupTest, TheVersionBoxListsEveryVersionFolderButHiddenOnes) {
    root.WriteFile("game/versions/a/a.json", "{}");
    root.MakeFolder("game/versions/b");
    root.MakeFolder("game/versions/.x");
    root.WriteFile("game/versions/file.txt", "not a folder");
    StartWindow();
    const std::vector<Text> items = Items(*kit, 组合框_版本);
    EXPECT_EQ((std::set<Text>{"a", "b"}), std::set<Text>(items.begin(), items.end()));
    EXPECT_EQ(items.size(), 2u);
}

TEST_F(StartupTest, TheRuntimesFoundBecomeItemsOfTheJavaBoxWithoutChangingItsText) {
    MakeRuntime(root, "jvm/jdk-17");
    MakeRuntime(root, "jvm/jdk-21");
    StartWindow();
    EXPECT_EQ((std::vector<Text>{root / "jvm/jdk-17/bin/java", root / "jvm/jdk-21/bin/java"}), Items(*kit, 组合框_Java));
    EXPECT_EQ(ctx().javaList.size(), 2u);
    auto* combo = qobject_cast<QComboBox*>(W(组合框_Java));
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->currentText().endsWith(QStringLiteral("/bin/java"))) << "no item was chosen";
}

TEST_F(StartupTest, TheJavaChooserSetsTheChosenFileAndACancelChangesNothing) {
    test::ScriptedDialogs dialogs;
    StartWindow();
    ASSERT_TRUE(kit->SetText(组合框_Java, "/usr/lib/jvm/old/bin/java"));
    dialogs.AnswerNextFileDialog(std::nullopt);
    Click(选择路径);
    EXPECT_EQ(kit->GetText(组合框_Java), Text("/usr/lib/jvm/old/bin/java"));
    dialogs.AnswerNextFileDialog("/opt/jdk-21/bin/java");
    Click(选择路径);
    EXPECT_EQ(kit->GetText(组合框_Java), Text("/opt/jdk-21/bin/java"));
    ASSERT_EQ(dialogs.fileDialogs().size(), 2u);
    EXPECT_FALSE(dialogs.fileDialogs()[0].title.empty());
    EXPECT_NE(dialogs.fileDialogs()[0].filter.find("java"), std::string::npos);
    EXPECT_TRUE(dialogs.boxes().empty());
}

// The other handlers of the window answer its events: the tabs, the sign-in tabs, the title band, the closing.
TEST_F(StartupTest, EveryEventOfTheWindowReachesItsHandler) {
    StartWindow();
    Settle();
    Click(下载);
    EXPECT_EQ(kit->GetInt(选择夹_主体, Prop::CurrentPage), 2);
    Click(设置);
    EXPECT_EQ(kit->GetInt(选择夹_主体, Prop::CurrentPage), 3);
    Click(主页);
    EXPECT_EQ(kit->GetInt(选择夹_主体, Prop::CurrentPage), 1);
    Click(离线);
    EXPECT_EQ(kit->GetInt(选择夹_登陆, Prop::CurrentPage), 2);
    Click(正版);
    EXPECT_EQ(kit->GetInt(选择夹_登陆, Prop::CurrentPage), 1);
    // The launch button and the settings page's two helpers.
    test::ScriptedDialogs dialogs;
    Click(启动客户端);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_GBK_EQ("请设置内存大小", dialogs.boxes()[0].text);
    Click(最佳内存);
    EXPECT_NE(kit->GetText(内存大小).value_or(""), "");
    kit->AddItem(组合框_Java, "stale");
    Click(自动获取);
    EXPECT_EQ(kit->ItemCount(组合框_Java), 0) << "this test's machine has no Java";
    Click(按钮_最小化);
    EXPECT_TRUE(W(窗口)->isMinimized());
    W(窗口)->showNormal();
    Click(按钮_关闭);
    EXPECT_FALSE(kit->IsLoaded(kit::Form::Main));
    EXPECT_TRUE(root.Exists("config/TavlokConfig/Main.ini")) << "the closing writes the settings";
}

// For a reviewer without a display: every page of the window as a start with a release list and an announcement
// leaves it, saved under <build>/screenshots/.
TEST_F(StartupTest, ScreenshotsOfEveryPageAfterARealStart) {
    test::LoopbackServer server;
    server.server().Get("/mc/game/version_manifest.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(SmallManifest(server.Url("")), "application/json");
    });
    server.server().Get("/gg.txt", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("欢迎使用 Tavlok！新版本的下载已经换到更快的镜像。<b>标记</b>照原样显示。", "text/plain");
    });
    server.Start();
    setup.hosts = HostsAt(server.port());
    setup.window.announcementServer = server.Url("");
    root.WriteFile("game/versions/1.20.1/1.20.1.json", "{}");
    MakeRuntime(root, "jvm/jdk-17");
    StartWindow();
    Settle();
    QDir().mkpath(QStringLiteral(TAVLOK_SCREENSHOT_DIR));
    auto shoot = [this](const char* name) {
        Pump();
        const QString path = QStringLiteral(TAVLOK_SCREENSHOT_DIR "/started-%1.png").arg(QString::fromLatin1(name));
        EXPECT_TRUE(W(窗口)->grab().save(path)) << path.toStdString();
    };
    shoot("1-home");
    Click(下载);
    shoot("2-download");
    Click(设置);
    shoot("3-settings");
    Click(下载);
    if (kit->RowCount(图标列表框EX2) > 0) {
        QTest::mouseClick(W(图标列表框EX2), Qt::LeftButton, {}, QPoint(100, 30));
        Pump();
        Settle();
    }
    shoot("4-version-download");
    EXPECT_EQ(kit->GetInt(选择夹_主体, Prop::CurrentPage), 4);
}

}  // namespace
}  // namespace tavlok::window_test
