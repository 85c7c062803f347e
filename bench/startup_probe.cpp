// The launcher as main() starts it, with every server refused, telling its parent when the main window is up:
// "shown" on standard output once the loop has taken its first turn after the window was shown.
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/program.h"

int main() {
    tavlok::ProgramSetup setup;
    tavlok::DownloadHosts& hosts = setup.globals.hosts;
    for (std::string* host : {&hosts.versionManifest, &hosts.clientDownload, &hosts.pistonMeta, &hosts.pistonData,
                              &hosts.assetObjects, &hosts.libraries, &hosts.forgeFiles, &hosts.forgeMaven,
                              &hosts.fabricMeta, &hosts.fabricMaven}) {
        *host = "127.0.0.1:9";
    }
    hosts.firstMirrorRoot = hosts.secondMirrorRoot = "http://127.0.0.1:9";
    setup.onShown = [](tavlok::kit::ControlKit&) {
        QTimer::singleShot(0, [] {
            std::puts("shown");
            std::fflush(stdout);
        });
    };
    return tavlok::StartProgram(std::move(setup));
}
