#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <unistd.h>

#include <map>
#include <memory>

#include "platform/codec.h"
#include "platform/ini_file.h"
#include "platform/keyring.h"
#include "support/os_files.h"
#include "support/scripted_dialogs.h"
#include "window/settings.h"
#include "window_fixture.h"

namespace tavlok::window_test {
namespace {

using kit::Ctl;

// A keyring in memory that can fall silent, as one does when its service is gone or locked.
class FakeKeyring final : public KeyringService {
public:
    KeyringRead ReadSecret(std::string_view name) override {
        ++calls;
        if (!answers) return {};
        auto found = secrets.find(Text(name));
        if (found == secrets.end()) return {KeyringStatus::NotFound, {}};
        return {KeyringStatus::Found, found->second};
    }
    KeyringStatus WriteSecret(std::string_view name, std::string_view secret) override {
        ++calls;
        if (!answers) return KeyringStatus::NoKeyring;
        secrets[Text(name)] = secret;
        return KeyringStatus::Found;
    }
    KeyringStatus EraseSecret(std::string_view name) override {
        ++calls;
        if (!answers) return KeyringStatus::NoKeyring;
        return secrets.erase(Text(name)) ? KeyringStatus::Found : KeyringStatus::NotFound;
    }

    bool answers = true;
    int calls = 0;
    std::map<Text, Text> secrets;
};

const Text kSecretName(kPasswordSecretName);

const struct {
    Ctl ctl;
    const char* text;
} kTyped[] = {
    {Ctl::账号, "someone@example.com"},
    {Ctl::密码, "pa ss 密码"},
    {Ctl::用户名, "史蒂夫"},
    {Ctl::内存大小, "2048"},
    {Ctl::组合框_Java, "/usr/lib/jvm/java-17/bin/java"},
    {Ctl::JVM参数, "\"-Da=1\" \"-Db=2\""},
    {Ctl::额外参数, "--demo"},
    {Ctl::组合框_版本, "1.20.1"},
};

// What the file holds for each control, under the section and key names the file has always had: written out
// here rather than taken from the program, so that a name changed on both the reading and the writing side
// shows. The file also holds a comment and a key this program does not know, which stay.
struct SavedValues {
    const char* account;
    const char* password;  // as stored: scrambled under the default key, without a keyring
    const char* offlineName;
    const char* loginPage;
    const char* memory;
    const char* java;
    const char* jvm;
    const char* extra;
    const char* version;
};

// The file's text in GBK (ordinary literals are GBK bytes), with Windows line ends.
std::string SettingsFileText(const SavedValues& v, const std::string& picture) {
    return std::string("; 启动器设置\r\n") +
           "[账户设置]\r\n正版账户=" + v.account + "\r\n正版密码=" + v.password + "\r\n离线游戏名=" + v.offlineName +
           "\r\n离线/正版=" + v.loginPage + "\r\n" +
           "[游戏设置]\r\n内存=" + v.memory + "\r\nJava=" + v.java + "\r\nJvm=" + v.jvm + "\r\n额外参数=" + v.extra +
           "\r\n游戏版本=" + v.version + "\r\n窗口=全屏窗口\r\n" +
           "[个性化]\r\n是否有背景=真\r\n背景=" + picture + "\r\n";
}

class SettingsTest : public WindowTest {
protected:
    // Every test starts without a keyring; one that wants one installs the fake.
    void SetUp() override {
        WindowTest::SetUp();
        previousKeyring_ = SetKeyringService(nullptr);
    }
    void TearDown() override {
        SetKeyringService(previousKeyring_);
        WindowTest::TearDown();
    }
    void UseFakeKeyring() { SetKeyringService(keyring); }

