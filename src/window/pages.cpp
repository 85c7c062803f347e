#include "window/pages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "window/tween.h"

namespace tavlok {
namespace {

using enum kit::Ctl;
using kit::Prop;

constexpr int kTabText = 0xFFFFFF;
constexpr int kSelectionBlue = 0xC06000;
constexpr int kSectionText = 0x606060;
constexpr int kLoginTabActive = 0xFFFFFF;
constexpr int kLoginTabInactive = 0xFF8800;

constexpr int kFadeDuration = 150;  // ms each way; the page changes between the two fades
constexpr int kMaskOpaque = 255;
constexpr int kWheelStep = 100;  // pixels per notch

// The tweens of this page, by their fixed places in the pools.
constexpr std::size_t kDownloadAreaTween = 0;
constexpr std::size_t kSettingsAreaTween = 1;
constexpr std::size_t kMarkerTween = 2;
constexpr std::size_t kFadeInTween = 1;
constexpr std::size_t kFadeOutTween = 2;

constexpr double kTolerance = 1e-7;
bool Below(double x, double y) { return x - y < -kTolerance; }
bool AtLeast(double x, double y) { return x - y >= -kTolerance; }
bool Above(double x, double y) { return x - y > kTolerance; }

// A tween's value as a control's integer: truncated toward zero, and kept inside int's range so that neither the
// cast nor a negation can overflow.
int ToInt(double value) {
    constexpr double kLow = -std::numeric_limits<int>::max();
    constexpr double kHigh = std::numeric_limits<int>::max();
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::trunc(std::clamp(value, kLow, kHigh)));
}

// Puts a scrolling target between minus the scroll bar's maximum and 0. The top end wins: with a maximum below 0
// (content shorter than the view) the target stays 0. Worked in 64 bits, so no maximum or step overflows.
std::int32_t ClampScroll(std::int64_t target, int maximum) {
    const std::int64_t lowest = -static_cast<std::int64_t>(maximum);
    if (static_cast<double>(target - lowest) <= kTolerance) target = lowest;
    if (target >= 0) target = 0;
    if (target < std::numeric_limits<std::int32_t>::min()) target = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(target);
}

void OnMaskTweenValue(kit::ControlKit& kit, double value) { kit.SetInt(图片框_遮罩, Prop::Opacity, ToInt(value)); }

// A scrolling area follows its tween; when the wheel drove it, the scroll bar goes along (a drag leaves the bar
// where the user holds it).
void MoveArea(kit::ControlKit& kit, kit::Ctl area, double value) { kit.SetInt(area, Prop::Top, ToInt(value)); }
void MoveAreaAndBar(kit::ControlKit& kit, kit::Ctl area, kit::Ctl bar, double value) {
    MoveArea(kit, area, value);
    kit.SetInt(bar, Prop::Position, -ToInt(value));
}

void OnDownloadAreaTweenValue(kit::ControlKit& kit, double value) { MoveArea(kit, 分组_滑动区, value); }
void OnDownloadAreaWheelTweenValue(kit::ControlKit& kit, double value) {
    MoveAreaAndBar(kit, 分组_滑动区, 滑块条EX1, value);
}
void OnSettingsAreaTweenValue(kit::ControlKit& kit, double value) { MoveArea(kit, 分组_滑动区2, value); }
void OnSettingsAreaWheelTweenValue(kit::ControlKit& kit, double value) {
    MoveAreaAndBar(kit, 分组_滑动区2, 滑块条EX2, value);
}
void OnMarkerTweenValue(kit::ControlKit& kit, double value) { kit.SetInt(滑块2, Prop::Top, ToInt(value)); }

using ValueRoutine = void (*)(kit::ControlKit&, double);

// Sends a scroll tween from `from` (where its control stands) to `to`. A stopped tween starts; a running one goes
// on with its timer and begins a fresh curve from `from`, so quick notches or drags glide on without a jump. The
// routine is always the newest caller's: a wheel notch made while a drag's glide runs still takes the scroll bar
// along, and a drag made while a wheel's glide runs is not pulled back by it.
void Glide(WindowContext& context, std::size_t index, ValueRoutine routine, int from, int to) {
    Tween& tween = context.scrollTweens[index];
    kit::ControlKit* kit = &context.kit;
    tween.ResetProgress();
    tween.Restart(EaseCubicOut, [kit, routine](double value, double) { routine(*kit, value); });
    tween.SetStartValue(from);
    tween.SetEndValue(to);
}

// The target a scroll bar's position asks for: minus the position, between minus the maximum and 0.
std::int32_t TargetOfBar(kit::ControlKit& kit, kit::Ctl bar) {
    return ClampScroll(-static_cast<std::int64_t>(kit.GetInt(bar, Prop::Position)), kit.GetInt(bar, Prop::Maximum));
}

// One notch added to a target, kept in range so that the sum never overflows (the page clamps it again).
std::int32_t TargetAfterNotch(kit::ControlKit& kit, kit::Ctl bar, std::int32_t target, int step) {
    return ClampScroll(std::int64_t{target} + step, kit.GetInt(bar, Prop::Maximum));
}

void MarkTab(kit::ControlKit& kit, kit::Form window, kit::Ctl button) {
    kit.SetIcon(主页, kit::IconId::HomeNormal);
    kit.SetIcon(设置, kit::IconId::SettingsNormal);
    kit.SetIcon(下载, kit::IconId::DownloadNormal);
    for (kit::Ctl tab : {主页, 下载, 设置}) kit.SetInt(tab, Prop::TextColor, kTabText);
    if (window == kit::Form::Main) {
        switch (button) {
            case 主页: kit.SetIcon(主页, kit::IconId::HomeSelected); break;
            case 下载: kit.SetIcon(下载, kit::IconId::DownloadSelected); break;
            case 设置: kit.SetIcon(设置, kit::IconId::SettingsSelected); break;
            default: break;
        }
    }
    for (kit::Ctl tab : {主页, 设置, 下载}) kit.SetInt(tab, Prop::Selected, 0);
    kit.SetInt(button, Prop::Selected, 1);
    kit.SetInt(button, Prop::TextColor, kSelectionBlue);
}

struct TabLook {
    kit::Ctl tab;
    kit::IconId icon;
};

// The sign-in mode tabs change the sign-in page at once, without a fade.
void ChooseSignInTab(kit::ControlKit& kit, TabLook chosen, TabLook other, int page) {
    kit.SetInt(chosen.tab, Prop::Selected, 1);
    kit.SetInt(other.tab, Prop::Selected, 0);
    kit.SetIcon(chosen.tab, chosen.icon);
    kit.SetIcon(other.tab, other.icon);
    kit.SetInt(选择夹_登陆, Prop::CurrentPage, page);
    kit.SetInt(chosen.tab, Prop::TextColor, kLoginTabActive);
    kit.SetInt(other.tab, Prop::TextColor, kLoginTabInactive);
}

}  // namespace

