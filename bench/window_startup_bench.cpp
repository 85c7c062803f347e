// The main window's start-up, from its creation event (whose handler fills it: release list from the manifest,
// Java runtimes, settings, announcement, installed versions) to the loop's first turn once the window is shown,
// with the official manifest (907 versions) served on loopback. The reference does the least that the same
// result needs: the same GET of the manifest, nlohmann-json parsing it, and a bare frameless window of the same
// size with one label shown. Both offscreen, in one process.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "launch/download_source.h"
#include "launch/launch_game.h"
#include "platform/http_transport.h"
#include "platform/timer_service.h"
#include "platform/ui/ui_app.h"
#include "support/loopback_server.h"
#include "support/ratio_reporter.h"
#include "support/temp_folder.h"
#include "window/globals.h"
#include "window/main_window.h"
#include "window/window_context.h"

namespace {

using namespace tavlok;

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(TAVLOK_BENCH_FIXTURES) + "/" + name, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("missing fixture ") + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct World {
    std::string manifest = ReadFixture("version_manifest.json");
    test::LoopbackServer server;
    test::TempFolder folder;
    GlobalsSetup setup;

    World() {
        server.server().Get("/mc/game/version_manifest.json", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(manifest, "application/json");
        });
        server.server().Get("/gg.txt", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("欢迎使用 Tavlok！", "text/plain");
        });
        server.Start();
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        for (std::string* h : {&setup.hosts.versionManifest, &setup.hosts.clientDownload, &setup.hosts.pistonMeta,
                               &setup.hosts.pistonData, &setup.hosts.assetObjects, &setup.hosts.libraries,
                               &setup.hosts.forgeFiles, &setup.hosts.forgeMaven, &setup.hosts.fabricMeta,
                               &setup.hosts.fabricMaven}) {
            *h = host;
        }
        setup.hosts.firstMirrorRoot = setup.hosts.secondMirrorRoot = "http://" + host;
        setup.window.announcementServer = "http://" + host;
        setup.window.settingsFile = folder / "config/TavlokConfig/Main.ini";
        folder.MakeFolder("game/versions/1.20.1");
        folder.WriteFile("game/versions/1.20.1/1.20.1.json", "{}");
    }
};

World* world = nullptr;
ui::UiApp* app = nullptr;

// The iteration time runs from the creation event to the loop's first turn with the window shown; the kit's
// building of the form before that event is counted apart (form_ms).
void StartupOurs(benchmark::State& state) {
    ManualTimerService timers;
    int rows = 0;
    double formSeconds = 0;
    for (auto _ : state) {
        CreateGlobals(timers, world->setup);
        g_gameDir = world->folder / "game";
        AttachGameFolder();
        std::unique_ptr<kit::ControlKit> kit = ui::MakeQtKit();
        WindowContext context = GlobalWindowContext(*kit, timers);
        const auto load = std::chrono::steady_clock::now();
        auto created = load;
        kit->Load(kit::Form::Main, [&context, &created](const kit::Event& event) {
            if (event.kind == kit::EventKind::Created) created = std::chrono::steady_clock::now();
            OnMainWindowEvent(context, event);
        });
        app->ProcessEvents();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - created).count());
        formSeconds += std::chrono::duration<double>(created - load).count();
        rows = kit->RowCount(kit::Ctl::图标列表框EX2);
        kit->Close(kit::Form::Main);
        app->ProcessEvents();
        DestroyGlobals();
        kit.reset();
        app->ProcessEvents();
    }
    state.counters["release_rows"] = rows;
    state.counters["form_ms"] = state.iterations() ? formSeconds * 1000 / static_cast<double>(state.iterations()) : 0;
}

void StartupReference(benchmark::State& state) {
    size_t versions = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        http::TransportRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(world->server.port()) + "/mc/game/version_manifest.json";
        const http::TransportAnswer answer = http::Perform(request);
        const nlohmann::json manifest = nlohmann::json::parse(answer.body);
        versions = manifest["versions"].size();
        {
            QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
            window.setFixedSize(800, 470);
            QLabel label(QString::fromUtf8(u8"欢迎使用启动器，正在准备游戏版本列表"), &window);
            label.move(40, 200);
            window.show();
            app->ProcessEvents();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        app->ProcessEvents();
    }
    state.counters["versions"] = static_cast<double>(versions);
}

// The release list's share of the start-up alone: the manifest fetched and turned into version entries (ids,
// times, display types, rewritten addresses), against the same GET parsed by nlohmann-json with the same four
// texts taken out of each entry.
void ReleaseListOurs(benchmark::State& state) {
    DownloadSource source;
    source.Initialize(world->setup.hosts);
    source.SelectSource(SourceSecondMirror);
    std::vector<VersionEntry> entries;
    for (auto _ : state) {
        source.ListVersions(entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["versions"] = static_cast<double>(entries.size());
}

void ReleaseListReference(benchmark::State& state) {
    struct Entry {
        std::string id, releaseTime, type, url;
    };
    std::vector<Entry> entries;
    for (auto _ : state) {
        http::TransportRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(world->server.port()) + "/mc/game/version_manifest.json";
        const http::TransportAnswer answer = http::Perform(request);
        const nlohmann::json manifest = nlohmann::json::parse(answer.body);
        entries.clear();
        for (const nlohmann::json& item : manifest["versions"]) {
            entries.push_back({item["id"].get<std::string>(), item["releaseTime"].get<std::string>(),
                               item["type"].get<std::string>(), item["url"].get<std::string>()});
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["versions"] = static_cast<double>(entries.size());
}

BENCHMARK(StartupOurs)->Name("window_startup/ours")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(StartupReference)
    ->Name("window_startup/nlohmann_bare_window")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(ReleaseListOurs)->Name("release_list/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(ReleaseListReference)->Name("release_list/nlohmann")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Drawn into memory: the figures do not depend on a display being there.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    http::InitTransport();
    ui::UiApp application;
    app = &application;
    World here;
    world = &here;
    const int result = tavlok::bench::RunWithRatios(argc, argv);
    world = nullptr;
    app = nullptr;
    return result;
}