    // Starts the window and reads the settings into it, as the window's start-up does.
    void StartWindow() {
        Start();
        LoadMain();
        ReadSettings(ctx());
    }
    // The window closes (writing the settings, as its closing event does) and a fresh one reads them.
    void CloseAndStartAgain() {
        CloseWindow();
        StartAgain();
    }
    void CloseWindow() {
        OnMainWindowClosing(ctx());
        kit->Close(kit::Form::Main);
        Pump();
    }
    void StartAgain() {
        LoadMain();
        ReadSettings(ctx());
    }
    // A red picture in the test's folder, for the background.
    std::string MakeRedPicture() {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(QString::fromUtf8(root.path() + test::Utf8(u8"/背景.png")), "PNG"));
        return root / "背景.png";
    }
    // Whether the background shows the test's red picture rather than the form's own.
    bool ShowsRedBackground() {
        const QImage shown = W(Ctl::图片框_背景)->grab().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2) == QColor(Qt::red);
    }
    Text Saved(const char* section, const char* key) const {
        return ini::ReadIniFile(setup.window.settingsFile).document.Get(section, key);
    }
    Text TextOf(Ctl ctl) { return kit->GetText(ctl).value_or("<none>"); }
    int LoginPage() { return kit->GetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage); }
    // Types into every control the file keeps, closes, and checks what a fresh window shows.
    void ExpectEveryControlRestored() {
        StartWindow();
        const kit::IconId official = kit->GetIcon(Ctl::正版), offline = kit->GetIcon(Ctl::离线);
        for (const auto& typed : kTyped) ASSERT_TRUE(kit->SetText(typed.ctl, typed.text));
        ASSERT_TRUE(kit->SetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage, 2));

        CloseAndStartAgain();
        for (const auto& typed : kTyped) EXPECT_GBK_EQ(typed.text, TextOf(typed.ctl));
        EXPECT_EQ(2, LoginPage());
        // The offline page opens under tabs that still look as the form drew them.
        EXPECT_EQ(official, kit->GetIcon(Ctl::正版));
        EXPECT_EQ(offline, kit->GetIcon(Ctl::离线));
    }

    std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();

private:
    std::shared_ptr<KeyringService> previousKeyring_;
};

TEST_F(SettingsTest, ASecondStartRestoresEveryControlWithThePasswordScrambledWithoutAKeyring) {
    ExpectEveryControlRestored();
    EXPECT_EQ(ScramblePassword("pa ss 密码", kDefaultPasswordKey), Saved("账户设置", "正版密码"));
}

TEST_F(SettingsTest, ASecondStartRestoresEveryControlWithThePasswordInTheKeyring) {
    UseFakeKeyring();
    ExpectEveryControlRestored();
    EXPECT_EQ(PasswordTag(kDefaultPasswordKey), Saved("账户设置", "正版密码"));
    EXPECT_GBK_EQ("pa ss 密码", keyring->secrets[kSecretName]);
}

TEST_F(SettingsTest, WithoutASettingsFileEveryControlStartsEmptyAndNothingIsWritten) {
    UseFakeKeyring();
    Start();
    LoadMain();
    ASSERT_NE("", TextOf(Ctl::组合框_Java));  // the form's prompt, which the empty setting replaces
    ReadSettings(ctx());
    for (const auto& typed : kTyped) EXPECT_EQ("", TextOf(typed.ctl));
    EXPECT_EQ(1, LoginPage());
    EXPECT_FALSE(root.Exists("config"));
    EXPECT_EQ(0, keyring->calls);
    EXPECT_TRUE(problems().empty());
}

