#include "launch/file_download.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "launch/launch_core.h"
#include "platform/digest.h"
#include "support/gbk_assert.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

using test::CannedReply;
using test::LoopbackServer;
using test::RawServer;
using test::TempFolder;

DownloadChecks Sha1Check(std::string_view sha1) {
    DownloadChecks checks;
    checks.sha1 = sha1;
    return checks;
}

DownloadChecks StopCheck(std::stop_token stop) {
    DownloadChecks checks;
    checks.stop = std::move(stop);
    return checks;
}

constexpr size_t kWhole = 25000;
// Looks compressed, and holds a NUL.
constexpr std::string_view kGzipLike("\x1f\x8b\x08\x00 not really gzip", 20);
constexpr std::int64_t kOffset = 10000;
// What a hostile or broken mirror hands out for a jar: an error page with a 200, bytes that only begin like
// an archive, and (for contrast) the smallest real archive.
constexpr std::string_view kPage = "<html><body>Service temporarily unavailable</body></html>";
constexpr std::string_view kFakeJar = "PK\x03\x04 and then nothing an archive would hold";
constexpr char kEmptyJarBytes[22] = {'P', 'K', 5, 6};  // the directory's end record, and nothing else
constexpr std::string_view kEmptyJar(kEmptyJarBytes, sizeof kEmptyJarBytes);

// Bytes whose value depends on their position, so a piece stored at the wrong offset shows.
std::string Content(size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251 + seed * 17) & 0xFF);
    return bytes;
}

std::string Sha1Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    const Sha1Value digest = *Sha1Digest(bytes);
    for (unsigned char b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Call {
    std::int64_t total, sofar, elapsed, fetched;
    std::int32_t status, userValue;
};

// Records every progress report.
struct Progress {
    std::vector<Call> calls;
    DownloadProgressCallback Callback() {
        return [this](std::int64_t total, std::int64_t sofar, std::int64_t elapsed, std::int64_t fetched,
                      std::int32_t status, std::int32_t userValue) {
            calls.push_back({total, sofar, elapsed, fetched, status, userValue});
            return 0;
        };
    }
    int FinalStatus() const { return calls.empty() ? -1 : calls.back().status; }
};

// The mirror: a file that honours ranges, error pages, a body without a length, a redirect, a server that
// stalls. Remembers the headers of the last request.
class Mirror {
public:
    Mirror() {
        auto& s = server_.server();
        s.Get("/file", [this](const httplib::Request& request, httplib::Response& response) {
            Remember(request);
            response.set_content(Content(kWhole), "application/octet-stream");  // ranges served by the library
        });
        s.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
            Remember(request);
            response.status = 404;
            response.set_content("<html><body>404 Not Found</body></html>", "text/html");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [](size_t offset, httplib::DataSink& sink) {
                                                      if (offset >= kWhole) {
                                                          sink.done();
                                                          return true;
                                                      }
                                                      const std::string part = Content(kWhole).substr(offset, 5000);
                                                      return sink.write(part.data(), part.size());
                                                  });
        });
        s.Get("/moved", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/file"); });
        s.Get("/gzip", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Content-Encoding", "gzip");
            response.set_content(std::string(kGzipLike), "application/octet-stream");
        });
        s.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kWhole, "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  // Silent until the client gives up or the test ends.
                                                  for (int i = 0; i < 400 && !released_; ++i)
                                                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                                  return false;
                                              }
                                              // One byte, then nothing: the speed falls under the limit at once.
                                              return sink.write(Content(1).data(), 1);
                                          });
        });
        // A body that never ends, as fast as the client takes it.
        s.Get("/endless", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                static const std::string piece(64 * 1024, 'e');
                return !released_ && sink.write(piece.data(), piece.size());
            });
        });
        // Four bytes a second, for ever: alive, but far too slow.
        s.Get("/drip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(kWhole, "application/octet-stream",
                                          [this](size_t, size_t, httplib::DataSink& sink) {
                                              for (int i = 0; i < 5 && !released_; ++i)
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                              return !released_ && sink.write("drip", 4);
                                          });
        });
        s.Get("/page.jar", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(kPage), "text/html");
        });
        s.Get("/fake.jar", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(kFakeJar), "application/java-archive");
        });
        s.Get("/real.jar", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(kEmptyJar), "application/java-archive");
        });
        server_.ServeCutOffBody("/cut", kWhole, kOffset);
        server_.ServeBytes("/big", 8u << 20);
        server_.Start();
    }
    ~Mirror() { released_ = true; }

    std::string Url(std::string_view path) const { return server_.Url(path); }
    httplib::Headers LastHeaders() const {
        std::lock_guard lock(mutex_);
        return headers_;
    }

