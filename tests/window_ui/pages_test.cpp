/*
 * Drives the main window's page handlers through real Qt clicks and wheel turns, and by direct
 * calls, then checks control properties and the shared context after stepping timers with Tick.
 * The fixture records each kit event and routes it to its handler the way the window wires them,
 * so a test can also check which events arose. A page switch fades a mask in, changes the page
 * under it and fades it out, ignoring tabs until done. The download and settings pages glide their
 * scroll areas, and the settings page also glides a marker to the section in view.
 */
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <thread>

#include "window/pages.h"
#include "window_fixture.h"

namespace tavlok::window_test {
namespace {

using enum kit::Ctl;
using enum kit::Prop;
using kit::EventKind;
using kit::IconId;

// Text colours in the form the kit's TextColor property reports them.
constexpr int kWhite = 0xFFFFFF;
constexpr int kBlue = 0xC06000;
constexpr int kGrey = 0x606060;
constexpr int kLightBlue = 0xFF8800;
constexpr int kFadeTicks = 15;    // 150 ms at 10 ms a tick
constexpr int kScrollTicks = 40;  // 400 ms

// The main window laid out as at start, with the clicks, changes and wheel turns of the pages going to their
// handlers (and recorded).
class PagesTest : public WindowTest {
protected:
    // Records then routes every event, puts the page body and mask at Left 10 and the settings
    // scroll area at its top, then clears what this setup raised so each test sees only its own
    // events.
    void SetUp() override {
        WindowTest::SetUp();
        Start();
        LoadMain([this](const kit::Event& event) {
            events.push_back(event);
            Route(event);
        });
        ASSERT_TRUE(kit->SetInt(选择夹_主体, Left, 10));
        ASSERT_TRUE(kit->SetInt(图片框_遮罩, Left, 10));
        ASSERT_TRUE(kit->SetInt(分组_滑动区2, Top, 0));
        Pump();
        events.clear();
    }

    // Wheel turns go to one handler whatever control they hit, each scroll bar's change goes to
    // its page's handler, and clicks go to the tabs, sign-in tabs and mask; anything else is
    // dropped.
    void Route(const kit::Event& event) {
        if (event.kind == EventKind::Wheel) return OnMainWindowWheel(ctx(), event.distance, event.keys);
        if (event.kind == EventKind::Changed && event.ctl == 滑块条EX1) return OnDownloadScrollBarChanged(ctx());
        if (event.kind == EventKind::Changed && event.ctl == 滑块条EX2) return OnSettingsScrollBarChanged(ctx());
        if (event.kind != EventKind::Click) return;
        switch (event.ctl) {
            case 主页: return OnHomeTabClick(ctx());
            case 下载: return OnDownloadTabClick(ctx());
            case 设置: return OnSettingsTabClick(ctx());
            case 正版: return OnOfficialLoginClick(ctx());
            case 离线: return OnOfflineLoginClick(ctx());
            case 图片框_遮罩: return OnMaskEvent(ctx());
            default: return;
        }
    }