TEST_F(SettingsTest, AFileInGbkOrUtf8IsReadUnderItsOwnNamesAndSavedAsUtf8WithEveryOtherLineKept) {
    const SavedValues before{"someone@example.com", "D7D0502CBB99C", "史蒂夫", "2", "2048",
                             "/usr/lib/jvm/java-17/bin/java", "-Dfile.encoding=GBK", "--demo", "1.20.1"};
    const SavedValues after{"other@example.com", "7765647B654C502CBB99C", "艾利克斯", "1", "4096",
                            "/opt/java/bin/java", "-Xss2m", "--fullscreen", "1.8.9"};
    const std::string picture = MakeRedPicture();
    const std::string file = setup.window.settingsFile;
    test::ScriptedDialogs dialogs;
    Start();
    for (const bool gbk : {true, false}) {
        SCOPED_TRACE(gbk ? "GBK" : "UTF-8");
        const std::string text = SettingsFileText(before, picture);
        root.WriteFile("config/TavlokConfig/Main.ini", gbk ? text : codec::GbkToUtf8(text));
        LoadMain();
        ReadSettings(ctx());
        const struct {
            Ctl ctl;
            const char* shown;
            const char* typed;
        } controls[] = {
            {Ctl::账号, before.account, after.account},     {Ctl::密码, "pw", "新密码"},
            {Ctl::用户名, before.offlineName, after.offlineName}, {Ctl::内存大小, before.memory, after.memory},
            {Ctl::组合框_Java, before.java, after.java},     {Ctl::JVM参数, before.jvm, after.jvm},
            {Ctl::额外参数, before.extra, after.extra},       {Ctl::组合框_版本, before.version, after.version},
        };
        for (const auto& c : controls) EXPECT_GBK_EQ(c.shown, TextOf(c.ctl));
        EXPECT_EQ(2, LoginPage());
        EXPECT_TRUE(ShowsRedBackground());

        for (const auto& c : controls) ASSERT_TRUE(kit->SetText(c.ctl, c.typed));
        ASSERT_TRUE(kit->SetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage, 1));
        CloseWindow();
        EXPECT_EQ(codec::GbkToUtf8(SettingsFileText(after, picture)), test::ReadOsFile(file));
    }
    EXPECT_TRUE(dialogs.boxes().empty());
    EXPECT_TRUE(problems().empty());
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsLeftAsItIsAndThePlayerIsToldOnceARunWhereItIs) {
    const std::string file = setup.window.settingsFile;
    const std::string unreadable = "[账户设置]\r\n正版账户=\x81\x20\r\n";  // neither UTF-8 nor GBK
    root.WriteFile("config/TavlokConfig/Main.ini", unreadable);
    test::ScriptedDialogs dialogs;
    auto expectBoxes = [&](std::size_t count) {
        ASSERT_EQ(count, dialogs.boxes().size());
        const MessageBoxRequest box = dialogs.boxes().back();
        EXPECT_EQ("信息：", box.title);
        EXPECT_NE(Text::npos, box.text.find("设置不会保存")) << Readable(box.text);
        EXPECT_NE(Text::npos, box.text.find(file)) << Readable(box.text);
    };

    // Found at start-up: told then, and neither the background button nor the close tells again.
    StartWindow();
    expectBoxes(1);
    kit->SetText(Ctl::账号, "someone@example.com");
    OnChooseBackgroundClick(ctx());  // cancelled: would write the background keys
    CloseWindow();
    expectBoxes(1);
    EXPECT_TRUE(unreadable == test::ReadOsFile(file));

    // Readable at start-up (there is none), then something that cannot be read takes its place: told at the
    // first save that is refused, once.
    ASSERT_EQ(0, ::unlink(file.c_str()));
    StartAgain();
    root.MakeFolder("config/TavlokConfig/Main.ini");
    OnChooseBackgroundClick(ctx());
    expectBoxes(2);
    CloseWindow();
    expectBoxes(2);
}

TEST_F(SettingsTest, OnlyPageTwoOpensTheOfflinePage) {
    StartWindow();
    const struct {
        const char* saved;
        int page;
    } cases[] = {{"2", 2}, {"1", 1}, {"", 1}, {"abc", 1}, {"0", 1}, {"3", 1}, {"-2", 1}, {"2x", 2}};
    for (const auto& [saved, page] : cases) {
        const ini::IniEntry entry[] = {{"账户设置", "离线/正版", saved}};
        ASSERT_EQ(ini::WriteResult::Written, ini::WriteIniValues(setup.window.settingsFile, entry));
        kit->SetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage, page == 1 ? 2 : 1);
        ReadSettings(ctx());
        EXPECT_EQ(page, LoginPage()) << saved;
    }
}

TEST_F(SettingsTest, AScrambledPasswordMovesIntoAKeyringThatAnswersLater) {
    StartWindow();
    kit->SetText(Ctl::密码, "secret");
    CloseAndStartAgain();
    EXPECT_EQ(ScramblePassword("secret", kDefaultPasswordKey), Saved("账户设置", "正版密码"));

    UseFakeKeyring();
    CloseAndStartAgain();
    EXPECT_EQ("secret", keyring->secrets[kSecretName]);
    EXPECT_EQ(PasswordTag(kDefaultPasswordKey), Saved("账户设置", "正版密码"));
    EXPECT_EQ("secret", TextOf(Ctl::密码));
}

