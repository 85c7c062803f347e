#pragma once

#include <QWidget>

#include "platform/kit.h"

// For tests that act as the user: the widget behind a control of a kit made by MakeQtKit (nullptr when its
// window is not loaded).
namespace tavlok::ui {

QWidget* WidgetOf(kit::ControlKit& kit, kit::Ctl ctl);
// The window of a form, for screenshots and the window manager's close.
QWidget* WindowOf(kit::ControlKit& kit, kit::Form form);

}  // namespace tavlok::ui
