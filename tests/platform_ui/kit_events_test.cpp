/*
 * Checks which kit::Event values reach the handler of a form when input comes from the user, using
 * the KitTest fixture and its events list. Writes by the program through SetInt, SetText and
 * AddItem must raise nothing. Clicks, typing, keys and the wheel raise Click, Changed, ItemChosen
 * and Wheel. Closing raises Closing once per window, however the window is closed. Input is sent
 * with QTest or QApplication::sendEvent. Further tests cover typed text that has no GBK form, the
 * adding up of wheel turns into notches, minimizing, and dragging the window by its title band.
 */
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "kit_fixture.h"

namespace tavlok::kit_test {
namespace {

using enum kit::Ctl;
using enum kit::Prop;
using kit::EventKind;

// Sends one vertical wheel event at the centre of target. In Qt's units 120 is one notch, so
// smaller deltas stand for the partial turns of a touchpad.
void Wheel(QWidget* target, int delta, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, keys, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(target, &wheel);
}

class EventsTest : public KitTest {
protected:
    // The fixture's load raises exactly one Created event; it is checked and cleared so that every
    // test starts with an empty list.
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, EventKind::Created);
        events.clear();
    }
};

TEST_F(EventsTest, ClicksComeFromTheUser) {
    ShowPage(1);
    // Writes of every kind raise nothing.
    EXPECT_TRUE(kit->SetInt(主页, Selected, 1));
    EXPECT_TRUE(kit->SetText(账号, "someone"));
    EXPECT_TRUE(kit->SetText(组合框_版本, "1.20.1"));
    EXPECT_TRUE(kit->AddItem(组合框_版本, "1.8.9"));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Visible, 1));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Visible, 0));
    Pump();
    // None of the writes above, including the two visibility changes of the mask, raised an event.
    EXPECT_TRUE(events.empty());

    QTest::mouseClick(W(下载), Qt::LeftButton);
    QTest::mouseClick(W(启动客户端), Qt::LeftButton);
    EXPECT_TRUE(kit->SetInt(启动客户端, Disabled, 1));
    QTest::mouseClick(W(启动客户端), Qt::LeftButton);  // disabled: nothing
    QTest::mouseClick(W(主页), Qt::LeftButton);
    const std::vector<kit::Event> expected = {{EventKind::Click, 下载}, {EventKind::Click, 启动客户端},
                                              {EventKind::Click, 主页}};
    EXPECT_EQ(events, expected);
    // The button keeps the selected state the program gave it.
    EXPECT_EQ(kit->GetInt(主页, Selected), 1);
    EXPECT_EQ(kit->GetInt(下载, Selected), 0);

    // The mask swallows clicks while it covers the pages.
    events.clear();
    // Left 10 with opacity 0 leaves the mask invisible but still covering the page.
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Left, 10));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Visible, 1));
    EXPECT_TRUE(kit->SetInt(图片框_遮罩, Opacity, 0));
    QTest::mouseClick(W(图片框_遮罩), Qt::LeftButton, {}, QPoint(100, 270));  // over the launch button
    // Only the mask reports the click; the button beneath it raises nothing.
    EXPECT_EQ(events, (std::vector<kit::Event>{{EventKind::Click, 图片框_遮罩}}));
}

TEST_F(EventsTest, ChangesComeFromTheUser) {
    ShowPage(2);
    EXPECT_TRUE(kit->SetInt(滑块条EX1, Maximum, 488));
    EXPECT_TRUE(kit->SetInt(滑块条EX1, Position, 100));
    EXPECT_TRUE(kit->SetInt(滑块条EX1, Maximum, 50));  // pulls the position in
    EXPECT_TRUE(kit->SetInt(滑块条EX1, Maximum, 488));
    Pump();
    EXPECT_TRUE(events.empty());
    // The bar is clicked at y=390, below its handle, so it pages down from position 100.
    auto* bar = qobject_cast<QScrollBar*>(W(滑块条EX1));
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 390));  // a page further down
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (kit::Event{EventKind::Changed, 滑块条EX1}));
    EXPECT_GT(kit->GetInt(滑块条EX1, Position), 100) << "the user's position, not the one written";

    events.clear();
    ShowPage(1);
    QTest::keyClicks(W(账号), "ab");
    // Each typed character raises its own Changed, two for "ab".
    EXPECT_EQ(events, (std::vector<kit::Event>{{EventKind::Changed, 账号}, {EventKind::Changed, 账号}}));
    EXPECT_EQ(kit->GetText(账号), std::optional<Text>("ab"));

    events.clear();
    EXPECT_TRUE(kit->AddItem(组合框_版本, "1.8.9"));
    EXPECT_TRUE(kit->AddItem(组合框_版本, "1.12.2"));
    Pump();
    EXPECT_TRUE(events.empty());
    W(组合框_版本)->setFocus();
    // Key Down on the focused combo box selects another item, which is a change by the user,
    // unlike the AddItem calls above.
    QTest::keyClick(W(组合框_版本), Qt::Key_Down);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (kit::Event{EventKind::Changed, 组合框_版本}));
}

