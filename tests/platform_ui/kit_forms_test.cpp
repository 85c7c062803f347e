/*
 * Checks that loading builds every control of both forms with the kind, parent, page and rectangle
 * the window code expects, and that each starts with its expected caption, value, icon and
 * picture. kExpected holds one row per control. The first test loads the Progress form beside the
 * Main form the fixture loads, checks that the number of ids kit::FindControl knows matches the
 * table, and compares each row with both the control's spec and its live widget. KindOf infers the
 * kind from the widget: by Qt class where one fits, otherwise by which kit operations the control
 * accepts.
 */
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>

#include "kit_fixture.h"

namespace tavlok::kit_test {
namespace {

using enum kit::Ctl;
using K = kit::Kind;

// One control's expected place: the kind that both the spec and the built widget must have, the
// control that holds it, and the rectangle compared with the widget's geometry.
struct Expected {
    kit::Ctl ctl;
    K kind;
    kit::Ctl parent;
    int page;  // of the parent page container, from 1; 0 when the parent holds it directly
    kit::Rect rect;
};

// The forms as the window code expects them: left, top, width, height inside the parent.
const Expected kExpected[] = {
    {图片框_背景, K::PictureBox, 窗口, 0, {10, 60, 780, 400}},
    {主页, K::SuperButton, 窗口, 0, {208, 20, 75, 30}},
    {下载, K::SuperButton, 窗口, 0, {296, 20, 75, 30}},
    {设置, K::SuperButton, 窗口, 0, {384, 20, 75, 30}},
    {按钮_最小化, K::SuperButton, 窗口, 0, {690, 10, 50, 50}},
    {按钮_关闭, K::SuperButton, 窗口, 0, {740, 10, 50, 50}},
    {选择夹_主体, K::PageContainer, 窗口, 0, {800, 60, 780, 400}},
    {图片框_遮罩, K::PictureBox, 窗口, 0, {808, 60, 780, 400}},
    {设置1, K::SuperButton, 窗口, 0, {1000, 16, 75, 30}},
    {分组_主页, K::GroupBox, 选择夹_主体, 1, {0, 0, 780, 400}},
    {分组_下载, K::GroupBox, 选择夹_主体, 2, {0, 0, 780, 400}},
    {分组_设置, K::GroupBox, 选择夹_主体, 3, {0, 0, 780, 400}},
    {分组_下载2, K::GroupBox, 选择夹_主体, 4, {0, 0, 780, 400}},
    {分组_logo, K::GroupBox, 分组_主页, 0, {0, 0, 214, 400}},
    {正版, K::SuperButton, 分组_logo, 0, {24, 16, 75, 30}},
    {离线, K::SuperButton, 分组_logo, 0, {112, 16, 75, 30}},
    {选择夹_登陆, K::PageContainer, 分组_logo, 0, {0, 64, 214, 172}},
    {账号, K::EditBox, 选择夹_登陆, 1, {24, 40, 166, 40}},
    {密码, K::EditBox, 选择夹_登陆, 1, {24, 112, 166, 40}},
    {用户名, K::EditBox, 选择夹_登陆, 2, {24, 40, 166, 40}},
    {组合框_版本, K::ComboBox, 分组_logo, 0, {8, 256, 198, 36}},
    {启动客户端, K::Button, 分组_logo, 0, {24, 304, 166, 64}},
    {标签_软件公告_标题2, K::Label, 分组_logo, 0, {88, 379, 40, 16}},
    {分组_内测提示, K::GroupBox, 分组_主页, 0, {232, 16, 526, 116}},
    {标签_软件公告_标题1, K::Label, 分组_内测提示, 0, {20, 40, 482, 60}},
    {分组_内测提示1, K::GroupBox, 分组_主页, 0, {232, 152, 526, 236}},
    {图片框_背景1, K::PictureBox, 分组_内测提示1, 0, {14, 42, 496, 116}},
    {标签_软件公告_标题8, K::Label, 分组_内测提示1, 0, {14, 168, 496, 60}},
    {分组_下载左侧, K::GroupBox, 分组_下载, 0, {0, 0, 150, 400}},
    {游戏本体, K::SuperButton, 分组_下载左侧, 0, {0, 16, 150, 32}},
    {Forge, K::SuperButton, 分组_下载左侧, 0, {0, 56, 150, 32}},
    {OptiFine, K::SuperButton, 分组_下载左侧, 0, {0, 96, 150, 32}},
    {滑块1, K::PictureBox, 分组_下载左侧, 0, {0, 16, 3, 32}},
    {滑块条EX1, K::ScrollBar, 分组_下载, 0, {768, 2, 10, 396}},
    {分组_滑动区, K::GroupBox, 分组_下载, 0, {158, 0, 630, 400}},
    {分组_正式列表, K::GroupBox, 分组_滑动区, 0, {16, 4, 590, 384}},
    {标签_正式版, K::Label, 分组_正式列表, 0, {16, 14, 200, 20}},
    {图标列表框EX2, K::IconList, 分组_正式列表, 0, {16, 40, 558, 352}},
    {滑块条EX2, K::ScrollBar, 分组_设置, 0, {768, 2, 10, 396}},
    {分组_滑动区2, K::GroupBox, 分组_设置, 0, {150, -224, 630, 3000}},
    {分组_设置左侧, K::GroupBox, 分组_设置, 0, {0, 0, 150, 400}},
    {启动设置, K::SuperButton, 分组_设置左侧, 0, {0, 16, 150, 32}},
    {高级设置, K::SuperButton, 分组_设置左侧, 0, {0, 56, 150, 32}},
    {个性化, K::SuperButton, 分组_设置左侧, 0, {0, 96, 150, 32}},
    {关于我们, K::SuperButton, 分组_设置左侧, 0, {0, 136, 150, 32}},
    {滑块2, K::PictureBox, 分组_设置左侧, 0, {0, 16, 3, 32}},
    {分组_启动设置, K::GroupBox, 分组_滑动区2, 0, {24, 16, 590, 244}},
    {内存大小, K::EditBox, 分组_启动设置, 0, {136, 40, 312, 36}},
    {最佳内存, K::Button, 分组_启动设置, 0, {464, 40, 104, 36}},
    {组合框EX2, K::ComboBox, 分组_启动设置, 0, {136, 88, 432, 36}},
    {组合框EX1, K::ComboBox, 分组_启动设置, 0, {136, 136, 432, 36}},
    {组合框_Java, K::ComboBox, 分组_启动设置, 0, {136, 184, 268, 36}},
    {自动获取, K::Button, 分组_启动设置, 0, {416, 184, 104, 36}},
    {选择路径, K::Button, 分组_启动设置, 0, {532, 184, 36, 36}},
    {分组_高级设置, K::GroupBox, 分组_滑动区2, 0, {24, 272, 590, 144}},
    {JVM参数, K::EditBox, 分组_高级设置, 0, {136, 40, 424, 36}},
    {额外参数, K::EditBox, 分组_高级设置, 0, {136, 88, 424, 36}},
    {分组_个性化, K::GroupBox, 分组_滑动区2, 0, {24, 432, 590, 206}},
    {滑块条EX3, K::ScrollBar, 分组_个性化, 0, {138, 44, 420, 24}},
    {滑块条EX4, K::ScrollBar, 分组_个性化, 0, {138, 94, 420, 24}},
    {打开背景图片文件夹, K::Button, 分组_个性化, 0, {24, 136, 168, 46}},
    {刷新背景图片, K::Button, 分组_个性化, 0, {208, 136, 168, 46}},
    {分组_关于我们, K::GroupBox, 分组_滑动区2, 0, {24, 656, 590, 276}},
    {标签_软件公告_标题3, K::Label, 分组_下载2, 0, {8, 8, 86, 20}},
    {下载版本, K::Label, 分组_下载2, 0, {80, 8, 686, 20}},
    {下载内容, K::Label, 分组_下载2, 0, {40, 36, 702, 264}},
    {进度条1, K::ProgressBar, 分组_下载2, 0, {38, 308, 704, 26}},
    {开始下载, K::Button, 分组_下载2, 0, {672, 344, 86, 44}},
    {进度窗口_进度条1, K::ProgressBar, 进度窗口, 0, {48, 64, 368, 17}},
    {进度窗口_标签1, K::Label, 进度窗口, 0, {8, 64, 40, 16}},
    {进度窗口_标签4, K::Label, 进度窗口, 0, {9, 90, 55, 16}},
    {进度窗口_标签5, K::Label, 进度窗口, 0, {64, 90, 80, 16}},
    {进度窗口_按钮1, K::Button, 进度窗口, 0, {328, 106, 88, 32}},
};

// The kind a widget is drawn as; the kit's own painted widgets answer to the operations only they have.
K KindOf(kit::ControlKit& kit, kit::Ctl ctl, QWidget* w) {
    // Each check is a class cast, so a widget is given the first kind whose Qt class it derives
    // from; QScrollBar and QSlider both count as a ScrollBar.
    if (qobject_cast<QStackedWidget*>(w)) return K::PageContainer;
    if (qobject_cast<QToolButton*>(w)) return K::SuperButton;
    if (qobject_cast<QPushButton*>(w)) return K::Button;
    if (qobject_cast<QGroupBox*>(w)) return K::GroupBox;
    if (qobject_cast<QLabel*>(w)) return K::Label;
    if (qobject_cast<QScrollBar*>(w) || qobject_cast<QSlider*>(w)) return K::ScrollBar;
    if (qobject_cast<QProgressBar*>(w)) return K::ProgressBar;
    if (qobject_cast<QLineEdit*>(w)) return K::EditBox;
    if (qobject_cast<QComboBox*>(w)) return K::ComboBox;
    // An icon list is told apart by behaviour: with no rows, it accepts one row (AddRow returns 1)
    // and clears again. This leaves it empty, as it was found. Because && stops early, AddRow runs
    // only when RowCount is 0, so a list that already had rows would fall through to the next
    // check.
    if (kit.RowCount(ctl) == 0 && kit.AddRow(ctl) == 1 && kit.ClearRows(ctl)) return K::IconList;
    // Only picture boxes accept Opacity, so a successful write marks one. The probe leaves the box
    // at full opacity (255). Anything that fails every check, such as the two form windows, is
    // taken to be a Window.
    if (kit.SetInt(ctl, kit::Prop::Opacity, 255)) return K::PictureBox;
    return K::Window;
}

// Progress is loaded with a null handler, so none of its events reach the fixture's event list.
// The table's parents include both form windows, whose widgets must be the ones WindowOf returns.
TEST_F(KitTest, EveryControlOfBothFormsExistsWithItsKindParentAndPlace) {
    ASSERT_TRUE(kit->Load(kit::Form::Progress, nullptr));
    Pump();
    QWidget* main = ui::WindowOf(*kit, kit::Form::Main);
    QWidget* progress = ui::WindowOf(*kit, kit::Form::Progress);
    ASSERT_TRUE(main && progress);
    EXPECT_EQ(main->geometry(), QRect(50, 50, 800, 470));
    EXPECT_TRUE(main->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(progress->size(), QSize(452, 153));
    EXPECT_EQ(W(窗口), main);
    EXPECT_EQ(W(进度窗口), progress);

    // Counts every id below Count that has a spec. The extra 2 are 窗口 and 进度窗口: they have specs
    // but no table row, because they are the forms themselves.
    size_t named = 0;
    for (int i = 0; i < static_cast<int>(Count); ++i) {
        if (kit::FindControl(static_cast<kit::Ctl>(i))) ++named;
    }
    EXPECT_EQ(named, std::size(kExpected) + 2) << "a control without a row below, or one too many";

    // Each row must hold in four ways: the control has a spec, it has a widget, the spec kind and
    // the inferred kind both match, and its geometry is the row's rectangle in parent coordinates.
    for (const Expected& e : kExpected) {
        const auto* spec = kit::FindControl(e.ctl);
        ASSERT_NE(spec, nullptr);
        SCOPED_TRACE(Readable(spec->name));
        QWidget* w = W(e.ctl);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(spec->kind, e.kind);
        EXPECT_EQ(KindOf(*kit, e.ctl, w), e.kind);
        EXPECT_EQ(w->geometry(), QRect(e.rect.left, e.rect.top, e.rect.width, e.rect.height));
        QWidget* parent = W(e.parent);
        ASSERT_NE(parent, nullptr);
        // With page 0, the widget sits directly in the parent's widget. Otherwise the parent must
        // be a QStackedWidget, and the widget's parent is the page at index page-1. For example,
        // 分组_下载 with page 2 must sit on stack index 1.
        if (e.page == 0) {
            EXPECT_EQ(w->parentWidget(), parent);
        } else {
            auto* stack = qobject_cast<QStackedWidget*>(parent);
            ASSERT_NE(stack, nullptr);
            EXPECT_EQ(stack->indexOf(w->parentWidget()), e.page - 1);
        }
        // A control belongs to the Progress form exactly when its table parent is 进度窗口; every
        // other control, however deeply nested, belongs to Main.
        EXPECT_EQ(kit::FormOf(e.ctl), e.parent == 进度窗口 ? kit::Form::Progress : kit::Form::Main);
    }
}

// Captions are read back as loaded, with leading spaces kept. Empty texts, such as the window
// title and 账号, come back as "" and not as nullopt.
TEST_F(KitTest, FormCaptionsAndStartingValues) {
    struct Case {
        kit::Ctl ctl;
        const char* text;
    } const texts[] = {
        {启动客户端, "启动游戏"},         {标签_软件公告_标题2, "V2.7"},   {分组_内测提示, "公告"},
        {分组_内测提示1, "BBS公告"},      {标签_正式版, "正式版(0)"},       {游戏本体, "    游戏本体"},
        {Forge, "    Forge API[没有]"},   {OptiFine, "    OptiFine[没有]"}, {启动设置, "    启动设置"},
        {关于我们, "    关于我们"},        {组合框_Java, "请选择Java路径"}, {标签_软件公告_标题3, "下载版本："},
        {开始下载, "开始下载"},           {窗口, ""},                       {账号, ""},
    };
    // The spec's name labels each failure, so a failing row shows which control it was.
    for (const Case& c : texts) {
        SCOPED_TRACE(Readable(kit::FindControl(c.ctl)->name));
        EXPECT_EQ(kit->GetText(c.ctl), std::optional<Text>(c.text));
    }
    // The pages and the mask wait outside the window until the start moves them; the mask is hidden.
    EXPECT_EQ(kit->GetInt(选择夹_主体, kit::Prop::Left), 800);
    // Visible reads as 0 or 1.
    EXPECT_EQ(kit->GetInt(图片框_遮罩, kit::Prop::Visible), 0);
    // Page numbers start at 1, so 1 is the first page of 选择夹_登陆.
    EXPECT_EQ(kit->GetInt(选择夹_登陆, kit::Prop::CurrentPage), 1);
    // The settings bar lets the view pass 100 pixels beyond the last group's top.
    EXPECT_GT(kit->GetInt(滑块条EX2, kit::Prop::Maximum), 656 - 100);
    // Icons start in their default states: 主页 normal, 正版 active and 离线 inactive.
    EXPECT_EQ(kit->GetIcon(主页), kit::IconId::HomeNormal);
    EXPECT_EQ(kit->GetIcon(正版), kit::IconId::OfficialActive);
    EXPECT_EQ(kit->GetIcon(离线), kit::IconId::OfflineInactive);
    EXPECT_TRUE(kit->HasPicture(图片框_背景)) << "the default background";
    EXPECT_FALSE(kit->HasPicture(图片框_遮罩));
    // 密码 is built as a password field, so its line edit hides what is typed.
    EXPECT_EQ(qobject_cast<QLineEdit*>(W(密码))->echoMode(), QLineEdit::Password);
}

}  // namespace
}  // namespace tavlok::kit_test
