/*
 * Drives the main window's launch controls through the LaunchTest fixture: fields are typed into,
 * the start button is clicked, events are pumped, and the scripted dialogs, progress window,
 * launch error and login result are read back. One table of cases walks each check the click
 * makes, in order, up to the launch itself. A manual clock checks that clicks within the platform
 * double-click interval of a started game are dropped. A real JVM running the probe jar reads back
 * the arguments a launch passes, and fake runtimes under a temporary root exercise Java detection
 * and the best-memory button.
 */
#include "launch/command_line.h"
#include "launch/launch_game.h"
#include "launch_fixture.h"

namespace tavlok::window_test {
namespace {

using kit::Ctl;

// What the launch error holds before a click: an earlier launch's error.
const Text kUntouched = "上次启动的错误";

// A runtime that starts and does nothing: enough for every check before the command is run.
std::string IdleJava(const test::TempFolder& root) {
    // The script exits at once, and owner_all makes it executable, so the launch can run it
    // without starting a game.
    root.WriteFile("idle/bin/java", "#!/bin/sh\nexit 0\n");
    stdfs::permissions(root / "idle/bin/java", stdfs::perms::owner_all);
    return root / "idle/bin/java";
}

// Every road of one click: which boxes it shows (text, title, buttons), whether it opens the progress window,
// what the sign-in left, and whether a launch ran (the launch writes its error text each time).
TEST_F(LaunchTest, EveryRoadOfTheStartButton) {
    StartWindow();
    auto version = [&](const std::string& id, const std::string& libraries) {
        // Each version joins the given library entries with the shared game arguments, and gets a
        // jar so that only its libraries can be missing.
        std::string json = R"({"id": ")" + id + R"(", "libraries": [)" + libraries + "], " + kGameArguments + "}";
        WriteVersion(id, json);
        root.WriteFile("game/versions/" + id + "/" + id + ".jar", "jar");
    };
    version("ok", "");
    // The "lack" version names one library that is never written, so clicking with it finds one
    // missing file.
    version("lack", R"({"name": "com.example:lack:1.0"})");
    const std::string idle = IdleJava(root);

    struct Box {
        Text text;
        Text title = "信息：";
        int type = kMbOk;
    };
    struct Case {
        const char* name;
        Text version = "ok";
        std::optional<Text> java;  // nullopt: the idle runtime
        Text memory = "1024";
        int page = 2;
        Text account = "someone@example.com", password = "secret", player = "Alex";
        std::vector<int> answers = {};
        std::vector<Box> boxes = {};
        bool progress = false;
        Text launchError = kUntouched;  // after the click; kUntouched: no launch ran
        Text loginResult = "";
    };
    // The completion offer comes as an OK/Cancel box.
    const Box offer{"提示:有1个文件，是否进行补全", "信息：", kMbOkCancel};
    // A case's defaults describe an offline launch on page 2 with the idle runtime that gets
    // through every check; each case changes only what it tests.
    const Case cases[] = {
        {.name = "missing, OK", .version = "lack", .boxes = {offer}, .progress = true},
        {.name = "missing, Cancel: the checks go on and the launch refuses",
         .version = "lack",
         .answers = {kIdCancel},
         .boxes = {offer, {Text(kMissingLibrariesText)}},
         .launchError = Text(kMissingLibrariesText)},
        {.name = "every field empty: the memory is checked first",
         .version = "",
         .java = "",
         .memory = "",
         .page = 1,
         .account = "",
         .password = "",
         .player = "",
         .boxes = {{"请设置内存大小", "错误"}}},
        {.name = "empty memory", .memory = "", .boxes = {{"请设置内存大小", "错误"}}},
        {.name = "Java placeholder", .java = "请选择Java路径", .boxes = {{"请设置Java路径", "错误"}}},
        {.name = "empty version", .version = "", .boxes = {{"请设置版本", "错误"}}},
        {.name = "empty Java passes the check", .java = "", .boxes = {{Text(kJavaMissingText)}},
         .launchError = Text(kJavaMissingText)},
        {.name = "memory not a number reaches the launch", .memory = "abc", .boxes = {{Text(kBadMemoryText)}},
         .launchError = Text(kBadMemoryText)},
        {.name = "official, empty e-mail", .page = 1, .account = "", .boxes = {{"请输入正版邮箱"}}},
        {.name = "official, empty password", .page = 1, .password = "", .boxes = {{"请输入正版密码"}}},
        {.name = "official, no profile",
         .page = 1,
         .boxes = {{"密码或邮箱错误，请检查你是否联网!"}},
         .loginResult = "没有角色"},
        {.name = "offline, empty name: the earlier error is not shown again",
         .player = "",
         .boxes = {{"请输入用户名"}}},
    };
    // One auth answer with no profiles serves every case; only the official case that gets past
    // its field checks reaches the server.
    auth.Answer(R"({"accessToken": "t", "clientToken": "c", "availableProfiles": []})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers are queued per case; the first case shows that a box with no queued answer
        // accepts the offer.
        test::ScriptedDialogs dialogs;
        for (int answer : c.answers) dialogs.AnswerNextBox(answer);
        // Resetting to kUntouched before each click makes an unchanged error mean that no launch
        // ran.
        ctx().launchError = kUntouched;
        ctx().loginResult.clear();
        Type(Ctl::组合框_版本, c.version);
        Type(Ctl::组合框_Java, c.java.value_or(idle));
        Type(Ctl::内存大小, c.memory);
        Type(Ctl::账号, c.account);
        Type(Ctl::密码, c.password);
        Type(Ctl::用户名, c.player);
        kit->SetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage, c.page);

        QTest::mouseClick(W(Ctl::启动客户端), Qt::LeftButton);
        Pump();

        const auto boxes = dialogs.boxes();
        ASSERT_EQ(c.boxes.size(), boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_GBK_EQ(c.boxes[i].text, boxes[i].text);
            EXPECT_GBK_EQ(c.boxes[i].title, boxes[i].title);
            EXPECT_EQ(c.boxes[i].type, boxes[i].type);
        }
        EXPECT_EQ(c.progress, kit->IsLoaded(kit::Form::Progress));
        EXPECT_GBK_EQ(c.launchError, ctx().launchError);
        EXPECT_GBK_EQ(c.loginResult, ctx().loginResult);
        // The missing library is queued for download whether or not the offer is accepted.
        EXPECT_EQ(c.version == "lack" ? 1u : 0u, ctx().downloadList.Count());
        // Closing the progress window keeps it from counting as loaded in the next case.
        if (c.progress) {
            kit->Close(kit::Form::Progress);
            Pump();
        }
    }
}

// The second click of a double click starts no second game: a click within the platform's double-click interval
// of one that started a game is dropped whole, while a click that started nothing holds no later click back and
// a dropped click does not move the interval on.
TEST_F(LaunchTest, TheSecondClickOfADoubleClickStartsNoSecondGame) {
    ManualClock clock;
    setup.clock = &clock;
    StartWindow();
    WriteVersion("ok", R"({"id": "ok", "libraries": [], )" + std::string(kGameArguments) + "}");
    root.WriteFile("game/versions/ok/ok.jar", "jar");
    FillOffline("ok", IdleJava(root), "Alex");
    // The kit gives the interval in milliseconds, and the manual clock counts nanoseconds.
    const std::int64_t intervalNs = std::int64_t{kit->DoubleClickIntervalMs()} * 1'000'000;
    ASSERT_GT(intervalNs, 0);

    test::ScriptedDialogs dialogs;
    // What one click did: showed a box, started a game, or nothing at all.
    auto click = [&](std::int64_t afterNs) {
        clock.AdvanceSteadyNanoseconds(afterNs);
        const std::size_t boxes = dialogs.boxes().size();
        ctx().launchError = kUntouched;
        QTest::mouseClick(W(Ctl::启动客户端), Qt::LeftButton);
        Pump();
        if (dialogs.boxes().size() != boxes) return "box";
        if (ctx().launchError.empty()) return "started";
        return ctx().launchError == kUntouched ? "nothing" : "error";
    };
    Type(Ctl::内存大小, "");
    // Empty memory makes the click show a box and start nothing, so the next click at the same
    // moment is not held back.
    EXPECT_STREQ("box", click(0));
    Type(Ctl::内存大小, "1024");
    EXPECT_STREQ("started", click(0)) << "the click before started nothing";
    // One nanosecond short of the interval since the start, the click is dropped without a box or
    // a launch.
    EXPECT_STREQ("nothing", click(intervalNs - 1));
    // This click lands exactly one interval after the last started game, since the dropped click
    // did not move the interval on.
    EXPECT_STREQ("started", click(1)) << "the dropped click does not count";
    Type(Ctl::内存大小, "");
    EXPECT_STREQ("nothing", click(intervalNs / 2)) << "not even the checks run";
    // The two halves add to a full interval after the last start, so the checks run again and find
    // the empty memory.
    EXPECT_STREQ("box", click(intervalNs / 2));
}

// A real JVM started from the click: the player's name and id, the token and the title reach the game.
class LaunchInAJvm : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        // The probe needs a JDK, so the test is skipped where none is found.
        if (Probe::Get().javaBin.empty()) GTEST_SKIP() << "no JDK (javac) found; install openjdk-17-jdk-headless";
        StartWindow();
        WriteVersion("probe", std::string(R"({"id": "probe", "libraries": [], )") + kGameArguments + "}");
        root.WriteFile("game/versions/probe/probe.jar", Probe::Get().jar);
    }
    // Clicks the start button and waits for the probe's report.
    std::vector<Text> LaunchAndRead() {
        QTest::mouseClick(W(Ctl::启动客户端), Qt::LeftButton);
        const std::string report = Game("probe.txt");
        // The probe writes its report once the game starts; on a timeout, the launch error is
        // printed.
        EXPECT_TRUE(PumpUntil([&] { return stdfs::exists(report); })) << Readable(ctx().launchError);
        return ProbeArguments(report);
    }
};