private:
    void Remember(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        headers_ = request.headers;
    }

    mutable std::mutex mutex_;
    httplib::Headers headers_;
    std::atomic<bool> released_{false};
    // Last, so it stops (and joins its handler threads) before what the handlers touch goes.
    LoopbackServer server_;
};

class FileDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mirror_ = new Mirror; }
    static void TearDownTestSuite() {
        delete mirror_;
        mirror_ = nullptr;
    }

    std::string Target() const { return folder_ / "file.bin"; }
    std::string Part() const { return Target() + ".part"; }

    static Mirror* mirror_;
    test::TestTransport transport_;
    TempFolder folder_;
};

Mirror* FileDownload::mirror_ = nullptr;

TEST_F(FileDownload, WholeFileArrivesInChunksWithProgress) {
    Progress progress;
    const DownloadResult result =
        LaunchCore().DownloadFile(mirror_->Url("/file"), Target(), progress.Callback(), std::nullopt, {}, 7);
    ASSERT_EQ(DownloadOk, result);
    EXPECT_EQ(Content(kWhole), ReadFile(Target()));
    EXPECT_FALSE(std::filesystem::exists(Part()));

    ASSERT_GE(progress.calls.size(), 4u);
    std::int64_t before = 0;
    for (size_t i = 0; i + 1 < progress.calls.size(); ++i) {
        const Call& call = progress.calls[i];
        EXPECT_EQ(ProgressRunning, call.status);
        EXPECT_EQ(static_cast<std::int64_t>(kWhole), call.total);
        EXPECT_GT(call.sofar, before);
        EXPECT_LE(call.sofar - before, 10240);
        EXPECT_EQ(call.sofar, call.fetched);
        EXPECT_GT(call.elapsed, 0);
        EXPECT_EQ(7, call.userValue);
        before = call.sofar;
    }
    const Call& last = progress.calls.back();
    EXPECT_EQ(ProgressComplete, last.status);
    EXPECT_EQ(static_cast<std::int64_t>(kWhole), last.sofar);
    EXPECT_EQ(before, last.sofar);

    // Stored as sent: nothing compressed was asked for, and no byte range without a resumption.
    const httplib::Headers headers = mirror_->LastHeaders();
    auto header = [&](const char* name) {
        auto found = headers.find(name);
        return found == headers.end() ? std::string("<none>") : found->second;
    };
    EXPECT_EQ("identity", header("Accept-Encoding"));
    EXPECT_EQ("KX/2.6.910 Tavlok/0.1", header("User-Agent"));
    EXPECT_EQ("<none>", header("Range"));
}

TEST_F(FileDownload, ResumesThePartialFileWhenTheRangeIsHonoured) {
    WriteFile(Part(), Content(kWhole).substr(0, kOffset));
    Progress progress;
    ASSERT_EQ(DownloadOk, DownloadFile(mirror_->Url("/file"), Target(), progress.Callback(), kOffset));
    EXPECT_EQ(Content(kWhole), ReadFile(Target()));
    EXPECT_EQ("bytes=10000-", mirror_->LastHeaders().find("Range")->second);
    ASSERT_FALSE(progress.calls.empty());
    for (const Call& call : progress.calls) {
        EXPECT_EQ(static_cast<std::int64_t>(kWhole), call.total);
        EXPECT_GT(call.sofar, kOffset);
        EXPECT_EQ(call.sofar - kOffset, call.fetched);
    }
    EXPECT_EQ(ProgressComplete, progress.FinalStatus());
}