TEST_F(SettingsTest, AKeyringThatDoesNotAnswerAtStartKeepsItsPasswordAndAClearedFieldErasesIt) {
    UseFakeKeyring();
    StartWindow();
    kit->SetText(Ctl::密码, "secret");
    CloseAndStartAgain();
    ASSERT_EQ("secret", TextOf(Ctl::密码));

    // Silent at start: the field is empty, and closing must not take that for a cleared password.
    CloseWindow();
    keyring->answers = false;
    StartAgain();
    EXPECT_EQ("", TextOf(Ctl::密码));
    keyring->answers = true;
    CloseAndStartAgain();
    EXPECT_EQ("secret", TextOf(Ctl::密码));
    EXPECT_EQ(PasswordTag(kDefaultPasswordKey), Saved("账户设置", "正版密码"));

    kit->SetText(Ctl::密码, "");
    CloseAndStartAgain();
    EXPECT_TRUE(keyring->secrets.empty());
    EXPECT_EQ("", Saved("账户设置", "正版密码"));
    EXPECT_EQ("", TextOf(Ctl::密码));

    // A cleared password stays cleared even when the keyring still holds the old one (an erase that failed).
    keyring->secrets[kSecretName] = "secret";
    CloseAndStartAgain();
    EXPECT_EQ("", TextOf(Ctl::密码));
}

TEST_F(SettingsTest, TheScramblerKeyIsASetting) {
    const ini::IniEntry entries[] = {{"账户设置", "密码密钥", "111111111"},
                                     {"账户设置", "正版密码", ScramblePassword("pw", "111111111")}};
    ASSERT_EQ(ini::WriteResult::Written, ini::WriteIniValues(setup.window.settingsFile, entries));
    StartWindow();
    EXPECT_EQ("pw", TextOf(Ctl::密码));
    CloseAndStartAgain();
    EXPECT_EQ(ScramblePassword("pw", "111111111"), Saved("账户设置", "正版密码"));
}

TEST_F(SettingsTest, AFieldWithNoGbkFormKeepsTheSavedValueAndLineBreaksBecomeBlanks) {
    StartWindow();
    kit->SetText(Ctl::用户名, "史蒂夫");
    CloseAndStartAgain();

    static_cast<QLineEdit*>(W(Ctl::用户名))->setText(QString::fromUtf8(u8"Steve \U0001F600"));
    static_cast<QLineEdit*>(W(Ctl::密码))->setText(QString::fromUtf8(u8"\U0001F511"));
    kit->SetText(Ctl::内存大小, "4096");
    kit->SetText(Ctl::额外参数, "--a\r\n--b\n");
    CloseAndStartAgain();
    EXPECT_GBK_EQ("史蒂夫", TextOf(Ctl::用户名));
    EXPECT_EQ("", Saved("账户设置", "正版密码"));  // the empty one saved before
    EXPECT_EQ("4096", TextOf(Ctl::内存大小));
    EXPECT_EQ("--a --b ", TextOf(Ctl::额外参数));
}

TEST_F(SettingsTest, TheBackgroundButtonSavesTheChosenPictureAndACancelClearsItForTheNextStart) {
    const std::string picture = MakeRedPicture();
    test::ScriptedDialogs dialogs;
    StartWindow();

    dialogs.AnswerNextFileDialog(picture);
    OnChooseBackgroundClick(ctx());
    EXPECT_TRUE(ShowsRedBackground());
    EXPECT_EQ("真", Saved("个性化", "是否有背景"));
    EXPECT_GBK_EQ(picture, Saved("个性化", "背景"));
    ASSERT_EQ(1u, dialogs.fileDialogs().size());
    CloseAndStartAgain();  // the closing writer leaves the background alone
    EXPECT_TRUE(ShowsRedBackground());

    OnChooseBackgroundClick(ctx());  // cancelled
    EXPECT_TRUE(ShowsRedBackground());
    EXPECT_EQ("假", Saved("个性化", "是否有背景"));
    EXPECT_EQ("", Saved("个性化", "背景"));
    CloseAndStartAgain();
    EXPECT_FALSE(ShowsRedBackground());
}

}  // namespace
}  // namespace tavlok::window_test
