#include "app/program.h"

#include "platform/console.h"

namespace tavlok {

int ProgramStart() {
    WriteConsoleLine("Tavlok 启动器：主窗口尚未完成，目前只有核心功能，没有可用的界面。");
    WriteConsoleLine("Tavlok launcher: the main window is not built yet; there is nothing to show.");
    return 0;
}

}  // namespace tavlok
