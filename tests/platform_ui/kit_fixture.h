#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/ui/qt_kit_access.h"
#include "platform/ui/ui_app.h"
#include "support/gbk_assert.h"
#include "support/reported_problems.h"

namespace tavlok::kit_test {

// The one application of the test program (made in main before any test runs).
ui::UiApp& App();
// Runs what is waiting on the user-interface thread, deferred deletions included.
inline void Pump() { App().ProcessEvents(); }

// A fresh kit with the main window loaded and every event it raises recorded.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override {
        reported.emplace();
        kit = ui::MakeQtKit();
        ASSERT_TRUE(kit->Load(kit::Form::Main, [this](const kit::Event& event) { events.push_back(event); }));
        Pump();
    }
    void TearDown() override {
        kit.reset();
        Pump();
        reported.reset();
    }
    QWidget* W(kit::Ctl ctl) { return ui::WidgetOf(*kit, ctl); }
    // The main window as laid out at start: the pages in place and `page` showing.
    void ShowPage(int page) {
        ASSERT_TRUE(kit->SetInt(kit::Ctl::选择夹_主体, kit::Prop::Left, 10));
        ASSERT_TRUE(kit->SetInt(kit::Ctl::分组_滑动区2, kit::Prop::Top, 0));
        ASSERT_TRUE(kit->SetInt(kit::Ctl::选择夹_主体, kit::Prop::CurrentPage, page));
        Pump();
    }

    std::unique_ptr<kit::ControlKit> kit;
    std::vector<kit::Event> events;
    // What the kit reported, GBK; ForgetProblems starts the list again.
    std::vector<Text> problems() const { return reported->texts(); }
    void ForgetProblems() { reported.emplace(); }

    std::optional<test::ReportedProblems> reported;
};

// A GBK text of the tests, readable in failure output.
inline std::string Readable(std::string_view gbk) { return test::Describe(gbk); }

}  // namespace tavlok::kit_test
