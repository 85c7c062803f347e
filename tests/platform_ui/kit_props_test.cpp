/*
 * Exercises the kit's setters and getters kind by kind. The tests cover integer properties and how
 * the widget shows values it cannot hold, refused operations and the problems they report, text
 * round trips and how labels draw text, combo box text across item changes, pictures, icons and
 * skins, and icon list rows and cells. Each KitTest case starts from a freshly loaded Main form;
 * EveryIconDraws needs no kit and calls ui::IconPixmap directly. Png supplies a valid encoded
 * image for the picture tests.
 */
#include <QBuffer>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include "kit_fixture.h"
#include "platform/ui/looks.h"

namespace tavlok::kit_test {
namespace {

using enum kit::Ctl;
using enum kit::Prop;

// Builds a solid red image of the given size and encodes it as PNG into a QByteArray through a
// QBuffer. The bytes are then copied into Bytes, so the result is a complete, decodable picture of
// known size.
Bytes Png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.constData(), static_cast<size_t>(data.size()));
}

// Each kind with the properties it has: what the program writes reads back as written, while the widget shows the
// nearest value it can.
TEST_F(KitTest, IntegerPropertiesReadBackAsWritten) {
    // read differs from written only where the kit normalizes the value; for example, Selected 7
    // on 正版 reads back as 1.
    struct Case {
        kit::Ctl ctl;
        kit::Prop prop;
        int written;
        int read;
    } const cases[] = {
        {主页, Selected, 1, 1},
        {主页, Selected, 0, 0},
        {正版, Selected, 7, 1},
        {主页, TextColor, 0xC06000, 0xC06000},
        {标签_正式版, TextColor, 0x606060, 0x606060},
        {分组_内测提示, TextColor, 0xFF8800, 0xFF8800},
        {启动客户端, TextColor, 0xFFFFFF, 0xFFFFFF},
        {选择夹_主体, CurrentPage, 3, 3},
        {选择夹_登陆, CurrentPage, 2, 2},
        {滑块条EX1, Maximum, 488, 488},
        {滑块条EX1, Maximum, -52, -52},  // a list shorter than its view
        {滑块条EX1, Position, 30, 30},    // past the (negative) maximum
        {进度条1, Maximum, 100, 100},
        {进度条1, Position, 102, 102},  // past the maximum, as a version download leaves it
        {进度条1, Position, -1, -1},
        {进度窗口_进度条1, Maximum, 0, 0},
        {分组_滑动区2, Top, -300, -300},
        {分组_滑动区, Height, 428, 428},
        {标签_正式版, Width, -5, -5},
        {选择夹_主体, Left, 10, 10},
        {图片框_遮罩, Opacity, 128, 128},
        {图片框_遮罩, Visible, 1, 1},
        {图片框_遮罩, Visible, 0, 0},
        {开始下载, Disabled, 1, 1},
        {开始下载, Disabled, 0, 0},
    };
    // The Progress form is loaded because 进度窗口_进度条1 is among the cases; the kit refuses controls
    // of a form that is not loaded.
    ASSERT_TRUE(kit->Load(kit::Form::Progress, nullptr));
    // The cases run in order on one kit, and later checks depend on the state they leave: 选择夹_主体
    // on page 3, 选择夹_登陆 on page 2, 进度条1 at -1, 滑块条EX1 with maximum -52 and position 30, and 主页
    // unselected with colour 0xC06000.
    for (const Case& c : cases) {
        SCOPED_TRACE(Readable(kit::FindControl(c.ctl)->name) + " " + std::to_string(static_cast<int>(c.prop)) + " " +
                     std::to_string(c.written));
        EXPECT_TRUE(kit->SetInt(c.ctl, c.prop, c.written));
        EXPECT_EQ(kit->GetInt(c.ctl, c.prop), c.read);
    }
    // A page that does not exist is refused: the page shown is the page read.
    for (int page : {0, 5, -1}) {
        // Page 0, page -1 and page 5 are outside the 4 pages of 选择夹_主体. Each write is refused and
        // leaves page 3 showing.
        EXPECT_FALSE(kit->SetInt(选择夹_主体, CurrentPage, page));
        EXPECT_EQ(kit->GetInt(选择夹_主体, CurrentPage), 3);
    }
    // 选择夹_登陆 has only 2 pages, so page 3 is refused.
    EXPECT_FALSE(kit->SetInt(选择夹_登陆, CurrentPage, 3));
    EXPECT_EQ(kit->GetInt(选择夹_登陆, CurrentPage), 2);

    // What the widgets show meanwhile.
    auto* bar = qobject_cast<QProgressBar*>(W(进度条1));
    // The kit keeps -1 for reading, but the bar shows the value clamped into its range, here 0.
    EXPECT_EQ(bar->value(), 0);  // -1 is shown as the empty bar
    EXPECT_TRUE(kit->SetInt(进度条1, Position, 102));
    EXPECT_EQ(bar->value(), 100);
    // AddInt adds to the stored 102, not to the 100 the bar shows, so the result is 103.
    EXPECT_TRUE(kit->AddInt(进度条1, Position, 1));
    EXPECT_EQ(kit->GetInt(进度条1, Position), 103);
    auto* scroll = qobject_cast<QScrollBar*>(W(滑块条EX1));
    // The stored maximum of -52 becomes a widget range of 0 to 0.
    EXPECT_EQ(scroll->minimum(), 0);
    EXPECT_EQ(scroll->maximum(), 0);
    // Page 3 is stack index 2, because kit pages count from 1.
    EXPECT_EQ(qobject_cast<QStackedWidget*>(W(选择夹_主体))->currentIndex(), 2);
    EXPECT_EQ(W(分组_滑动区2)->y(), -300);
    // A stored width of -5 is drawn as 0.
    EXPECT_EQ(W(标签_正式版)->width(), 0);
    EXPECT_FALSE(W(开始下载)->testAttribute(Qt::WA_ForceDisabled));
    EXPECT_TRUE(qobject_cast<QToolButton*>(W(主页))->isChecked() == false);
    // The colour integer is read as 0xBBGGRR. So 0xC06000 gives red 0x00, green 0x60 and blue
    // 0xC0, which the style sheet shows as #0060c0.
    EXPECT_TRUE(W(主页)->styleSheet().contains("#0060c0")) << W(主页)->styleSheet().toStdString();

    // A maximum raised again shows the position written past the old one.
    EXPECT_TRUE(kit->SetInt(滑块条EX1, Maximum, 488));
    EXPECT_EQ(kit->GetInt(滑块条EX1, Position), 30);
    EXPECT_EQ(scroll->value(), 30);
    // gtest evaluates the streamed message only when the check fails, so front() runs only when
    // the list is not empty.
    EXPECT_TRUE(problems().empty()) << Readable(problems().front());
}