TEST_F(LaunchInAJvm, OfflineTheNameAndItsOfflineIdReachTheGame) {
    test::ScriptedDialogs dialogs;
    const Text name = "玩家一号";
    FillOffline("probe", Probe::Get().javaBin, name);
    const std::vector<Text> args = LaunchAndRead();
    EXPECT_GBK_EQ(name, ArgumentAfter(args, "--username"));
    EXPECT_GBK_EQ(OfflinePlayerId(name), ArgumentAfter(args, "--uuid"));
    // Offline, the game still receives a 32-character token.
    EXPECT_EQ(32u, ArgumentAfter(args, "--accessToken").size());
    EXPECT_GBK_EQ("Tavlok - probe - " + Text(kVersionLabelSuffix), ArgumentAfter(args, "--version"));
    EXPECT_GBK_EQ("", ctx().launchError);
    EXPECT_TRUE(dialogs.boxes().empty());
}

TEST_F(LaunchInAJvm, OfficialTheServersTokenAndIdReachTheGame) {
    test::ScriptedDialogs dialogs;
    auth.Answer(R"({"accessToken": "tok-8f2c", "clientToken": "c",
        "availableProfiles": [{"name": "Steve", "id": "0123456789abcdef0123456789abcdef"}]})");
    FillOffline("probe", Probe::Get().javaBin, "");
    Type(Ctl::账号, "steve@example.com");
    // The quotes in the password check that it reaches the auth server unbroken.
    Type(Ctl::密码, "p'w\"d");
    kit->SetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage, 1);
    const std::vector<Text> args = LaunchAndRead();
    EXPECT_GBK_EQ("成功", ctx().loginResult);
    EXPECT_GBK_EQ("Steve", ArgumentAfter(args, "--username"));
    EXPECT_GBK_EQ("0123456789abcdef0123456789abcdef", ArgumentAfter(args, "--uuid"));
    EXPECT_GBK_EQ("tok-8f2c", ArgumentAfter(args, "--accessToken"));
    EXPECT_GBK_EQ("Tavlok - probe - " + Text(kVersionLabelSuffix), ArgumentAfter(args, "--version"));
    EXPECT_TRUE(dialogs.boxes().empty());
    // The server's token must not show in any recorded problem text.
    for (const Text& problem : problems()) EXPECT_EQ(Text::npos, problem.find("tok-8f2c")) << Readable(problem);
}