void SwitchPage(WindowContext& context, kit::Form window, kit::Ctl button, int page) {
    kit::ControlKit& kit = context.kit;
    // The mask's visibility is the lock: one switch at a time.
    if (kit.GetInt(图片框_遮罩, Prop::Visible) != 0 || page == context.currentPage) return;
    context.currentPage = page;
    MarkTab(kit, window, button);
    // The mask keeps the opacity of its last run (or the form's, opaque); it starts its fade from clear.
    kit.SetInt(图片框_遮罩, Prop::Opacity, 0);
    kit.SetInt(图片框_遮罩, Prop::Visible, 1);
    kit::ControlKit* k = &kit;
    WindowContext* c = &context;
    const int started = context.fadeTweens[kFadeInTween].Start(
        0, kMaskOpaque, EaseCubicOut, [k](double value, double) { OnMaskTweenValue(*k, value); },
        [c] { OnMaskFadeInDone(*c); }, std::nullopt, kFadeDuration);
    // Without a timer the fade would never end and the mask would lock the tabs for good: switch at once.
    if (!started) OnMaskFadeInDone(context);
}

void OnMaskFadeInDone(WindowContext& context) {
    kit::ControlKit& kit = context.kit;
    kit.SetInt(选择夹_主体, Prop::CurrentPage, context.currentPage);
    kit::ControlKit* k = &kit;
    WindowContext* c = &context;
    const int started = context.fadeTweens[kFadeOutTween].Start(
        kMaskOpaque, 0, EaseCubicOut, [k](double value, double) { OnMaskTweenValue(*k, value); },
        [c] { OnMaskFadeOutDone(*c); }, std::nullopt, kFadeDuration);
    if (!started) OnMaskFadeOutDone(context);
}

void OnMaskFadeOutDone(WindowContext& context) { context.kit.SetInt(图片框_遮罩, Prop::Visible, 0); }

void OnHomeTabClick(WindowContext& context) { SwitchPage(context, kit::Form::Main, 主页, kHomePage); }
void OnDownloadTabClick(WindowContext& context) { SwitchPage(context, kit::Form::Main, 下载, kDownloadPage); }
void OnSettingsTabClick(WindowContext& context) { SwitchPage(context, kit::Form::Main, 设置, kSettingsPage); }

