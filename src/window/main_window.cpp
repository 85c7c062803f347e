#include "window/main_window.h"

namespace tavlok {

void OnMainWindowEvent(WindowContext& context, const kit::Event& event) {
    if (event.kind != kit::EventKind::Click) return;
    switch (event.ctl) {
        case kit::Ctl::按钮_关闭: context.kit.Close(kit::Form::Main); break;
        case kit::Ctl::按钮_最小化: context.kit.Minimize(kit::Form::Main); break;
        default: break;
    }
}

}  // namespace tavlok