// For each kind and a property it lacks, SetInt, AddInt and GetInt are each refused, and each
// refusal files a problem.
TEST_F(KitTest, PropertiesAKindLacksAreRefusedAndReported) {
    struct Case {
        kit::Ctl ctl;
        kit::Prop prop;
    } const cases[] = {
        {标签_正式版, Opacity}, {启动客户端, CurrentPage}, {标签_正式版, Maximum}, {账号, TextColor},
        {启动客户端, Selected}, {组合框_版本, Position},   {窗口, Left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Readable(kit::FindControl(c.ctl)->name));
        // The list is restarted for every case, so exactly 3 problems means one per call.
        ForgetProblems();
        EXPECT_FALSE(kit->SetInt(c.ctl, c.prop, 5));
        EXPECT_FALSE(kit->AddInt(c.ctl, c.prop, 5));
        // A refused read returns 0.
        EXPECT_EQ(kit->GetInt(c.ctl, c.prop), 0);
        EXPECT_EQ(problems().size(), 3u);
    }
    EXPECT_FALSE(kit->SetText(进度条1, "x"));
    EXPECT_EQ(kit->GetText(图片框_背景), std::nullopt);
    EXPECT_FALSE(kit->SetPicture(标签_正式版, Png(4, 4)));
    EXPECT_FALSE(kit->SetIcon(启动客户端, kit::IconId::HomeNormal));
    // AddRow answers 0 when no row can be added.
    EXPECT_EQ(kit->AddRow(组合框_版本), 0);
    EXPECT_FALSE(kit->AddItem(图标列表框EX2, "x"));
    EXPECT_FALSE(kit->CopySkin(分组_logo, 启动客户端));
    EXPECT_FALSE(kit->CopyPicture(标签_正式版, 图片框_遮罩));
    // A control of a window that is not loaded, and ids that name no control.
    EXPECT_FALSE(kit->SetInt(进度窗口_进度条1, Position, 1));
    EXPECT_EQ(kit->GetText(进度窗口_标签5), std::nullopt);
    // None and Count name no control.
    EXPECT_FALSE(kit->SetInt(kit::Ctl::None, Left, 1));
    EXPECT_FALSE(kit->SetText(kit::Ctl::Count, "x"));
}