// What a resumption makes of answers that do not continue the file at the offset.
TEST_F(FileDownload, ResumptionStartsOverUnlessTheAnswerContinuesTheFile) {
    const std::string whole = Content(kWhole);
    const std::string head = whole.substr(0, kOffset);
    struct Case {
        const char* name;
        std::string reply;
        std::string part;  // the partial file before the call
        DownloadResult result;
        std::optional<std::string> file;  // at the target afterwards
        size_t requests;
    };
    const Case cases[] = {
        // The whole file again: written from its start, never appended to the 10000 bytes.
        {"range ignored", CannedReply("HTTP/1.1 200 OK", whole), head, DownloadOk, whole, 2},
        // Nothing lies beyond the offset: the partial file is the whole file.
        {"already whole", CannedReply("HTTP/1.1 416 Range Not Satisfiable", "", "Content-Range: bytes */10000\r\n"),
         head, DownloadOk, head, 1},
        // A range from another offset is not appended; the fresh request gets no whole file either.
        {"wrong range", CannedReply("HTTP/1.1 206 Partial Content", whole, "Content-Range: bytes 0-24999/25000\r\n"),
         head, DownloadUrlFailed, std::nullopt, 2},
        // A partial file of another length than the offset is not continued.
        {"offset differs", CannedReply("HTTP/1.1 200 OK", whole), head.substr(0, 5000), DownloadOk, whole, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.reply);
        std::filesystem::remove(Target());
        WriteFile(Part(), c.part);
        Progress progress;
        EXPECT_EQ(c.result, DownloadFile(server.Url("/f"), Target(), progress.Callback(), kOffset));
        EXPECT_EQ(c.file, ReadFile(Target()));
        const auto requests = server.Requests();
        ASSERT_EQ(c.requests, requests.size());
        EXPECT_EQ(c.part.size() == kOffset, requests[0].find("Range: bytes=10000-") != std::string::npos);
        if (c.requests == 2) {
            EXPECT_EQ(std::string::npos, requests[1].find("Range:"));
        }
        if (c.result == DownloadOk) {
            EXPECT_EQ(ProgressComplete, progress.FinalStatus());
        }
    }
}

