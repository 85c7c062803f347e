#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <string>

#include "kit_fixture.h"
#include "platform/dialogs.h"
#include "platform/ui/qt_dialogs.h"

namespace tavlok::kit_test {
namespace {

// What a button says, without its mnemonic: "是(&Y)" and "&Yes" read "是" and "Yes".
QString Plain(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    text.remove(QLatin1Char('&'));
    return text;
}

// The button texts of the dialog that `show` opens, sorted and in UTF-8, read once it is up; then the dialog is
// cancelled. With a `screenshot` name, a picture of the dialog is saved under that name first.
std::string ButtonTextsOf(const std::function<void()>& show, const char* screenshot = nullptr) {
    QStringList texts;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        seen = true;
        if (screenshot) {
            QDir().mkpath(QStringLiteral(TAVLOK_SCREENSHOT_DIR));
            const QString path = QStringLiteral(TAVLOK_SCREENSHOT_DIR "/%1.png").arg(QString::fromLatin1(screenshot));
            EXPECT_TRUE(dialog->grab().save(path)) << path.toStdString();
        }
        for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons()) texts << Plain(button->text());
        dialog->reject();
    });
    show();
    EXPECT_TRUE(seen) << "no dialog came up";
    texts.sort();
    return texts.join(QLatin1Char(' ')).toStdString();
}

std::string Words(std::initializer_list<const char8_t*> words) {
    QStringList list;
    for (const char8_t* word : words) list << QString::fromUtf8(word);
    list.sort();
    return list.join(QLatin1Char(' ')).toStdString();
}

// Stands for a toolkit without its Chinese catalogue: installed last, it is asked first and answers every text
// with the toolkit's own English.
class EnglishToolkit final : public QTranslator {
public:
    // Pumps the toolkit's retranslation of the windows there are now, so that it does not reach the next box.
    EnglishToolkit() {
        QCoreApplication::installTranslator(this);
        Pump();
    }
    ~EnglishToolkit() override {
        QCoreApplication::removeTranslator(this);
        Pump();
    }
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override {
        return QString::fromUtf8(source);
    }
};

class DialogsTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        dialogs = ui::MakeQtDialogs(*kit);
    }
    void TearDown() override {
        dialogs.reset();
        KitTest::TearDown();
    }
    // A box of `type` that would close itself after a minute, should nothing answer it.
    std::string BoxButtons(int type, const char* screenshot = nullptr) {
        return ButtonTextsOf([&] { dialogs->ShowMessageBox({"要继续吗？", "信息：", type, 60000}); }, screenshot);
    }

    std::shared_ptr<DialogService> dialogs;
};

// Every kind of box shows its buttons in Chinese: with the toolkit's catalogue, and with the box's own texts where
// the toolkit has none.
TEST_F(DialogsTest, BoxButtonsSpeakChineseWithOrWithoutTheToolkitsCatalogue) {
    const struct {
        int type;
        std::string words;
    } cases[] = {
        {kMbOk, Words({u8"确定"})},
        {kMbOkCancel, Words({u8"确定", u8"取消"})},
        {kMbAbortRetryIgnore, Words({u8"中止", u8"重试", u8"忽略"})},
        {kMbYesNoCancel, Words({u8"是", u8"否", u8"取消"})},
        {kMbYesNo | kMbIconQuestion, Words({u8"是", u8"否"})},
        {kMbRetryCancel | kMbIconWarning, Words({u8"重试", u8"取消"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.words, BoxButtons(c.type, c.type == kMbYesNoCancel ? "box-yes-no-cancel" : nullptr))
            << "the toolkit's catalogue";
        EnglishToolkit english;
        EXPECT_EQ(c.words, BoxButtons(c.type)) << "no catalogue";
    }
}

TEST_F(DialogsTest, TheOpenFileDialogSpeaksChinese) {
    const std::string texts = ButtonTextsOf([&] { dialogs->ChooseFileToOpen({"选择 Java", "Java|java"}); }, "open-file-dialog");
    EXPECT_EQ(Words({u8"打开", u8"取消"}), texts);
}

}  // namespace
}  // namespace tavlok::kit_test