// Each text is read back byte for byte as written, including CR LF pairs, a URL and the empty
// string.
TEST_F(KitTest, TextsOfEveryKindRoundTripInGbk) {
    struct Case {
        kit::Ctl ctl;
        const char* text;
    } const cases[] = {
        {下载内容, "下载开始\r\nhttp://x/a.jar下载完成\r\n"},
        {启动客户端, "启动游戏"},
        {主页, "主页"},
        {分组_内测提示, "公告"},
        {账号, "玩家@例子.cn"},
        {组合框_Java, "/usr/lib/jvm/java-17/bin/java"},
        {窗口, "Tavlok"},
        {标签_软件公告_标题1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Readable(c.text));
        EXPECT_TRUE(kit->SetText(c.ctl, c.text));
        EXPECT_EQ(kit->GetText(c.ctl), std::optional<Text>(c.text));
    }
    // AppendText adds to the end of the stored text.
    EXPECT_TRUE(kit->AppendText(下载内容, "完成\r\n"));
    EXPECT_EQ(kit->GetText(下载内容), std::optional<Text>("下载开始\r\nhttp://x/a.jar下载完成\r\n完成\r\n"));
    // Drawn with plain line ends.
    EXPECT_EQ(qobject_cast<QLabel*>(W(下载内容))->text(),
              QString::fromUtf8(u8"下载开始\nhttp://x/a.jar下载完成\n完成\n"));
    EXPECT_EQ(qobject_cast<QGroupBox*>(W(分组_内测提示))->title(), QString::fromUtf8(u8"公告"));
    // Bytes that are not GBK are drawn as replacement characters, and read back as they were given.
    EXPECT_TRUE(kit->SetText(标签_软件公告_标题1, "\x81"));
    EXPECT_EQ(kit->GetText(标签_软件公告_标题1), std::optional<Text>("\x81"));
}

// Markup, including an image tag with a URL, is shown as literal characters because the label's
// format is plain text. The loop checks that the other text labels use the same format.
TEST_F(KitTest, LabelsShowMarkupAsTyped) {
    EXPECT_TRUE(kit->SetText(标签_软件公告_标题1, "<b>x</b><img src=\"http://127.0.0.1:1/a.png\">"));
    auto* label = qobject_cast<QLabel*>(W(标签_软件公告_标题1));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:1/a.png\">"));
    for (kit::Ctl ctl : {标签_软件公告_标题8, 下载内容, 下载版本, 标签_正式版}) {
        auto* other = qobject_cast<QLabel*>(W(ctl));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->textFormat(), Qt::PlainText);
    }
}

// A combo box's text is independent of its items: adding items or clearing them leaves the text as
// set.
TEST_F(KitTest, ComboKeepsItsTextWhenItsItemsChange) {
    EXPECT_TRUE(kit->SetText(组合框_版本, "1.20.1"));
    EXPECT_TRUE(kit->AddItem(组合框_版本, "1.8.9"));
    EXPECT_TRUE(kit->AddItem(组合框_版本, "1.12.2"));
    EXPECT_EQ(kit->GetText(组合框_版本), std::optional<Text>("1.20.1"));
    EXPECT_TRUE(kit->ClearItems(组合框_版本));
    EXPECT_EQ(kit->GetText(组合框_版本), std::optional<Text>("1.20.1"));
    EXPECT_TRUE(kit->AddItem(组合框_版本, "测试版本"));
    EXPECT_EQ(kit->GetText(组合框_版本), std::optional<Text>("1.20.1"));
    // Item indexes start at 0, unlike pages and rows; an index past the end reads nullopt.
    EXPECT_EQ(kit->ItemCount(组合框_版本), 1);
    EXPECT_EQ(kit->ItemText(组合框_版本, 0), std::optional<Text>("测试版本"));
    EXPECT_EQ(kit->ItemText(组合框_版本, 1), std::nullopt);
    // An empty box stays empty while items come.
    EXPECT_TRUE(kit->SetText(组合框_Java, ""));
    EXPECT_TRUE(kit->AddItem(组合框_Java, "/usr/bin/java"));
    EXPECT_EQ(kit->GetText(组合框_Java), std::optional<Text>(""));
    // None of these writes raises an event, so the list holds nothing after the load's Created
    // event.
    EXPECT_TRUE(events.empty() || events.back().kind == kit::EventKind::Created);
}