TEST_F(EventsTest, TypedTextWithoutGbkFormIsReportedNeverAltered) {
    ShowPage(1);
    auto* edit = qobject_cast<QLineEdit*>(W(账号));
    QTest::keyClicks(edit, "ab");
    // U+1F600 lies outside the BMP and has no GBK form; the line edit still takes it as typed.
    QKeyEvent emoji(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(u8"\U0001F600"));
    QApplication::sendEvent(edit, &emoji);
    EXPECT_EQ(edit->text(), QString::fromUtf8(u8"ab\U0001F600"));
    EXPECT_EQ(events.back(), (kit::Event{EventKind::Changed, 账号}));
    ForgetProblems();
    // GetText gives nullopt rather than altered text, and records one problem that names the box.
    EXPECT_EQ(kit->GetText(账号), std::nullopt);
    ASSERT_EQ(problems().size(), 1u);
    EXPECT_NE(problems()[0].find("账号"), std::string::npos) << Readable(problems()[0]);
    EXPECT_TRUE(edit->property("badText").toBool()) << "the user sees which box is wrong";
    // Once Backspace removes the emoji, the mark clears and the text reads again.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(edit->property("badText").toBool());
    EXPECT_EQ(kit->GetText(账号), std::optional<Text>("ab"));
}

TEST_F(EventsTest, TheReleaseListChoosesRowsByClick) {
    ShowPage(2);
    EXPECT_TRUE(kit->DefineCells(图标列表框EX2, {{false, {50, 11, 300, 20}, 14, 0}}));
    EXPECT_EQ(kit->AddRow(图标列表框EX2), 1);
    EXPECT_EQ(kit->AddRow(图标列表框EX2), 2);
    EXPECT_TRUE(kit->SetInt(图标列表框EX2, Height, 120));
    QTest::mouseClick(W(图标列表框EX2), Qt::LeftButton, {}, QPoint(100, 90));
    QTest::mouseClick(W(图标列表框EX2), Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_TRUE(kit->SetInt(图标列表框EX2, Height, 352));
    QTest::mouseClick(W(图标列表框EX2), Qt::LeftButton, {}, QPoint(100, 200));  // below the rows
    const std::vector<kit::Event> expected = {{EventKind::ItemChosen, 图标列表框EX2, 2},
                                              {EventKind::ItemChosen, 图标列表框EX2, 1}};
    // The order, row 2 and then row 1, shows that y=90 chooses the second row and y=10 the first.
    EXPECT_EQ(events, expected);
}

TEST_F(EventsTest, TheWheelAnywhereInTheMainWindowTurnsInWholeNotches) {
    ShowPage(2);
    EXPECT_TRUE(kit->SetInt(滑块条EX1, Maximum, 488));
    Wheel(W(滑块条EX1), -120);
    Wheel(W(分组_正式列表), 120, Qt::ShiftModifier);
    Wheel(ui::WindowOf(*kit, kit::Form::Main), 240);
    // A touchpad's small turns add up; a turn the other way starts again.
    Wheel(W(组合框_版本), 40);
    Wheel(W(组合框_版本), 40);
    Wheel(W(组合框_版本), -40);
    Wheel(W(组合框_版本), -80);
    Wheel(W(组合框_版本), -40);
    // Every turn is reported from 窗口, whatever widget it hit. The 240 gives two notches of 120.
    // Then 40 + 40 stays short of a notch, the -40 starts again, adding -80 reaches -120 for one
    // notch, and the last -40 is still pending.
    const std::vector<kit::Event> expected = {
        {EventKind::Wheel, 窗口, 0, -120, 0},
        {EventKind::Wheel, 窗口, 0, 120, kit::kShiftKey},
        {EventKind::Wheel, 窗口, 0, 120, 0},
        {EventKind::Wheel, 窗口, 0, 120, 0},
        {EventKind::Wheel, 窗口, 0, -120, 0},
    };
    EXPECT_EQ(events, expected);
    // The scroll bar under the wheel did not move itself: the program scrolls.
    EXPECT_EQ(kit->GetInt(滑块条EX1, Position), 0);
}

TEST_F(EventsTest, ClosingIsRaisedOnceWhoeverCloses) {
    // Closing by the program raises Closing at once, before any Pump, and the widgets of the
    // window are gone afterwards.
    kit->Close(kit::Form::Main);
    EXPECT_EQ(events, (std::vector<kit::Event>{{EventKind::Closing, 窗口}}));
    EXPECT_FALSE(kit->IsLoaded(kit::Form::Main));
    EXPECT_EQ(W(启动客户端), nullptr);
    Pump();

    // The window manager's close (Alt+F4, the close button of a framed window) reaches the same handler.
    events.clear();
    bool shownAtCreation = true;
    ASSERT_TRUE(kit->Load(kit::Form::Main, [&](const kit::Event& e) {
        // Visibility is read inside the handler, while Created is being delivered.
        if (e.kind == EventKind::Created) shownAtCreation = ui::WindowOf(*kit, kit::Form::Main)->isVisible();
        events.push_back(e);
    }));
    EXPECT_FALSE(shownAtCreation) << "Created comes before the window shows";
    // Loading a form that is already loaded fails.
    EXPECT_FALSE(kit->Load(kit::Form::Main, nullptr));
    ASSERT_TRUE(kit->Load(kit::Form::Progress, [&](const kit::Event& e) { events.push_back(e); }));
    // Calling close() on the window itself stands for a close by the window manager.
    ui::WindowOf(*kit, kit::Form::Progress)->close();
    Pump();
    ui::WindowOf(*kit, kit::Form::Main)->close();
    // The main window is closed both through the widget and through the kit, yet Closing for it
    // appears only once.
    kit->Close(kit::Form::Main);
    Pump();
    const std::vector<kit::Event> expected = {{EventKind::Created, 窗口},
                                              {EventKind::Created, 进度窗口},
                                              {EventKind::Closing, 进度窗口},
                                              {EventKind::Closing, 窗口}};
    EXPECT_EQ(events, expected);

    // Closing the main window takes an open progress window with it, which says so first.
    events.clear();
    ASSERT_TRUE(kit->Load(kit::Form::Main, [&](const kit::Event& e) { events.push_back(e); }));
    ASSERT_TRUE(kit->Load(kit::Form::Progress, [&](const kit::Event& e) { events.push_back(e); }));
    // Main is closed while Progress is still loaded; the Closing of Progress comes second to last,
    // just before the one for Main.
    kit->Close(kit::Form::Main);
    Pump();
    EXPECT_FALSE(kit->IsLoaded(kit::Form::Progress));
    EXPECT_EQ(events.back(), (kit::Event{EventKind::Closing, 窗口}));
    EXPECT_EQ(events[events.size() - 2], (kit::Event{EventKind::Closing, 进度窗口}));
}

TEST_F(EventsTest, MinimizeAndTheTitleBand) {
    ShowPage(1);
    QTest::mouseClick(W(按钮_最小化), Qt::LeftButton);
    // The button raises only Click. The window is minimized only when the program calls Minimize.
    EXPECT_EQ(events, (std::vector<kit::Event>{{EventKind::Click, 按钮_最小化}}));
    kit->Minimize(kit::Form::Main);
    Pump();
    EXPECT_TRUE(ui::WindowOf(*kit, kit::Form::Main)->isMinimized());
    // A click on the empty title band is no click of anything.
    events.clear();
    // (600, 30) lies on the title band, where there is no control.
    QTest::mouseClick(ui::WindowOf(*kit, kit::Form::Main), Qt::LeftButton, {}, QPoint(600, 30));
    EXPECT_TRUE(events.empty());
}

// The window moves only while its title band is dragged: a tap, or a tremble within the drag distance, leaves it in
// place and lets the next click through. Offscreen no window manager moves windows, so the window follows the
// pointer itself, as on any platform that moves none for it.
TEST_F(EventsTest, DraggingTheTitleBandMovesTheWindowATapDoesNot) {
    ShowPage(1);
    QWidget* window = ui::WindowOf(*kit, kit::Form::Main);
    const QPoint start = window->pos();
    const QPoint band = window->mapToGlobal(QPoint(600, 30));
    auto mouse = [&](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        // Moves carry no changed button, only the set of held buttons, which is how Qt describes
        // its own move events.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, window->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
        Pump();
    };
    mouse(QEvent::MouseButtonPress, band, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, band, Qt::NoButton);
    // A press and release without movement is a tap: the window stays put and the next click
    // reaches the launch button.
    EXPECT_EQ(window->pos(), start);
    QTest::mouseClick(W(启动客户端), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<kit::Event>{{EventKind::Click, 启动客户端}}));

    // One pixel short of the start drag distance, so this move is still a tap.
    const QPoint tremble(QApplication::startDragDistance() - 1, 0);
    const QPoint drag(40, 25);
    mouse(QEvent::MouseButtonPress, band, Qt::LeftButton);
    mouse(QEvent::MouseMove, band + tremble, Qt::LeftButton);
    EXPECT_EQ(window->pos(), start) << "a tremble of the hand";
    mouse(QEvent::MouseMove, band + drag, Qt::LeftButton);
    // Once past the drag distance, the window moves by the full offset from the press, not just
    // the part beyond the threshold.
    EXPECT_EQ(window->pos(), start + drag);
    mouse(QEvent::MouseButtonRelease, band + drag, Qt::NoButton);
    // With the button up, moving does nothing.
    mouse(QEvent::MouseMove, band + drag * 2, Qt::NoButton);
    EXPECT_EQ(window->pos(), start + drag) << "the button is up";

    // A drag that starts below the band moves nothing.
    const QPoint page = window->mapToGlobal(QPoint(600, 200));
    mouse(QEvent::MouseButtonPress, page, Qt::LeftButton);
    mouse(QEvent::MouseMove, page + drag, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, page + drag, Qt::NoButton);
    EXPECT_EQ(window->pos(), start + drag);
}

}  // namespace
}  // namespace tavlok::kit_test
