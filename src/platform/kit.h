#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/text.h"

// The control kit: the launcher's two windows and their controls, addressed by the form's names, with
// properties read and written by role and user actions delivered as events. Nothing here knows the toolkit
// that draws them; the window code sees only this header.
namespace tavlok::kit {

enum class Form { Main, Progress };

enum class Kind {
    Window,
    PageContainer,  // pages numbered from 1; a control on page p of it names the container and p
    SuperButton,    // a flat button with an icon and a "selected" state that only the program changes
    Button,
    GroupBox,
    Label,  // plain text: markup is shown as typed
    PictureBox,
    IconList,  // rows of 60 pixels whose cells the program defines
    ScrollBar,
    ProgressBar,
    EditBox,
    ComboBox,  // editable: its text is its own, apart from its items
};

// One id per named control of the two forms. The progress window's controls carry its name in front,
// because its bar shares a name with the version-download page's.
enum class Ctl {
    None,  // the unnamed static labels of a form; never addressed
    // main window
    窗口,
    图片框_背景,
    主页,
    下载,
    设置,
    按钮_最小化,
    按钮_关闭,
    选择夹_主体,
    图片框_遮罩,
    设置1,
    分组_主页,
    分组_下载,
    分组_设置,
    分组_下载2,
    // home page
    分组_logo,
    正版,
    离线,
    选择夹_登陆,
    账号,
    密码,
    用户名,
    组合框_版本,
    启动客户端,
    标签_软件公告_标题2,
    分组_内测提示,
    标签_软件公告_标题1,
    分组_内测提示1,
    图片框_背景1,
    标签_软件公告_标题8,
    // download page
    分组_下载左侧,
    游戏本体,
    Forge,
    OptiFine,
    滑块1,
    分组_滑动区,
    滑块条EX1,
    分组_正式列表,
    标签_正式版,
    图标列表框EX2,
    // settings page
    分组_滑动区2,
    滑块条EX2,
    分组_设置左侧,
    启动设置,
    高级设置,
    个性化,
    关于我们,
    滑块2,
    分组_启动设置,
    内存大小,
    最佳内存,
    组合框EX2,
    组合框EX1,
    组合框_Java,
    自动获取,
    选择路径,
    分组_高级设置,
    JVM参数,
    额外参数,
    分组_个性化,
    滑块条EX3,
    滑块条EX4,
    打开背景图片文件夹,
    刷新背景图片,
    分组_关于我们,
    // version-download page
    标签_软件公告_标题3,
    下载版本,
    下载内容,
    进度条1,
    开始下载,
    // progress window
    进度窗口,
    进度窗口_进度条1,
    进度窗口_标签1,
    进度窗口_标签4,
    进度窗口_标签5,
    进度窗口_按钮1,
    Count,
};

// Integer properties. Booleans (Selected, Visible, Disabled) read back as 0 or 1; every other property
// reads back exactly what the program wrote (a negative maximum, a position past the maximum, a negative
// size) for as long as the user has not moved it, while the control shows the nearest value it can. A page
// that does not exist is refused instead: the page shown and the page read never differ. Colours are BGR
// integers (0xC06000 is a blue); opacity runs from 0 (clear) to 255.
enum class Prop {
    Selected,     // super button
    TextColor,    // label, button, super button, group box
    CurrentPage,  // page container, from 1
    Position,     // scroll bar, progress bar
    Maximum,      // scroll bar, progress bar
    Left,
    Top,
    Width,
    Height,
    Visible,
    Opacity,  // picture box
    Disabled,
};

// Our own pictures, compiled into the program.
enum class IconId {
    None,
    Release,  // the release rows' picture: a grass block
    HomeNormal,
    HomeSelected,
    DownloadNormal,
    DownloadSelected,
    SettingsNormal,
    SettingsSelected,
    OfficialActive,
    OfficialInactive,
    OfflineActive,
    OfflineInactive,
    Minimize,
    Close,
};

// Looks shared by like controls; copying a skin makes one control look like another of its kind.
enum class Skin {
    Plain,
    TitleTab,      // top tabs: white text on the title band, a light pill when selected
    TitleButton,   // minimise and close
    LoginTab,      // sign-in mode tabs
    MenuItem,      // section buttons of the side menus
    Marker,        // the blue bar beside the chosen section
    Panel,         // translucent white card
    Sidebar,       // the darker left column
    Transparent,   // a group that only holds others
    Primary,       // the launch button and its like
    Field,         // edit boxes and combo boxes
    Track,         // scroll bars
    Bar,           // progress bars
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// One row of a form's table. `page` is the 1-based page of a page container that holds the control, 0 when
// the parent is not a page container. `caption` is GBK; for a group box it is the header.
struct ControlSpec {
    Ctl ctl;
    const char* name;  // the form's name, GBK
    Kind kind;
    Ctl parent;  // Ctl::窗口 or Ctl::进度窗口 for the top level
    int page;
    Rect rect;
    const char* caption;
    Skin skin = Skin::Plain;
    IconId icon = IconId::None;
    int textColor = -1;  // BGR; -1 takes the skin's
    int maximum = 0;
    int position = 0;  // a page container's current page
    bool selected = false;
    bool hidden = false;
};

// Every control of a form, parents before children, in drawing order (later rows lie on top). The first row is
// the window itself, whose rect is its outer size and place on the screen.
std::span<const ControlSpec> FormControls(Form form);
// The row of a control (nullptr for Ctl::None and Ctl::Count), and the form it belongs to.
const ControlSpec* FindControl(Ctl ctl);
Form FormOf(Ctl ctl);
// Which integer properties a kind has; every other one is refused.
bool KindHasProp(Kind kind, Prop prop);
bool KindHasText(Kind kind);

// Modifier keys held during a wheel turn.
enum KeyMask : int { kShiftKey = 1, kControlKey = 2, kAltKey = 4 };

enum class EventKind {
    Created,     // the window: raised once while it is loaded, before it is shown
    Closing,     // the window: raised once when it is about to go, whoever closes it
    Click,       // buttons, super buttons, picture boxes
    Changed,     // the user moved a scroll bar, typed into an edit or combo box, or chose a combo item
    ItemChosen,  // icon list: `row` counts from 1
    Wheel,       // the main window: `distance` +120 per notch away from the user, -120 towards; `keys` a KeyMask
};

struct Event {
    EventKind kind;
    Ctl ctl;
    int row = 0;
    int distance = 0;
    int keys = 0;
    friend bool operator==(const Event&, const Event&) = default;
};

// One handler per window; it runs on the user-interface thread.
using EventHandler = std::function<void(const Event&)>;

// A cell of every icon-list row: a picture or a text at a place inside the 60-pixel row.
struct Cell {
    bool picture = false;
    Rect rect;
    int fontPixels = 12;
    int colorBgr = 0;
};

// Every operation may be called from any thread. Calls from other threads than the user-interface thread are
// carried over to it and run there in the order they were made; writes return at once (true: handed over),
// reads wait for their answer. A control whose window is not loaded, a property its kind lacks, or a row or cell
// that does not exist is refused: false, 0, nullopt or IconId::None, never a crash. A program's write raises no
// event: only the user's actions do. The kit outlives every thread that calls it.
class ControlKit {
public:
    virtual ~ControlKit() = default;