// The boxes of a page not shown build no line edit for what is written to them: each keeps its text until its
// page is shown, and its line edit then shows the text the kit reads.
TEST_F(KitTest, HiddenComboKeepsItsTextUntilShown) {
    // The page holding 组合框_Java is not showing yet, because the fixture never calls ShowPage.
    EXPECT_TRUE(kit->SetText(组合框_Java, "/opt/jdk/bin/java"));
    EXPECT_TRUE(kit->AddItem(组合框_Java, "/usr/lib/jvm/java-17/bin/java"));
    EXPECT_TRUE(kit->ClearItems(组合框_Java));
    EXPECT_TRUE(kit->AddItem(组合框_Java, "/usr/lib/jvm/java-21/bin/java"));
    // No box on the hidden page becomes editable, either after writes or after the GetText that
    // reads the kept text.
    const QList<QComboBox*> boxes = W(分组_启动设置)->findChildren<QComboBox*>();
    ASSERT_FALSE(boxes.isEmpty());
    for (QComboBox* box : boxes) EXPECT_FALSE(box->isEditable());
    EXPECT_EQ(kit->GetText(组合框_Java), std::optional<Text>("/opt/jdk/bin/java"));
    for (QComboBox* box : boxes) EXPECT_FALSE(box->isEditable());

    // Once page 3 is showing, the line edit exists and shows the kept text. Only the item added
    // after the clear remains, so the count is 1.
    ShowPage(3);
    auto* java = qobject_cast<QComboBox*>(W(组合框_Java));
    ASSERT_NE(java, nullptr);
    ASSERT_NE(java->lineEdit(), nullptr);
    EXPECT_EQ(java->lineEdit()->text(), QStringLiteral("/opt/jdk/bin/java"));
    EXPECT_EQ(java->count(), 1);
    // When the page is showing, SetText goes straight to the line edit.
    EXPECT_TRUE(kit->SetText(组合框_Java, "/usr/lib/jvm/java-21/bin/java"));
    EXPECT_EQ(java->lineEdit()->text(), QStringLiteral("/usr/lib/jvm/java-21/bin/java"));
}

// Each failed decode returns false and also clears any picture held before. This applies to
// garbage bytes, empty bytes and a PNG cut to half its length.
TEST_F(KitTest, PicturesDecodeOrClear) {
    EXPECT_TRUE(kit->SetPicture(图片框_背景1, Png(40, 20)));
    EXPECT_TRUE(kit->HasPicture(图片框_背景1));
    EXPECT_FALSE(kit->SetPicture(图片框_背景1, "not a picture at all"));
    EXPECT_FALSE(kit->HasPicture(图片框_背景1));
    EXPECT_TRUE(kit->SetPicture(图片框_背景1, Png(40, 20)));
    EXPECT_FALSE(kit->SetPicture(图片框_背景1, ""));
    EXPECT_FALSE(kit->HasPicture(图片框_背景1));
    Bytes truncated = Png(40, 20);
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(kit->SetPicture(图片框_背景1, truncated));
    EXPECT_FALSE(kit->HasPicture(图片框_背景1));
    // The form's own background, painted rather than held, counts as a picture: the mask takes it, and a
    // picture that does not decode clears it.
    EXPECT_TRUE(kit->HasPicture(图片框_背景));
    EXPECT_TRUE(kit->CopyPicture(图片框_背景, 图片框_遮罩));
    EXPECT_TRUE(kit->HasPicture(图片框_遮罩));
    EXPECT_FALSE(kit->SetPicture(图片框_背景, "not a picture at all"));
    EXPECT_FALSE(kit->HasPicture(图片框_背景));
    EXPECT_TRUE(kit->HasPicture(图片框_遮罩));
    EXPECT_TRUE(kit->CopyPicture(图片框_背景, 图片框_遮罩));
    EXPECT_FALSE(kit->HasPicture(图片框_遮罩));
}