    // A real mouse click through Qt, so the kit raises the Click event itself.
    void Click(kit::Ctl ctl) { QTest::mouseClick(W(ctl), Qt::LeftButton); }
    // One wheel turn anywhere in the window: +120 is a notch away from the user.
    void Wheel(int delta) {
        // Sent straight to the main form's widget at (400, 300) with only a vertical delta, so the
        // event arises on the window itself.
        QWidget* target = ui::WindowOf(*kit, kit::Form::Main);
        const QPointF at(400, 300);
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    // Sets the page control and ctx().currentPage together with no fade, so the handlers act as on
    // that page.
    void ShowPage(int page) {
        ASSERT_TRUE(kit->SetInt(选择夹_主体, CurrentPage, page));
        ctx().currentPage = page;
        Pump();
    }
    int Get(kit::Ctl ctl, kit::Prop prop) { return kit->GetInt(ctl, prop); }
    bool MaskShown() { return Get(图片框_遮罩, Visible) != 0; }
};

TEST_F(PagesTest, ASwitchFadesTheMaskInChangesThePageAndFadesOutAndIgnoresTabsMeanwhile) {
    ASSERT_EQ(0, ctx().currentPage);
    ASSERT_EQ(1, Get(选择夹_主体, CurrentPage));
    ASSERT_FALSE(MaskShown());

    // The first switch, from no page yet to the home page, fades although the home page shows already.
    Click(主页);
    EXPECT_EQ(1, ctx().currentPage);
    EXPECT_TRUE(MaskShown());
    EXPECT_EQ(0, Get(图片框_遮罩, Opacity)) << "the fade starts from clear, not from the form's opaque mask";
    Tick();
    // One 10 ms tick of the 150 ms fade: t = 0.1/1.5 ≈ 0.067, cubic out gives 1 − 0.933³ ≈ 0.187,
    // and 0.187 × 255 ≈ 47.7, which the cast keeps as 47.
    EXPECT_EQ(static_cast<int>(Ease(0.1 / 1.5, 0, 255, EaseCubicOut)), Get(图片框_遮罩, Opacity));
    EXPECT_EQ(47, Get(图片框_遮罩, Opacity)) << "truncated, not rounded";
    Tick(kFadeTicks - 1);
    EXPECT_EQ(255, Get(图片框_遮罩, Opacity));
    EXPECT_TRUE(MaskShown());

    // Fading out: another tab does nothing.
    Click(下载);
    // The download click came while the mask was fading out, so the page and the download tab's
    // mark stay unchanged.
    Tick();
    EXPECT_EQ(1, ctx().currentPage);
    EXPECT_EQ(0, Get(下载, Selected));
    EXPECT_LT(Get(图片框_遮罩, Opacity), 255);
    Tick(kFadeTicks - 1);
    EXPECT_FALSE(MaskShown());
    EXPECT_EQ(0, Get(图片框_遮罩, Opacity));

    // The tab of the page shown does nothing.
    Click(主页);
    EXPECT_FALSE(MaskShown());
    // No timer is live, so that click started no fade.
    EXPECT_EQ(0u, timers.LiveCount());

    // Once idle a tab switches; the page changes under the opaque mask, at the end of the fade-in.
    Click(下载);
    EXPECT_EQ(2, ctx().currentPage);
    EXPECT_TRUE(MaskShown());
    Click(设置);  // fading in: ignored
    EXPECT_EQ(2, ctx().currentPage);
    EXPECT_EQ(0, Get(设置, Selected));
    // After 14 of the 15 fade-in ticks the old page still shows; the page changes on the last
    // tick, under a fully opaque mask.
    Tick(kFadeTicks - 1);
    EXPECT_EQ(1, Get(选择夹_主体, CurrentPage));
    Tick();
    EXPECT_EQ(2, Get(选择夹_主体, CurrentPage));
    EXPECT_EQ(255, Get(图片框_遮罩, Opacity));
    Tick(kFadeTicks);
    EXPECT_FALSE(MaskShown());
    Click(设置);
    EXPECT_EQ(3, ctx().currentPage);
    EXPECT_EQ(std::vector<Text>{}, problems());
}

TEST_F(PagesTest, ASwitchAskedByAWorkerRunsOnTheWindowsThreadAndIsDroppedDuringAFade) {
    // Calls SwitchPage from another thread through RunOnUiThread; after the join, Pump lets the
    // window's thread run it before the lambda returns.
    const auto askFromWorker = [this](kit::Ctl button, int page) {
        std::thread worker([this, button, page] {
            EXPECT_TRUE(kit->RunOnUiThread(kit::Form::Main, [this, button, page] {
                SwitchPage(ctx(), kit::Form::Main, button, page);
            }));
        });
        worker.join();
        Pump();
    };
    askFromWorker(设置1, 4);
    EXPECT_EQ(4, ctx().currentPage);
    EXPECT_TRUE(MaskShown());
    // The version download ends while the page still fades in: its switch home is lost, the page stays.
    askFromWorker(主页, 1);
    // This request came while page 4 was still fading in, so it is dropped rather than kept: after
    // both fades the page is still 4.
    Tick(2 * kFadeTicks);
    EXPECT_EQ(4, Get(选择夹_主体, CurrentPage));
    EXPECT_FALSE(MaskShown());
    // Once idle, the same request goes through.
    askFromWorker(主页, 1);
    Tick(2 * kFadeTicks);
    EXPECT_EQ(1, Get(选择夹_主体, CurrentPage));
}

TEST_F(PagesTest, TheChosenTabAloneIsMarked) {
    struct Case {
        kit::Ctl button;
        int page;
    };
    struct Look {
        kit::Ctl tab;
        IconId normal;
        IconId selected;
    };
    const Look looks[] = {{主页, IconId::HomeNormal, IconId::HomeSelected},
                          {下载, IconId::DownloadNormal, IconId::DownloadSelected},
                          {设置, IconId::SettingsNormal, IconId::SettingsSelected}};
    // The hidden tab 设置1 stands for the version-download page: the three visible tabs all look unchosen.
    for (const Case& c : {Case{下载, 2}, Case{设置1, 4}, Case{设置, 3}, Case{主页, 1}}) {
        SCOPED_TRACE(c.page);
        // Each case runs a full switch, in and out, before checking the icon, colour and selection
        // of all three visible tabs.
        SwitchPage(ctx(), kit::Form::Main, c.button, c.page);
        Tick(2 * kFadeTicks);
        EXPECT_EQ(c.page, Get(选择夹_主体, CurrentPage));
        for (const Look& look : looks) {
            const bool chosen = look.tab == c.button;
            EXPECT_EQ(chosen ? look.selected : look.normal, kit->GetIcon(look.tab));
            EXPECT_EQ(chosen ? kBlue : kWhite, Get(look.tab, TextColor));
            EXPECT_EQ(chosen ? 1 : 0, Get(look.tab, Selected));
        }
        if (c.button == 设置1) {
            EXPECT_EQ(1, Get(设置1, Selected));
            EXPECT_EQ(kBlue, Get(设置1, TextColor));
        }
    }
}

TEST_F(PagesTest, TheWheelOnTheDownloadPageStopsAtTheTopAndAtTheScrollBarsMaximum) {
    struct Case {
        const char* what;
        int maximum;
        std::vector<int> turns;
        int target;
    };
    // Each notch moves 100 pixels, kept between 0 and −maximum: six notches down would reach −600
    // but stop at −488, and one notch up from there gives −388. A negative maximum leaves the
    // target at 0.
    const Case cases[] = {
        {"a notch up at the top", 488, {120}, 0},
        {"a notch down", 488, {-120}, -100},
        {"ten rows: down to the maximum and no further", 488, {-120, -120, -120, -120, -120, -120}, -488},
        {"back up from the bottom", 488, {-120, -120, -120, -120, -120, -120, 120}, -388},
        {"one row, shorter than the view", -52, {-120}, 0},
    };
    ShowPage(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx().downloadScroll = 0;
        ASSERT_TRUE(kit->SetInt(滑块条EX1, Position, 0));
        ASSERT_TRUE(kit->SetInt(分组_滑动区, Top, 0));
        ASSERT_TRUE(kit->SetInt(滑块条EX1, Maximum, c.maximum));
        for (int turn : c.turns) Wheel(turn);
        EXPECT_EQ(c.target, ctx().downloadScroll);
        // After the full glide the area's top and the bar match the target, and no glide timer is
        // left.
        Tick(kScrollTicks);
        EXPECT_EQ(c.target, Get(分组_滑动区, Top));
        EXPECT_EQ(-c.target, Get(滑块条EX1, Position));
        EXPECT_EQ(0u, timers.LiveCount());
    }
}

TEST_F(PagesTest, TheSettingsPageMarksTheSectionItsViewHasReached) {
    struct Case {
        int position;
        int d;        // the view's distance from the top once clamped
        int section;  // chosen, or 0 for none
    };
    // Bands by the groups' tops 16, 272, 432 and 656: below 32, 32 to 288, 288 to 448, past 556.
    const Case cases[] = {{0, 0, 1},     {31, 31, 1},   {32, 32, 2},   {40, 40, 2},     {287, 287, 2},
                          {288, 288, 3}, {447, 447, 3}, {448, 448, 0}, {556, 556, 0},   {557, 557, 4},
                          {632, 632, 4}, {700, 632, 4}};
    // The form's maximum lets the view pass the last band's start.
    ASSERT_EQ(632, Get(滑块条EX2, Maximum));
    const kit::Ctl buttons[] = {启动设置, 高级设置, 个性化, 关于我们};
    ShowPage(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The section is reset to 0 for each case. In the 448 to 556 gap it stays 0, and the
        // marker and button marks must stay as the previous case left them.
        ctx().settingsSection = 0;
        std::vector<int> selectedBefore;
        for (kit::Ctl b : buttons) selectedBefore.push_back(Get(b, Selected));
        const int markerBefore = Get(滑块2, Top);

        // Position 700 is past the bar's maximum of 632, so the view stops at 632 and still marks
        // section 4.
        ASSERT_TRUE(kit->SetInt(滑块条EX2, Position, c.position));
        OnSettingsScrollBarChanged(ctx());
        Tick(kScrollTicks);

        EXPECT_EQ(-c.d, ctx().settingsScroll);
        EXPECT_EQ(-c.d, Get(分组_滑动区2, Top));
        EXPECT_EQ(c.section, ctx().settingsSection);
        if (c.section == 0) {
            EXPECT_EQ(markerBefore, Get(滑块2, Top));
            for (int i = 0; i < 4; ++i) EXPECT_EQ(selectedBefore[i], Get(buttons[i], Selected));
            continue;
        }
        // Sections 1 to 4 pick the buttons in order. The marker's top lands on the chosen button's
        // top, and only that button turns blue and selected.
        const kit::Ctl chosen = buttons[c.section - 1];
        EXPECT_EQ(Get(chosen, Top), Get(滑块2, Top));
        for (kit::Ctl b : buttons) {
            EXPECT_EQ(b == chosen ? 1 : 0, Get(b, Selected));
            EXPECT_EQ(b == chosen ? kBlue : kGrey, Get(b, TextColor));
        }
    }
}

TEST_F(PagesTest, ScrollingWithinTheMarkedSectionLeavesTheMarkerGliding) {
    ShowPage(3);
    // From section 1, position 40 falls in the 32–288 band, so section 2 is chosen and the marker
    // starts gliding toward 56.
    ctx().settingsSection = 1;
    ASSERT_TRUE(kit->SetInt(滑块条EX2, Position, 40));
    OnSettingsScrollBarChanged(ctx());
    EXPECT_EQ(2, ctx().settingsSection);
    Tick(kScrollTicks / 2);
    // Halfway through, a nonzero interval on scrollTweens[2] shows the glide still running.
    ASSERT_NE(0, ctx().scrollTweens[2].GetInterval());
    const int marker = Get(滑块2, Top);
    EXPECT_GT(marker, 16);
    EXPECT_LT(marker, 56);

    // Position 200 then a notch up gives 100, still in section 2's band, so the running glide is
    // not restarted.
    ASSERT_TRUE(kit->SetInt(滑块条EX2, Position, 200));
    OnSettingsScrollBarChanged(ctx());
    Wheel(120);
    EXPECT_EQ(-100, ctx().settingsScroll);
    // Not sent off again: the marker ends when its first glide would have.
    Tick(kScrollTicks / 2);
    EXPECT_EQ(0, ctx().scrollTweens[2].GetInterval());
    EXPECT_EQ(56, Get(滑块2, Top));
    EXPECT_EQ(2, ctx().settingsSection);

    // A notch into the next band moves it on.
    ASSERT_TRUE(kit->SetInt(滑块条EX2, Position, 200));
    // From 200, a notch down gives 300, in the 288–448 band, so the marker goes to section 3's top
    // of 96 and the bar follows to 300.
    OnSettingsScrollBarChanged(ctx());
    Wheel(-120);
    EXPECT_EQ(3, ctx().settingsSection);
    Tick(kScrollTicks);
    EXPECT_EQ(96, Get(滑块2, Top));
    EXPECT_EQ(300, Get(滑块条EX2, Position));
}

TEST_F(PagesTest, TheWheelDoesNothingOnTheHomeAndVersionDownloadPages) {
    // On pages 1 and 4, neither notch changes either scroll field and no glide timer starts.
    for (int page : {1, 4}) {
        SCOPED_TRACE(page);
        ShowPage(page);
        ctx().downloadScroll = -100;
        ctx().settingsScroll = -100;
        Wheel(-120);
        Wheel(120);
        EXPECT_EQ(-100, ctx().downloadScroll);
        EXPECT_EQ(-100, ctx().settingsScroll);
        EXPECT_EQ(0u, timers.LiveCount());
    }
}

TEST_F(PagesTest, ADragGlidesThePageAloneAndTheWheelTakesTheScrollBarAlong) {
    ShowPage(2);
    ASSERT_TRUE(kit->SetInt(滑块条EX1, Maximum, 1000));
    auto* bar = qobject_cast<QScrollBar*>(W(滑块条EX1));
    ASSERT_NE(nullptr, bar);
    // A click in the trough below the handle moves the bar at once and downloadScroll takes the
    // new position, while the area only begins to glide.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 390));  // a page further down
    const int dragged = Get(滑块条EX1, Position);
    ASSERT_GT(dragged, 0);
    EXPECT_EQ(-dragged, ctx().downloadScroll);
    Tick();
    const int top = Get(分组_滑动区, Top);
    EXPECT_LT(top, 0);
    EXPECT_GT(top, -dragged);
    EXPECT_EQ(dragged, Get(滑块条EX1, Position)) << "the bar stays where the user put it";

    // A notch while the drag's glide runs takes the bar along with the page from there on.
    Wheel(-120);
    // The notch adds 100 to the glide's target. From the next tick the bar follows the area's top
    // instead of staying put, and ends at dragged + 100.
    EXPECT_EQ(-dragged - 100, ctx().downloadScroll);
    Tick();
    EXPECT_EQ(-Get(分组_滑动区, Top), Get(滑块条EX1, Position));
    Tick(kScrollTicks);
    EXPECT_EQ(-dragged - 100, Get(分组_滑动区, Top));
    EXPECT_EQ(dragged + 100, Get(滑块条EX1, Position));

    // The page's own writes to the bar raised no change: the only events are the user's.
    ASSERT_FALSE(events.empty());
    for (const kit::Event& event : events) {
        EXPECT_TRUE(event.kind == EventKind::Wheel || (event.kind == EventKind::Changed && event.ctl == 滑块条EX1));
    }
    // Exactly one wheel event, raised on the window control with distance −120: the single notch
    // sent.
    EXPECT_EQ(1, std::count(events.begin(), events.end(), kit::Event{EventKind::Wheel, 窗口, 0, -120, 0}));
}

TEST_F(PagesTest, TheSignInTabsSwitchTheSignInPageAtOnce) {
    struct Case {
        kit::Ctl tab;
        int page;
        IconId official;
        IconId offline;
        int officialColor;
        int offlineColor;
    };
    const Case cases[] = {
        {离线, 2, IconId::OfficialInactive, IconId::OfflineActive, kLightBlue, kWhite},
        {正版, 1, IconId::OfficialActive, IconId::OfflineInactive, kWhite, kLightBlue},
    };
    // Sign-in tabs change 选择夹_登陆 directly: unlike a main page switch, the mask stays hidden and no
    // timer runs.
    ShowPage(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        Click(c.tab);
        EXPECT_EQ(c.page, Get(选择夹_登陆, CurrentPage));
        EXPECT_EQ(c.tab == 正版 ? 1 : 0, Get(正版, Selected));
        EXPECT_EQ(c.tab == 离线 ? 1 : 0, Get(离线, Selected));
        EXPECT_EQ(c.official, kit->GetIcon(正版));
        EXPECT_EQ(c.offline, kit->GetIcon(离线));
        EXPECT_EQ(c.officialColor, Get(正版, TextColor));
        EXPECT_EQ(c.offlineColor, Get(离线, TextColor));
        EXPECT_FALSE(MaskShown());
        EXPECT_EQ(0u, timers.LiveCount());
    }
}

}  // namespace
}  // namespace tavlok::window_test
