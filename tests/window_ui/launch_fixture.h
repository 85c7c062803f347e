#pragma once

#include <QTest>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codec.h"
#include "platform/digest.h"
#include "platform/process.h"
#include "support/loopback_server.h"
#include "support/os_files.h"
#include "support/scripted_dialogs.h"
#include "support/zip_fixture.h"
#include "window/launch_button.h"
#include "window/progress_window.h"
#include "window_fixture.h"

// What the launch tests share: file hosts and an authentication service on loopback HTTPS, a probe that
// stands for the game's main class in a real JVM, and a window whose buttons reach the launch handlers.
namespace tavlok::window_test {

namespace stdfs = std::filesystem;

inline std::string Sha1Of(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    const auto digest = Sha1Digest(bytes);
    for (unsigned char b : *digest) hex.append({kDigits[b >> 4], kDigits[b & 0xF]});
    return hex;
}

// Waits, pumping the window, until `done` holds; false after a minute (a hang guard, never a timing).
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One HTTPS server on loopback standing for every official file host: files by path, an answer cut short
// after some bytes, 404 for the rest, every request counted. A held path answers only once released.
class FileHost {
public:
    FileHost() : server_(test::LoopbackServer::Security::TrustedTls) {
        server_.server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            ++requests_[request.path];
            wake_.wait(lock, [&] { return released_ || held_ != request.path; });
            const auto found = files_.find(request.path);
            if (found == files_.end()) {
                response.status = 404;
                response.set_content("<html>Not Found</html>", "text/html");
                return;
            }
            const std::string bytes = found->second.bytes;
            const std::size_t sent = found->second.sent.value_or(bytes.size());
            response.set_content_provider(bytes.size(), "application/octet-stream",
                                          [bytes, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset >= sent) return false;  // drops the connection
                                              return sink.write(bytes.data() + offset, sent - offset);
                                          });
        });
        server_.Start();
    }
    ~FileHost() { Release(); }

    // `sent`: the answer announces every byte but the connection closes after this many.
    void Serve(const std::string& path, std::string bytes, std::optional<std::size_t> sent = std::nullopt) {
        std::lock_guard lock(mutex_);
        files_[path] = {std::move(bytes), sent};
    }
    void Hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_ = path;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }
    int Requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = requests_.find(path);
        return found == requests_.end() ? 0 : found->second;
    }
    std::string Url(const std::string& path) const { return server_.Url(path); }

private:
    struct File {
        std::string bytes;
        std::optional<std::size_t> sent;
    };
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, File> files_;
    std::map<std::string, int> requests_;
    std::string held_;
    bool released_ = false;
    // Last, so it stops (and joins its handler threads) before what the handlers touch goes.
    test::LoopbackServer server_;
};

// A Yggdrasil-shaped authentication service on loopback HTTPS, answering every sign-in with one body.
class AuthService {
public:
    AuthService() : server_(test::LoopbackServer::Security::TrustedTls) {
        server_.server().Post("/authenticate", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content(answer_, "application/json");
        });
        server_.Start();
    }
    void Answer(std::string body) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(body);
    }
    std::string Root() const {
        const std::string url = server_.Url("/");
        return url.substr(0, url.size() - 1);
    }

private:
    std::mutex mutex_;
    std::string answer_ = "{}";
    test::LoopbackServer server_;
};

// Stands for the game's main class: writes its arguments, one a line as hex of their UTF-8 bytes, to
// probe.txt in its working folder, then exits.
constexpr std::u8string_view kProbeSource = u8R"(package net.minecraft.client.main;
import java.nio.charset.StandardCharsets;
import java.nio.file.*;
public class Main {
    public static void main(String[] args) throws Exception {
        StringBuilder out = new StringBuilder();
        for (String a : args) {
            for (byte x : a.getBytes(StandardCharsets.UTF_8)) out.append(String.format("%02x", x));
            out.append('\n');
        }
        Files.write(Paths.get("probe.tmp"), out.toString().getBytes(StandardCharsets.US_ASCII));
        Files.move(Paths.get("probe.tmp"), Paths.get("probe.txt"), StandardCopyOption.ATOMIC_MOVE);
    }
}
)";

// The probe compiled once per test program, and the JDK that compiled it; empty when there is no JDK.
struct Probe {
    std::string javaBin;  // <jdk>/bin/java
    std::string jar;      // the client jar's bytes