// IconId::None clears the drawn icon, so the tool button's icon becomes null.
TEST_F(KitTest, IconsAndSkins) {
    EXPECT_TRUE(kit->SetIcon(主页, kit::IconId::HomeSelected));
    EXPECT_EQ(kit->GetIcon(主页), kit::IconId::HomeSelected);
    EXPECT_FALSE(qobject_cast<QToolButton*>(W(主页))->icon().isNull());
    EXPECT_TRUE(kit->SetIcon(离线, kit::IconId::OfflineActive));
    EXPECT_EQ(kit->GetIcon(离线), kit::IconId::OfflineActive);
    EXPECT_TRUE(kit->SetIcon(设置1, kit::IconId::None));
    EXPECT_TRUE(qobject_cast<QToolButton*>(W(设置1))->icon().isNull());

    EXPECT_EQ(kit->GetSkin(分组_logo), kit::Skin::Sidebar);
    EXPECT_EQ(kit->GetSkin(分组_内测提示), kit::Skin::Panel);
    EXPECT_TRUE(kit->CopySkin(分组_logo, 分组_内测提示));
    EXPECT_EQ(kit->GetSkin(分组_内测提示), kit::Skin::Sidebar);
    // Copying a skin also sets the widget's "skin" property to the skin's name.
    EXPECT_EQ(W(分组_内测提示)->property("skin").toString(), QStringLiteral("sidebar"));
    // A skin is not copied from the picture box 滑块1 to a scroll bar; the scroll bar keeps Track.
    EXPECT_FALSE(kit->CopySkin(滑块1, 滑块条EX3));
    EXPECT_EQ(kit->GetSkin(滑块条EX3), kit::Skin::Track);
}

// Every icon is compiled in and draws something at the size it is shown at.
TEST(KitLooks, EveryIconDraws) {
    // Walks every IconId from Release to Close and treats the range as all the icons. Each 16×16
    // pixmap must have more than 8 of its 256 pixels with alpha above 128.
    for (int i = static_cast<int>(kit::IconId::Release); i <= static_cast<int>(kit::IconId::Close); ++i) {
        SCOPED_TRACE(i);
        const QImage image = ui::IconPixmap(static_cast<kit::IconId>(i), QSize(16, 16)).toImage();
        ASSERT_FALSE(image.isNull());
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
        EXPECT_GT(drawn, 8);
    }
    // The None icon gives a null pixmap.
    EXPECT_TRUE(ui::IconPixmap(kit::IconId::None, QSize(16, 16)).isNull());
    // The selected tab's icon is drawn in the selection blue, the normal one in white.
    const QImage normal = ui::IconPixmap(kit::IconId::HomeNormal, QSize(16, 16)).toImage();
    const QImage selected = ui::IconPixmap(kit::IconId::HomeSelected, QSize(16, 16)).toImage();
    EXPECT_NE(normal, selected);
}

// Four cells are defined per row. Rows count from 1, as AddRow returns. A row past the 2 that
// exist, row 0, cell 5 and cell 0 are all refused or read nullopt, while a cell that was never
// written reads "". Clearing the rows restarts their numbering at 1.
TEST_F(KitTest, IconListRowsAndCells) {
    const std::vector<kit::Cell> cells = {
        {true, {12, 12, 33, 34}, 12, 0},
        {false, {50, 11, 300, 20}, 14, 0},
        {false, {50, 28, 300, 20}, 12, 0x606060},
        {false, {600, 28, 300, 20}, 12, 0x606060},
    };
    EXPECT_TRUE(kit->DefineCells(图标列表框EX2, cells));
    EXPECT_EQ(kit->AddRow(图标列表框EX2), 1);
    EXPECT_EQ(kit->AddRow(图标列表框EX2), 2);
    EXPECT_TRUE(kit->SetCellIcon(图标列表框EX2, 1, 1, kit::IconId::Release));
    EXPECT_TRUE(kit->SetCellText(图标列表框EX2, 2, 2, "1.20.1"));
    EXPECT_TRUE(kit->SetCellText(图标列表框EX2, 2, 4, "https://例子/1.20.1.json"));
    EXPECT_EQ(kit->CellText(图标列表框EX2, 2, 2), std::optional<Text>("1.20.1"));
    EXPECT_EQ(kit->CellText(图标列表框EX2, 2, 4), std::optional<Text>("https://例子/1.20.1.json"));
    EXPECT_EQ(kit->CellText(图标列表框EX2, 1, 2), std::optional<Text>(""));
    EXPECT_FALSE(kit->SetCellText(图标列表框EX2, 3, 2, "x"));
    EXPECT_FALSE(kit->SetCellText(图标列表框EX2, 0, 2, "x"));
    EXPECT_FALSE(kit->SetCellText(图标列表框EX2, 1, 5, "x"));
    EXPECT_EQ(kit->CellText(图标列表框EX2, 1, 0), std::nullopt);
    EXPECT_EQ(kit->RowCount(图标列表框EX2), 2);
    EXPECT_TRUE(kit->ClearRows(图标列表框EX2));
    EXPECT_EQ(kit->RowCount(图标列表框EX2), 0);
    EXPECT_EQ(kit->AddRow(图标列表框EX2), 1);
}

}  // namespace
}  // namespace tavlok::kit_test