TEST_F(FileDownload, FailuresNeverLeaveAnythingAtThePath) {
    struct Case {
        const char* name;
        std::string url;
        std::string path;  // "" for the usual target
        std::string sha1;
        DownloadResult result;
        int finalStatus;                  // -1: no callback at all
        std::optional<std::string> part;  // what stays for a resumed call
    };
    RawServer neverAnswers(std::nullopt);
    std::string closedPort;
    {
        RawServer gone(std::nullopt);
        closedPort = gone.Url("/f");
    }
    folder_.MakeFolder("folder.bin");
    const Case cases[] = {
        {"error page", mirror_->Url("/missing"), "", "", DownloadUrlFailed, -1, std::nullopt},
        {"closed port", closedPort, "", "", DownloadUrlFailed, -1, std::nullopt},
        {"not http", "ftp://127.0.0.1/f", "", "", DownloadUrlFailed, -1, std::nullopt},
        {"cut off", mirror_->Url("/cut"), "", "", DownloadSizeMismatch, ProgressSizeMismatch,
         std::string(kOffset, 'x')},
        {"no length", mirror_->Url("/chunked"), "", "", DownloadSizeMismatch, ProgressSizeMismatch, std::nullopt},
        {"hash differs", mirror_->Url("/file"), "", std::string(40, 'a'), DownloadSizeMismatch, ProgressSizeMismatch,
         std::nullopt},
        {"folder in the way", mirror_->Url("/file"), folder_ / "folder.bin", "", DownloadFileFailed, -1, std::nullopt},
        {"no folder", mirror_->Url("/file"), folder_ / "none/file.bin", "", DownloadFileFailed, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.path.empty() ? Target() : c.path;
        std::filesystem::remove(Part());
        if (c.path.empty()) WriteFile(path, "the old file");
        Progress progress;
        EXPECT_EQ(c.result, DownloadFile(c.url, path, progress.Callback(), std::nullopt, {}, 0, Sha1Check(c.sha1)));
        EXPECT_EQ(c.finalStatus, progress.FinalStatus());
        for (const Call& call : progress.calls) EXPECT_NE(ProgressComplete, call.status);
        if (c.path.empty()) {
            EXPECT_EQ("the old file", ReadFile(path)) << "a failed download keeps the old file";
        }
        EXPECT_EQ(c.part, ReadFile(Part()));
    }
}

TEST_F(FileDownload, VerifiesTheSha1AndStoresBytesAsSent) {
    const std::string whole = Content(kWhole);
    Progress progress;
    EXPECT_EQ(DownloadOk, DownloadFile(mirror_->Url("/moved"), Target(), progress.Callback(), std::nullopt, {}, 0,
                                       Sha1Check(Sha1Hex(whole))));
    EXPECT_EQ(whole, ReadFile(Target()));
    EXPECT_EQ(ProgressComplete, progress.FinalStatus());

    // A resumed file is checked whole, the bytes from before included.
    std::filesystem::remove(Target());
    WriteFile(Part(), whole.substr(0, kOffset));
    const std::string upper = [&] {
        std::string hex = Sha1Hex(whole);
        for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return hex;
    }();
    EXPECT_EQ(DownloadOk, DownloadFile(mirror_->Url("/file"), Target(), {}, kOffset, {}, 0, Sha1Check(upper)));
    EXPECT_EQ(whole, ReadFile(Target()));

    // A content encoding the server chose anyway is not undone: the file holds the bytes as they came.
    EXPECT_EQ(DownloadOk, DownloadFile(mirror_->Url("/gzip"), Target()));
    EXPECT_EQ(std::string(kGzipLike), ReadFile(Target()));
}

TEST_F(FileDownload, StallsAndStopRequestsEndTheTransfer) {
    http::TransportLimits limits;
    limits.connectTimeoutMs = 2000;
    limits.stallSeconds = 1;
    limits.fileSpeedWindowSeconds = 1;
    test::TestTransport quick(limits);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(DownloadReadFailed, DownloadFile(mirror_->Url("/stall"), Target()));
    EXPECT_TRUE(std::filesystem::exists(Part())) << "the bytes so far stay for a resumed call";

    RawServer silent(std::nullopt);
    EXPECT_EQ(DownloadUrlFailed, DownloadFile(silent.Url("/f"), Target()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    std::stop_source stop;
    Progress progress;
    auto record = progress.Callback();
    DownloadProgressCallback stopAfterFirst = [&](std::int64_t total, std::int64_t sofar, std::int64_t elapsed,
                                                  std::int64_t fetched, std::int32_t status, std::int32_t user) {
        stop.request_stop();
        return record(total, sofar, elapsed, fetched, status, user);
    };
    EXPECT_EQ(DownloadReadFailed, DownloadFile(mirror_->Url("/big"), Target(), stopAfterFirst, std::nullopt, {}, 0,
                                               StopCheck(stop.get_token())));
    EXPECT_EQ(1u, progress.calls.size());
    EXPECT_FALSE(std::filesystem::exists(Target()));
}

// Whatever a server sends, no more is written than the file may hold, a slow drip ends, and a jar that is not
// an archive never replaces the old one.
TEST_F(FileDownload, HostileAnswersAreBoundedAndNeverReplaceAGoodFile) {
    http::TransportLimits limits;
    limits.maxUnknownFileBytes = 1 << 20;
    limits.minFileBytesPerSecond = 1024;
    limits.fileSpeedWindowSeconds = 1;
    test::TestTransport quick(limits);
    struct Case {
        const char* name;
        const char* path;
        const char* file;     // the target's name in the folder
        std::int64_t size;    // what the data says the file holds; -1: unknown
        DownloadResult result;
        std::int64_t mostWritten;  // the .part never grows past this
    };
    const Case cases[] = {
        {"endless body, size unknown", "/endless", "a.bin", -1, DownloadSizeMismatch, 1 << 20},
        {"endless body, size known", "/endless", "a.bin", 100000, DownloadSizeMismatch, 100000},
        {"announces more than the cap", "/big", "a.bin", -1, DownloadSizeMismatch, 0},
        {"announces another size", "/file", "a.bin", kWhole - 1, DownloadSizeMismatch, 0},
        {"drips four bytes a second", "/drip", "a.bin", -1, DownloadReadFailed, 64},
        {"an error page as a jar", "/page.jar", "lib.jar", -1, DownloadSizeMismatch, 0},
        {"begins like a jar, is not one", "/fake.jar", "lib.jar", -1, DownloadSizeMismatch,
         static_cast<std::int64_t>(kFakeJar.size())},
        {"a real jar", "/real.jar", "lib.jar", -1, DownloadOk, static_cast<std::int64_t>(kEmptyJar.size())},
        {"the size it should have", "/file", "a.bin", kWhole, DownloadOk, kWhole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = folder_ / c.file;
        WriteFile(target, "the old file");
        std::int64_t mostWritten = 0;
        auto watch = [&](std::int64_t, std::int64_t sofar, std::int64_t, std::int64_t, std::int32_t, std::int32_t) {
            mostWritten = std::max(mostWritten, std::filesystem::exists(target + ".part")
                                                    ? static_cast<std::int64_t>(std::filesystem::file_size(target + ".part"))
                                                    : sofar);
            return 0;
        };
        DownloadChecks checks;
        checks.size = c.size;
        EXPECT_EQ(c.result, DownloadFile(mirror_->Url(c.path), target, watch, std::nullopt, {}, 0, checks));
        EXPECT_LE(mostWritten, c.mostWritten);
        if (c.result == DownloadOk) continue;
        EXPECT_EQ("the old file", ReadFile(target));
        if (c.result == DownloadSizeMismatch) {
            EXPECT_FALSE(std::filesystem::exists(target + ".part"));
        }
    }
}

// The partial file is ours only when it is a plain file: a link planted in its place is never written
// through nor renamed into place, and a stale one of another size never spoils a fresh download.
TEST_F(FileDownload, PartialFilesAreNeverFollowedNorMisread) {
    const std::string whole = Content(kWhole);
    TempFolder elsewhere;
    const std::string outside = elsewhere / "precious";
    auto plantLink = [&](std::string_view contents) {
        WriteFile(outside, contents);
        std::filesystem::remove(Part());
        std::filesystem::create_symlink(outside, Part());
    };

    plantLink("precious bytes");
    EXPECT_EQ(DownloadOk, DownloadFile(mirror_->Url("/file"), Target()));
    EXPECT_EQ(whole, ReadFile(Target()));
    EXPECT_FALSE(std::filesystem::is_symlink(Target()));
    EXPECT_EQ("precious bytes", ReadFile(outside));

    // A link to a file of exactly the offset's length is not a partial download to continue.
    plantLink(std::string(kOffset, 'p'));
    EXPECT_EQ(DownloadOk, DownloadFile(mirror_->Url("/file"), Target(), {}, kOffset));
    EXPECT_EQ(whole, ReadFile(Target()));
    EXPECT_EQ(std::string(kOffset, 'p'), ReadFile(outside));

    // A stale partial file longer than the new file: a fresh download starts it anew and succeeds at once.
    std::filesystem::remove(Part());
    WriteFile(Part(), std::string(kWhole * 2, 's'));
    EXPECT_EQ(DownloadOk, DownloadFile(mirror_->Url("/file"), Target()));
    EXPECT_EQ(whole, ReadFile(Target()));

    // A name so long that "<name>.part" would not fit in a folder entry still downloads.
    const std::string longName = folder_ / (std::string(250, 'n') + ".bin");
    EXPECT_LE(std::filesystem::path(PartialDownloadPath(longName)).filename().string().size(), 255u);
    EXPECT_EQ(DownloadOk, DownloadFile(mirror_->Url("/file"), longName));
    EXPECT_EQ(whole, ReadFile(longName));
}

// A write that fails (here: a file-size limit, as a full disk would) is the file's failure, not a body that
// ended early; what was written stays for a resumed call.
TEST_F(FileDownload, AFailedWriteIsAFileFailure) {
    struct rlimit before {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &before));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    const DownloadResult result = DownloadFile(mirror_->Url("/file"), Target());
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &before));
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(DownloadFileFailed, result);
    EXPECT_FALSE(std::filesystem::exists(Target()));
    EXPECT_TRUE(std::filesystem::exists(Part()));
}

TEST_F(FileDownload, EmptyCallbackAndEmptyResource) {
    ASSERT_EQ(DownloadOk, DownloadFile(mirror_->Url("/file"), Target(), DownloadProgressCallback()));
    EXPECT_EQ(Content(kWhole), ReadFile(Target()));

    RawServer empty(CannedReply("HTTP/1.1 200 OK", ""));
    Progress progress;
    EXPECT_EQ(DownloadOk, DownloadFile(empty.Url("/e"), Target(), progress.Callback()));
    EXPECT_EQ("", ReadFile(Target()));
    ASSERT_EQ(1u, progress.calls.size());
    EXPECT_EQ(ProgressComplete, progress.calls[0].status);
    EXPECT_EQ(10, progress.calls[0].elapsed);
}

TEST_F(FileDownload, LocalAndRemoteSizes) {
    folder_.WriteFile("empty");
    folder_.WriteFile("some", std::string(12345, 'x'));
    struct Case {
        std::string name;
        std::uintmax_t size;  // made sparse; 0 leaves the file out
        const char *plain, *formatted;
    };
    const Case cases[] = {
        {"missing", 0, "0", "0"},
        {"empty", 0, "0", "0"},
        {"some", 0, "12345", "12.0 KB"},
        {"small", 532, "532", "532 B"},
        {"kilo", 1229, "1229", "1.20 KB"},
        {"mega", 12'900'000, "12900000", "12.3 MB"},
        {"giga", 132'070'244'352, "132070244352", "123 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size > 0) {
            WriteFile(folder_ / c.name, "");
            std::filesystem::resize_file(folder_ / c.name, c.size);
        }
        EXPECT_GBK_EQ(c.plain, GetLocalFileSize(folder_ / c.name));
        EXPECT_GBK_EQ(c.formatted, GetLocalFileSize(folder_ / c.name, true));
    }
    EXPECT_EQ(static_cast<std::int64_t>(kWhole), GetRemoteContentLength(mirror_->Url("/file")));
    EXPECT_EQ(0, GetRemoteContentLength(mirror_->Url("/missing")));
    EXPECT_EQ(0, GetRemoteContentLength(mirror_->Url("/chunked")));
}

}  // namespace
}  // namespace tavlok
