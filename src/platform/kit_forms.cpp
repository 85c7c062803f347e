/*
 * Holds both forms as constant tables of ControlSpec rows and answers lookups over them. Index is
 * filled at compile time by walking both tables and storing each named row's address in the slot
 * of its Ctl value, so FindControl is a bound check and an array read. FormOf needs no table, only
 * the order in which Ctl's values are declared. KindHasProp and KindHasText are fixed per-kind
 * rules, independent of any particular control or form.
 */
#include <array>

#include "platform/kit.h"

// The two forms as tables: what the window code addresses by name, where it sits and what it says when the
// window opens. Positions are left, top, width, height in pixels inside the parent.
namespace tavlok::kit {
namespace {

using enum Ctl;
using enum Kind;
using enum Skin;

// White in any byte order; it is the text colour of the title tabs and buttons, the active sign-in
// tab and every Primary button in the tables.
constexpr int kWhite = 0xFFFFFF;
// BGR keeps blue in the top byte: blue 0xC0, green 0x60, red 0. The chosen side-menu item starts
// in this colour, the others in kGrey.
constexpr int kSelectionBlue = 0xC06000;
// Full blue with green 0x88, a lighter blue than kSelectionBlue; the inactive sign-in tab (离线)
// starts with it.
constexpr int kLightBlue = 0xFF8800;
// Three equal bytes, so a grey whatever the byte order; also the colour of the version label.
constexpr int kGrey = 0x606060;

// The parked places (left 800 and 808, the tab at 1000) keep the pages and the mask out of sight until the
// window is laid out at start.
constexpr ControlSpec kMain[] = {
    {窗口, "窗口", Window, None, 0, {50, 50, 800, 470}, ""},
    {图片框_背景, "图片框_背景", PictureBox, 窗口, 0, {10, 60, 780, 400}, ""},
    {主页, "主页", SuperButton, 窗口, 0, {208, 20, 75, 30}, "主页", TitleTab, IconId::HomeNormal, kWhite},
    {下载, "下载", SuperButton, 窗口, 0, {296, 20, 75, 30}, "下载", TitleTab, IconId::DownloadNormal, kWhite},
    {设置, "设置", SuperButton, 窗口, 0, {384, 20, 75, 30}, "设置", TitleTab, IconId::SettingsNormal, kWhite},
    {按钮_最小化, "按钮_最小化", SuperButton, 窗口, 0, {690, 10, 50, 50}, "", TitleButton, IconId::Minimize, kWhite},
    {按钮_关闭, "按钮_关闭", SuperButton, 窗口, 0, {740, 10, 50, 50}, "", TitleButton, IconId::Close, kWhite},
    {设置1, "设置1", SuperButton, 窗口, 0, {1000, 16, 75, 30}, "", TitleTab, IconId::None, kWhite},
    {选择夹_主体, "选择夹_主体", PageContainer, 窗口, 0, {800, 60, 780, 400}, "", Transparent, IconId::None, -1, 0,
     1},
    {图片框_遮罩, "图片框_遮罩", PictureBox, 窗口, 0, {808, 60, 780, 400}, "", Plain, IconId::None, -1, 0, 0, false,
     true},

    {分组_主页, "分组_主页", GroupBox, 选择夹_主体, 1, {0, 0, 780, 400}, "", Transparent},
    {分组_下载, "分组_下载", GroupBox, 选择夹_主体, 2, {0, 0, 780, 400}, "", Transparent},
    {分组_设置, "分组_设置", GroupBox, 选择夹_主体, 3, {0, 0, 780, 400}, "", Transparent},
    {分组_下载2, "分组_下载2", GroupBox, 选择夹_主体, 4, {0, 0, 780, 400}, "", Panel},

    // home page
    {分组_logo, "分组_logo", GroupBox, 分组_主页, 0, {0, 0, 214, 400}, "", Sidebar},
    {正版, "正版", SuperButton, 分组_logo, 0, {24, 16, 75, 30}, "正版", LoginTab, IconId::OfficialActive, kWhite, 0, 0,
     true},
    {离线, "离线", SuperButton, 分组_logo, 0, {112, 16, 75, 30}, "离线", LoginTab, IconId::OfflineInactive, kLightBlue},
    {选择夹_登陆, "选择夹_登陆", PageContainer, 分组_logo, 0, {0, 64, 214, 172}, "", Transparent, IconId::None, -1, 0,
     1},
    {None, "", Label, 选择夹_登陆, 1, {24, 18, 166, 20}, "邮箱账号 - Email"},
    {账号, "账号", EditBox, 选择夹_登陆, 1, {24, 40, 166, 40}, "", Field},
    {None, "", Label, 选择夹_登陆, 1, {24, 90, 166, 20}, "登陆密码 - Password"},
    {密码, "密码", EditBox, 选择夹_登陆, 1, {24, 112, 166, 40}, "", Field},
    {None, "", Label, 选择夹_登陆, 2, {24, 18, 166, 20}, "用户名 - UserName"},
    {用户名, "用户名", EditBox, 选择夹_登陆, 2, {24, 40, 166, 40}, "", Field},
    {组合框_版本, "组合框_版本", ComboBox, 分组_logo, 0, {8, 256, 198, 36}, "", Field},
    {启动客户端, "启动客户端", Button, 分组_logo, 0, {24, 304, 166, 64}, "启动游戏", Primary, IconId::None, kWhite},
    {标签_软件公告_标题2, "标签_软件公告_标题2", Label, 分组_logo, 0, {88, 379, 40, 16}, "V2.7", Plain, IconId::None,
     kGrey},
    {分组_内测提示, "分组_内测提示", GroupBox, 分组_主页, 0, {232, 16, 526, 116}, "公告", Panel},
    {标签_软件公告_标题1, "标签_软件公告_标题1", Label, 分组_内测提示, 0, {20, 40, 482, 60}, ""},
    {分组_内测提示1, "分组_内测提示1", GroupBox, 分组_主页, 0, {232, 152, 526, 236}, "BBS公告", Panel},
    {图片框_背景1, "图片框_背景1", PictureBox, 分组_内测提示1, 0, {14, 42, 496, 116}, ""},
    {标签_软件公告_标题8, "标签_软件公告_标题8", Label, 分组_内测提示1, 0, {14, 168, 496, 60}, ""},

    // download page; the scrolling area lies under its scroll bar
    {分组_下载左侧, "分组_下载左侧", GroupBox, 分组_下载, 0, {0, 0, 150, 400}, "", Sidebar},
    {游戏本体, "游戏本体", SuperButton, 分组_下载左侧, 0, {0, 16, 150, 32}, "    游戏本体", MenuItem, IconId::None,
     kSelectionBlue, 0, 0, true},
    {Forge, "Forge", SuperButton, 分组_下载左侧, 0, {0, 56, 150, 32}, "    Forge API[没有]", MenuItem, IconId::None,
     kGrey},
    {OptiFine, "OptiFine", SuperButton, 分组_下载左侧, 0, {0, 96, 150, 32}, "    OptiFine[没有]", MenuItem,
     IconId::None, kGrey},
    {滑块1, "滑块1", PictureBox, 分组_下载左侧, 0, {0, 16, 3, 32}, "", Marker},
    {分组_滑动区, "分组_滑动区", GroupBox, 分组_下载, 0, {158, 0, 630, 400}, "", Transparent},
    {分组_正式列表, "分组_正式列表", GroupBox, 分组_滑动区, 0, {16, 4, 590, 384}, "", Panel},
    {标签_正式版, "标签_正式版", Label, 分组_正式列表, 0, {16, 14, 200, 20}, "正式版(0)"},
    {图标列表框EX2, "图标列表框EX2", IconList, 分组_正式列表, 0, {16, 40, 558, 352}, ""},
    {滑块条EX1, "滑块条EX1", ScrollBar, 分组_下载, 0, {768, 2, 10, 396}, "", Track, IconId::None, -1, 0, 0},

    // settings page: the long area starts above its place and is moved to 0 at start; its scroll bar's maximum
    // lets the view go 100 pixels past the last group, far enough to reach the last section
    {分组_滑动区2, "分组_滑动区2", GroupBox, 分组_设置, 0, {150, -224, 630, 3000}, "", Transparent},
    {分组_启动设置, "分组_启动设置", GroupBox, 分组_滑动区2, 0, {24, 16, 590, 244}, "启动设置", Panel},
    {None, "", Label, 分组_启动设置, 0, {24, 40, 104, 36}, "内存设置"},
    {内存大小, "内存大小", EditBox, 分组_启动设置, 0, {136, 40, 312, 36}, "", Field},
    {最佳内存, "最佳内存", Button, 分组_启动设置, 0, {464, 40, 104, 36}, "最佳内存", Primary, IconId::None, kWhite},
    {None, "", Label, 分组_启动设置, 0, {24, 88, 104, 36}, "启动器可见性"},
    {组合框EX2, "组合框EX2", ComboBox, 分组_启动设置, 0, {136, 88, 432, 36}, "", Field},
    {None, "", Label, 分组_启动设置, 0, {24, 136, 104, 36}, "游戏窗口大小"},
    {组合框EX1, "组合框EX1", ComboBox, 分组_启动设置, 0, {136, 136, 432, 36}, "", Field},
    {None, "", Label, 分组_启动设置, 0, {24, 184, 104, 36}, "JAVA路径"},
    {组合框_Java, "组合框_Java", ComboBox, 分组_启动设置, 0, {136, 184, 268, 36}, "请选择Java路径", Field},
    {自动获取, "自动获取", Button, 分组_启动设置, 0, {416, 184, 104, 36}, "自动获取", Primary, IconId::None, kWhite},
    {选择路径, "选择路径", Button, 分组_启动设置, 0, {532, 184, 36, 36}, "...", Primary, IconId::None, kWhite},
    {分组_高级设置, "分组_高级设置", GroupBox, 分组_滑动区2, 0, {24, 272, 590, 144}, "高级设置", Panel},
    {None, "", Label, 分组_高级设置, 0, {24, 40, 104, 36}, "JVM参数"},
    {JVM参数, "JVM参数", EditBox, 分组_高级设置, 0, {136, 40, 424, 36}, "", Field},
    {None, "", Label, 分组_高级设置, 0, {24, 88, 104, 36}, "额外参数"},
    {额外参数, "额外参数", EditBox, 分组_高级设置, 0, {136, 88, 424, 36}, "", Field},
    {分组_个性化, "分组_个性化", GroupBox, 分组_滑动区2, 0, {24, 432, 590, 206}, "个性化", Panel},
    {None, "", Label, 分组_个性化, 0, {24, 44, 104, 24}, "背景模糊"},
    {滑块条EX3, "滑块条EX3", ScrollBar, 分组_个性化, 0, {138, 44, 420, 24}, "", Track, IconId::None, -1, 100, 0},
    {None, "", Label, 分组_个性化, 0, {24, 94, 104, 24}, "不透明度"},
    {滑块条EX4, "滑块条EX4", ScrollBar, 分组_个性化, 0, {138, 94, 420, 24}, "", Track, IconId::None, -1, 100, 100},
    {打开背景图片文件夹, "打开背景图片文件夹", Button, 分组_个性化, 0, {24, 136, 168, 46}, "选择背景图片", Primary,
     IconId::None, kWhite},
    {刷新背景图片, "刷新背景图片", Button, 分组_个性化, 0, {208, 136, 168, 46}, "刷新背景图片", Primary, IconId::None,
     kWhite},
    {分组_关于我们, "分组_关于我们", GroupBox, 分组_滑动区2, 0, {24, 656, 590, 276}, "关于我们", Panel},
    {None, "", Label, 分组_关于我们, 0, {24, 40, 542, 24}, "Tavlok 启动器，为 Linux 写的 Minecraft Java 版启动器。"},
    {None, "", Label, 分组_关于我们, 0, {24, 72, 542, 24}, "作者：Tavlok 的开发者们"},
    {None, "", Label, 分组_关于我们, 0, {24, 104, 542, 24}, "编程语言：C++20"},
    {None, "", Label, 分组_关于我们, 0, {24, 136, 542, 24},
     "使用的模块：Qt 6、libcurl、OpenSSL、minizip、zlib、Duktape"},
    {None, "", Label, 分组_关于我们, 0, {24, 168, 542, 84},
     "免责声明：本程序不是 Mojang 或 Microsoft 的产品，与它们没有关系。游戏文件从官方服务器或镜像下载，"
     "归其所有者所有。"},
    {分组_设置左侧, "分组_设置左侧", GroupBox, 分组_设置, 0, {0, 0, 150, 400}, "", Sidebar},
    {启动设置, "启动设置", SuperButton, 分组_设置左侧, 0, {0, 16, 150, 32}, "    启动设置", MenuItem, IconId::None,
     kSelectionBlue, 0, 0, true},
    {高级设置, "高级设置", SuperButton, 分组_设置左侧, 0, {0, 56, 150, 32}, "    高级设置", MenuItem, IconId::None,
     kGrey},
    {个性化, "个性化", SuperButton, 分组_设置左侧, 0, {0, 96, 150, 32}, "    个性化", MenuItem, IconId::None, kGrey},
    {关于我们, "关于我们", SuperButton, 分组_设置左侧, 0, {0, 136, 150, 32}, "    关于我们", MenuItem, IconId::None,
     kGrey},
    {滑块2, "滑块2", PictureBox, 分组_设置左侧, 0, {0, 16, 3, 32}, "", Marker},
    {滑块条EX2, "滑块条EX2", ScrollBar, 分组_设置, 0, {768, 2, 10, 396}, "", Track, IconId::None, -1, 632, 0},

    // version-download page
    {标签_软件公告_标题3, "标签_软件公告_标题3", Label, 分组_下载2, 0, {8, 8, 86, 20}, "下载版本："},
    {下载版本, "下载版本", Label, 分组_下载2, 0, {80, 8, 686, 20}, ""},
    {下载内容, "下载内容", Label, 分组_下载2, 0, {40, 36, 702, 264}, ""},
    {进度条1, "进度条1", ProgressBar, 分组_下载2, 0, {38, 308, 704, 26}, "", Bar, IconId::None, -1, 100, 0},
    {开始下载, "开始下载", Button, 分组_下载2, 0, {672, 344, 86, 44}, "开始下载", Primary, IconId::None, kWhite},
};

// The progress window keeps the form's short names (窗口, 进度条1) under its own Ctl ids, so
// FindControl never confuses its bar with the main window's 进度条1. Its window row's caption is the
// title, every row sits directly on the window with page 0, and the bar runs from 0 to 100 like
// the version-download page's.
constexpr ControlSpec kProgress[] = {
    {进度窗口, "窗口", Window, None, 0, {50, 50, 452, 153}, "下载缺失的文件"},
    {进度窗口_进度条1, "进度条1", ProgressBar, 进度窗口, 0, {48, 64, 368, 17}, "", Bar, IconId::None, -1, 100, 0},
    {进度窗口_标签1, "标签1", Label, 进度窗口, 0, {8, 64, 40, 16}, "进度"},
    {进度窗口_标签4, "标签4", Label, 进度窗口, 0, {9, 90, 55, 16}, "已下载："},
    {进度窗口_标签5, "标签5", Label, 进度窗口, 0, {64, 90, 80, 16}, ""},
    {进度窗口_按钮1, "按钮1", Button, 进度窗口, 0, {328, 106, 88, 32}, "下载", Primary, IconId::None, kWhite},
};

// Looked up by id; built once from the two tables.
struct Index {
    // One slot per Ctl value below Count, value-initialised to nullptr by the braces; ids without
    // a row, None among them, stay null.
    std::array<const ControlSpec*, static_cast<size_t>(Count)> rows{};
    // Being constexpr, kIndex is built during compilation; the addresses of kMain and kProgress
    // rows are constant expressions because both arrays have static storage.
    constexpr Index() {
        for (const auto& row : kMain) {
            // None is skipped because many unnamed labels share it and none of them may be found.
            // If a named id were listed twice, the later row would win.
            if (row.ctl != None) rows[static_cast<size_t>(row.ctl)] = &row;
        }
        // Progress ids differ from every main id, so this loop writes only slots the first loop
        // left empty.
        for (const auto& row : kProgress) {
            if (row.ctl != None) rows[static_cast<size_t>(row.ctl)] = &row;
        }
    }
};
// Constant initialisation means the index exists before any code runs, so no call made at start-up
// can see it half built.
constexpr Index kIndex;

}  // namespace

std::span<const ControlSpec> FormControls(Form form) {
    // Any value other than Main gives the progress table; the span covers the whole array, with
    // the window row first.
    if (form == Form::Main) return kMain;
    return kProgress;
}

const ControlSpec* FindControl(Ctl ctl) {
    // The enum's position is its slot. Count and anything past it fail the bound and give nullptr;
    // None passes the bound and reads the null left in its slot.
    const auto i = static_cast<size_t>(ctl);
    if (i >= kIndex.rows.size()) return nullptr;
    return kIndex.rows[i];
}

// Rests on declaration order: 进度窗口 and the five 进度窗口_ ids come last before Count, so each compares
// at or above it and maps to Progress; None, the first value, maps to Main.
Form FormOf(Ctl ctl) { return ctl >= 进度窗口 ? Form::Progress : Form::Main; }

bool KindHasProp(Kind kind, Prop prop) {
    // The switch names every Prop, so each property lists its kinds explicitly; the final false is
    // reached only by a value outside the enum.
    switch (prop) {
        case Prop::Selected:
            return kind == SuperButton;
        case Prop::TextColor:
            // Edit and combo boxes are left out even though KindHasText accepts them: their text
            // can be set, but not its colour.
            return kind == Label || kind == Button || kind == SuperButton || kind == GroupBox;
        case Prop::CurrentPage:
            return kind == PageContainer;
        case Prop::Position:
        case Prop::Maximum:
            // One rule covers both, so a kind has position and maximum together or neither.
            return kind == ScrollBar || kind == ProgressBar;
        case Prop::Opacity:
            return kind == PictureBox;
        case Prop::Left:
        case Prop::Top:
        case Prop::Width:
        case Prop::Height:
        case Prop::Visible:
        case Prop::Disabled:
            // Place, size, visibility and the disabled state belong to every kind but the window;
            // the window's place and size are its table row's rect.
            return kind != Window;
    }
    return false;
}

// Page containers, picture boxes, icon lists, scroll bars and progress bars have no text; an icon
// list's texts live in its cells instead.
bool KindHasText(Kind kind) {
    return kind == Label || kind == Button || kind == SuperButton || kind == GroupBox || kind == EditBox ||
           kind == ComboBox || kind == Window;
}

}  // namespace tavlok::kit