// Runtimes found beside the default one, and the release file that tells a runtime's bits.
class JavaButtons : public LaunchTest {
protected:
    std::string Runtime(const std::string& name, const std::string& arch) {
        // Each fake runtime is an executable script next to a release file whose OS_ARCH names its
        // bits.
        root.WriteFile("jvm/" + name + "/bin/java", "#!/bin/sh\n");
        stdfs::permissions(root / ("jvm/" + name + "/bin/java"), stdfs::perms::owner_all);
        root.WriteFile("jvm/" + name + "/release", "JAVA_VERSION=\"17.0.9\"\nOS_ARCH=\"" + arch + "\"\n");
        return root / ("jvm/" + name + "/bin/java");
    }
};

TEST_F(JavaButtons, AutoDetectTwiceListsEachRuntimeOnceAndKeepsTheText) {
    const std::string a = Runtime("jdk-a", "amd64"), b = Runtime("jdk-b", "x86_64");
    // An empty search path leaves the jvm folder under the root as the only place to look.
    setup.launchCore.javaRoots.searchPath = "";
    setup.launchCore.javaRoots.jvmFolder = root / "jvm";
    StartWindow();
    Type(Ctl::组合框_Java, "/opt/mine/bin/java");
    // Detecting twice lists each runtime once, while the text typed into the box stays.
    for (int click = 0; click < 2; ++click) OnAutoDetectJavaClick(ctx());
    ASSERT_EQ(2, kit->ItemCount(Ctl::组合框_Java));
    EXPECT_GBK_EQ(a, *kit->ItemText(Ctl::组合框_Java, 0));
    EXPECT_GBK_EQ(b, *kit->ItemText(Ctl::组合框_Java, 1));
    EXPECT_EQ(2u, ctx().javaList.size());
    EXPECT_GBK_EQ("/opt/mine/bin/java", TextOf(Ctl::组合框_Java));
}

TEST_F(JavaButtons, BestMemoryFollowsTheRuntimesBitsAndTheFreeMemory) {
    const std::string wide = Runtime("jdk-64", "amd64"), narrow = Runtime("jdk-32", "i386");
    // The fake meminfo offers 5121 MiB available, with MemFree at 1 kB.
    root.WriteFile("proc/meminfo", "MemTotal: 16777216 kB\nMemFree: 1 kB\nMemAvailable: " +
                                       std::to_string(5121 * 1024) + " kB\n");
    setup.launchCore.procRoot = root / "proc";
    StartWindow();
    // The expected heaps are 4096 for the 64-bit runtime and 1433 for the 32-bit one.
    for (const auto& [java, heap] : {std::pair{wide, "4096"}, std::pair{narrow, "1433"}}) {
        Type(Ctl::组合框_Java, java);
        Type(Ctl::内存大小, "");
        OnBestMemoryClick(ctx());
        EXPECT_GBK_EQ(heap, TextOf(Ctl::内存大小)) << java;
    }
}

}  // namespace
}  // namespace tavlok::window_test