void OnOfficialLoginClick(WindowContext& context) {
    ChooseSignInTab(context.kit, {正版, kit::IconId::OfficialActive}, {离线, kit::IconId::OfflineInactive}, 1);
}

void OnOfflineLoginClick(WindowContext& context) {
    ChooseSignInTab(context.kit, {离线, kit::IconId::OfflineActive}, {正版, kit::IconId::OfficialInactive}, 2);
}

// The mask only covers the pages during a fade; a click on it goes nowhere.
void OnMaskEvent(WindowContext&) {}

void OnDownloadScrollBarChanged(WindowContext& context) {
    context.downloadScroll = TargetOfBar(context.kit, 滑块条EX1);
    ScrollDownloadPage(context, false);
}

void OnSettingsScrollBarChanged(WindowContext& context) {
    context.settingsScroll = TargetOfBar(context.kit, 滑块条EX2);
    ScrollSettingsPage(context, false);
}

void OnMainWindowWheel(WindowContext& context, int distance, int /*keys*/) {
    const int step = distance > 0 ? kWheelStep : -kWheelStep;  // away from the user: towards the top
    if (context.kit.GetInt(选择夹_主体, Prop::CurrentPage) == kDownloadPage) {
        context.downloadScroll = TargetAfterNotch(context.kit, 滑块条EX1, context.downloadScroll, step);
        ScrollDownloadPage(context, true);
    }
    if (context.kit.GetInt(选择夹_主体, Prop::CurrentPage) == kSettingsPage) {
        context.settingsScroll = TargetAfterNotch(context.kit, 滑块条EX2, context.settingsScroll, step);
        ScrollSettingsPage(context, true);
    }
}

void ScrollDownloadPage(WindowContext& context, bool fromWheel) {
    kit::ControlKit& kit = context.kit;
    context.downloadScroll = ClampScroll(context.downloadScroll, kit.GetInt(滑块条EX1, Prop::Maximum));
    Glide(context, kDownloadAreaTween, fromWheel ? OnDownloadAreaWheelTweenValue : OnDownloadAreaTweenValue,
          kit.GetInt(分组_滑动区, Prop::Top), context.downloadScroll);
}

void ScrollSettingsPage(WindowContext& context, bool fromWheel) {
    kit::ControlKit& kit = context.kit;
    context.settingsScroll = ClampScroll(context.settingsScroll, kit.GetInt(滑块条EX2, Prop::Maximum));

    // The section the view has reached, by the groups' tops where they stand now. The section already marked is
    // left alone, so that scrolling within it does not send the marker off again; between the third section's
    // band and the last one nothing changes.
    const double d = -static_cast<double>(context.settingsScroll);
    const double t1 = kit.GetInt(分组_启动设置, Prop::Top);
    const double t2 = kit.GetInt(分组_高级设置, Prop::Top);
    const double t3 = kit.GetInt(分组_个性化, Prop::Top);
    const double t4 = kit.GetInt(分组_关于我们, Prop::Top);
    const int section = context.settingsSection;
    if (Below(d, 32) && section != 1) {
        HighlightSettingsSection(context, 启动设置, 1);
    } else if (AtLeast(d, t1 + 16) && Below(d, t2 + 16) && section != 2) {
        HighlightSettingsSection(context, 高级设置, 2);
    } else if (AtLeast(d, t2 + 16) && Below(d, t3 + 16) && section != 3) {
        HighlightSettingsSection(context, 个性化, 3);
    } else if (Above(d, t4 - 100) && section != 4) {
        HighlightSettingsSection(context, 关于我们, 4);
    }

    Glide(context, kSettingsAreaTween, fromWheel ? OnSettingsAreaWheelTweenValue : OnSettingsAreaTweenValue,
          kit.GetInt(分组_滑动区2, Prop::Top), context.settingsScroll);
}

void HighlightSettingsSection(WindowContext& context, kit::Ctl button, int section) {
    kit::ControlKit& kit = context.kit;
    context.settingsSection = section;
    for (kit::Ctl item : {启动设置, 高级设置, 个性化, 关于我们}) {
        kit.SetInt(item, Prop::TextColor, kSectionText);
        kit.SetInt(item, Prop::Selected, 0);
    }
    kit.SetInt(button, Prop::Selected, 1);
    Glide(context, kMarkerTween, OnMarkerTweenValue, kit.GetInt(滑块2, Prop::Top), kit.GetInt(button, Prop::Top));
    kit.SetInt(button, Prop::TextColor, kSelectionBlue);
}

}  // namespace tavlok