    // Builds the form, raises Created and shows the window. False when it is loaded already.
    virtual bool Load(Form form, EventHandler handler) = 0;
    virtual bool IsLoaded(Form form) = 0;
    // Raises Closing, then destroys the window (the window manager's close does the same).
    virtual void Close(Form form) = 0;
    virtual void Minimize(Form form) = 0;
    // Shows the window again when minimised, puts it above the program's other windows and gives it the focus.
    virtual void BringToFront(Form form) = 0;

    virtual int GetInt(Ctl ctl, Prop prop) = 0;
    virtual bool SetInt(Ctl ctl, Prop prop, int value) = 0;
    // Read, add and write in one step on the user-interface thread, so that a worker's counts never race.
    virtual bool AddInt(Ctl ctl, Prop prop, int delta) = 0;

    // Texts are GBK. A text the user typed that has no GBK form reads as nullopt (and is reported), never as a
    // different text; so does a control without text.
    virtual std::optional<Text> GetText(Ctl ctl) = 0;
    virtual bool SetText(Ctl ctl, const Text& text) = 0;
    virtual bool AppendText(Ctl ctl, const Text& text) = 0;

    // Picture boxes. Bytes in any format the toolkit decodes (PNG, JPEG, BMP, GIF, ICO); bytes that are no
    // picture (the empty bytes included) clear the picture and give false.
    virtual bool SetPicture(Ctl ctl, const Bytes& bytes) = 0;
    virtual bool CopyPicture(Ctl from, Ctl to) = 0;
    virtual bool HasPicture(Ctl ctl) = 0;

    // Super buttons.
    virtual bool SetIcon(Ctl ctl, IconId icon) = 0;
    virtual IconId GetIcon(Ctl ctl) = 0;

    // Both controls of one kind.
    virtual bool CopySkin(Ctl from, Ctl to) = 0;
    virtual std::optional<Skin> GetSkin(Ctl ctl) = 0;

    // Combo boxes: the items change, the text in the box stays.
    virtual bool ClearItems(Ctl ctl) = 0;
    virtual bool AddItem(Ctl ctl, const Text& item) = 0;
    virtual int ItemCount(Ctl ctl) = 0;
    virtual std::optional<Text> ItemText(Ctl ctl, int index) = 0;  // from 0

    // Icon lists: rows and cells count from 1.
    virtual bool DefineCells(Ctl ctl, std::vector<Cell> cells) = 0;
    virtual bool ClearRows(Ctl ctl) = 0;
    virtual int AddRow(Ctl ctl) = 0;  // the new row's number, 0 when refused
    virtual int RowCount(Ctl ctl) = 0;
    virtual bool SetCellText(Ctl ctl, int row, int cell, const Text& text) = 0;
    virtual bool SetCellIcon(Ctl ctl, int row, int cell, IconId icon) = 0;
    virtual std::optional<Text> CellText(Ctl ctl, int row, int cell) = 0;

    // The platform's double-click interval in milliseconds: a second click sooner than this after the first makes
    // the two one double click. 0 when a read from another thread gives up.
    virtual int DoubleClickIntervalMs() = 0;

    // Runs `call` on the user-interface thread: at once when called there, else after every call this thread
    // made before it. Dropped (false) when the window of `form` is not loaded, or goes before the call's turn.
    virtual bool RunOnUiThread(Form form, std::function<void()> call) = 0;

    // From now on a read made on another thread gives up at once with its refusal value, and one waiting
    // returns. Exit calls it before joining the workers, so that none sits waiting for the user-interface
    // thread while that thread waits for it.
    virtual void StopWaitingReads() = 0;
};

}  // namespace tavlok::kit