    static const Probe& Get() {
        static const Probe probe = Make();
        return probe;
    }

private:
    static Probe Make() {
        std::vector<stdfs::path> candidates;
        std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
        for (std::string folder; std::getline(path, folder, ':');)
            if (!folder.empty()) candidates.push_back(stdfs::path(folder) / "javac");
        std::error_code ec;
        for (const auto& entry : stdfs::directory_iterator("/usr/lib/jvm", ec)) candidates.push_back(entry.path() / "bin/javac");
        for (const auto& javac : candidates) {
            const stdfs::path real = stdfs::canonical(javac, ec);
            if (ec || !stdfs::is_regular_file(real) || !stdfs::is_regular_file(real.parent_path() / "java")) continue;
            static test::TempFolder work;
            work.WriteFile("src/Main.java", test::Utf8(kProbeSource));
            process::SpawnRequest request;
            request.program = real.string();
            request.arguments = {"-encoding", "UTF-8", "-d", work / "out", work / "src/Main.java"};
            request.streams = process::ChildStreams::Inherit;
            auto started = process::Spawn(request);
            if (started.status != process::SpawnStatus::Started || !started.child->WaitForExit(60000) ||
                started.child->ExitCode() != 0) {
                return {};
            }
            test::WriteZip(work / "probe.jar", {test::ZipItem("net/minecraft/client/main/Main.class",
                                                              test::ReadOsFile(work / "out/net/minecraft/client/main/Main.class"))});
            return {(real.parent_path() / "java").string(), test::ReadOsFile(work / "probe.jar")};
        }
        return {};
    }
};

// The arguments the probe received (GBK); empty until it has run.
inline std::vector<Text> ProbeArguments(const std::string& probeFile) {
    std::vector<Text> args;
    std::istringstream in(test::ReadOsFile(probeFile));
    for (std::string line; std::getline(in, line);) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < line.size(); i += 2) bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        args.push_back(codec::Utf8ToGbk(bytes));
    }
    return args;
}

// The value after `option` in an argument list; "" when it is not there.
inline Text ArgumentAfter(const std::vector<Text>& args, std::string_view option) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
    return {};
}

// The game arguments of the versions these tests install.
inline const char* kGameArguments =
    R"("mainClass": "net.minecraft.client.main.Main", "arguments": {"game": ["--username", "${auth_player_name}",
       "--version", "${version_name}", "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}"]})";

// The window with its launch buttons routed to their handlers, every file host and the authentication service
// on loopback, a short pause between completed files and scripted boxes.
class LaunchTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Version data names the official hosts by these names, which never resolve; the second mirror, which
        // the completion uses, is the file host.
        setup.hosts.pistonMeta = "piston-meta.invalid";
        setup.hosts.pistonData = "piston-data.invalid";
        setup.hosts.libraries = "libraries.invalid";
        setup.hosts.assetObjects = "assets.invalid";
        setup.hosts.secondMirrorRoot = files.Url("");
        setup.window.authServer = auth.Root();
        setup.window.completeFilesPauseMs = 1;
    }
    // Starts with the main window loaded; the three buttons go to their handlers.
    void StartWindow() {
        Start();
        LoadMain([this](const kit::Event& event) {
            if (event.kind != kit::EventKind::Click) return;
            if (event.ctl == kit::Ctl::启动客户端) OnLaunchClick(ctx());
            if (event.ctl == kit::Ctl::自动获取) OnAutoDetectJavaClick(ctx());
            if (event.ctl == kit::Ctl::最佳内存) OnBestMemoryClick(ctx());
        });
        // The home page in view, where the start button can be clicked.
        ASSERT_TRUE(kit->SetInt(kit::Ctl::选择夹_主体, kit::Prop::Left, 10));
        ASSERT_TRUE(kit->SetInt(kit::Ctl::选择夹_主体, kit::Prop::CurrentPage, 1));
        Pump();
    }
    void Type(kit::Ctl ctl, const Text& text) { ASSERT_TRUE(kit->SetText(ctl, text)) << Readable(text); }
    Text TextOf(kit::Ctl ctl) { return kit->GetText(ctl).value_or("<unreadable>"); }
    // The settings and the offline name of a launch that may go ahead.
    void FillOffline(const Text& version, const Text& java, const Text& name) {
        Type(kit::Ctl::组合框_版本, version);
        Type(kit::Ctl::组合框_Java, java);
        Type(kit::Ctl::内存大小, "1024");
        Type(kit::Ctl::用户名, name);
        kit->SetInt(kit::Ctl::选择夹_登陆, kit::Prop::CurrentPage, 2);
    }
    std::string Game(std::string_view relative) const { return root / ("game/" + std::string(relative)); }
    void WriteVersion(const std::string& id, const std::string& json) const {
        root.WriteFile("game/versions/" + id + "/" + id + ".json", json);
    }

    test::TestTransport transport;
    FileHost files;
    AuthService auth;
};

}  // namespace tavlok::window_test
