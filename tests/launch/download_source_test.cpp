/*
 * Tests DownloadSource, which rewrites official download URLs into the hosts of the selected
 * source's table, builds the User-Agent header line and can be reselected by one thread while
 * another rewrites, and also tests SplitNonEmptyParts. Each test calls Initialize, optionally with
 * DownloadHosts, before it selects a source or rewrites a URL.
 */
#include "launch/download_source.h"

#include <gtest/gtest.h>

#include "support/gbk_assert.h"

#include <atomic>
#include <thread>

namespace tavlok {
namespace {

// Each case rewrites once against the expected URL and then rewrites the result again, so every
// table must map its own output to itself; for example, the first mirror's output begins with its
// own host, which matches no official prefix.
TEST(DownloadSource, RewritesOfficialUrlsForEachSource) {
    struct Case {
        int32_t source;
        std::string_view url, expected;
    };
    const Case cases[] = {
        // The official table keeps official servers, upgrading the library server to HTTPS.
        {SourceOfficial, "http://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar",
         "https://libraries.minecraft.net/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"},
        {SourceOfficial, "https://resources.download.minecraft.net/ab/abcdef",
         "http://resources.download.minecraft.net/ab/abcdef"},
        // Both version servers share one placeholder, which the official table maps to the client server.
        {SourceOfficial, "https://launchermeta.mojang.com/mc/game/version_manifest.json",
         "https://launcher.mojang.com/mc/game/version_manifest.json"},
        {SourceSecondMirror, "http://launchermeta.mojang.com/mc/game/version_manifest.json",
         "https://bmclapi2.bangbang93.com/mc/game/version_manifest.json"},
        {SourceSecondMirror, "https://piston-meta.mojang.com/v1/packages/0a1b/1.20.1.json",
         "https://bmclapi2.bangbang93.com/v1/packages/0a1b/1.20.1.json"},
        {SourceSecondMirror, "https://piston-data.mojang.com/v1/objects/0a1b/client.jar",
         "https://bmclapi2.bangbang93.com/v1/objects/0a1b/client.jar"},
        {SourceSecondMirror, "http://resources.download.minecraft.net/ab/abcdef",
         "https://bmclapi2.bangbang93.com/assets/ab/abcdef"},
        {SourceSecondMirror, "https://libraries.minecraft.net/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar",
         "https://bmclapi2.bangbang93.com/maven/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar"},
        {SourceFirstMirror, "https://files.minecraftforge.net/maven/net/minecraftforge/forge/x.jar",
         "https://download.mcbbs.net/maven/net/minecraftforge/forge/x.jar"},
        {SourceFirstMirror, "http://files.minecraftforge.net/maven/net/minecraftforge/forge/x.jar",
         "https://download.mcbbs.net/maven/net/minecraftforge/forge/x.jar"},
        {SourceFirstMirror, "https://maven.minecraftforge.net/net/minecraftforge/forge/x.jar",
         "https://download.mcbbs.net/maven/net/minecraftforge/forge/x.jar"},
        {SourceSecondMirror, "https://maven.fabricmc.net/net/fabricmc/fabric-loader/0.16.10/a.jar",
         "https://bmclapi2.bangbang93.com/maven/net/fabricmc/fabric-loader/0.16.10/a.jar"},
        {SourceFirstMirror, "https://meta.fabricmc.net/v2/versions/loader",
         "https://download.mcbbs.net/fabric-meta/v2/versions/loader"},
        // Letter case of the prefix does not matter; a URL without an official prefix is left alone.
        {SourceSecondMirror, "HTTPS://LIBRARIES.MINECRAFT.NET/a/b.jar", "https://bmclapi2.bangbang93.com/maven/a/b.jar"},
        {SourceSecondMirror, "https://example.org/a.jar", "https://example.org/a.jar"},
        {SourceSecondMirror, "", ""},
        // Every occurrence is rewritten, not only the first.
        {SourceFirstMirror, "https://libraries.minecraft.net/a.jar?from=HTTP://Libraries.Minecraft.Net/b.jar",
         "https://download.mcbbs.net/maven/a.jar?from=https://download.mcbbs.net/maven/b.jar"},
        // Addresses with GBK characters: a prefix after one is rewritten, but not one whose first letter is the
        // second byte of a character (0x81 0x68 is one character).
        {SourceSecondMirror, "下载https://libraries.minecraft.net/中文.jar",
         "下载https://bmclapi2.bangbang93.com/maven/中文.jar"},
        {SourceSecondMirror, "\x81https://libraries.minecraft.net/a.jar", "\x81https://libraries.minecraft.net/a.jar"},
    };
    for (const Case& c : cases) {
        // A fresh source per case keeps one case's selection from leaking into the next.
        DownloadSource source;
        source.Initialize();
        source.SelectSource(c.source);
        Text once = source.RewriteUrl(c.url);
        EXPECT_GBK_EQ(c.expected, once) << c.url;
        EXPECT_GBK_EQ(once, source.RewriteUrl(once)) << "rewriting twice changes nothing";
    }
}

// Source 5 matches no table, yet source() reports 5 and the first mirror's table chosen before it
// still rewrites.
TEST(DownloadSource, UnknownSourcesKeepTheTableInForce) {
    DownloadSource source;
    source.Initialize();
    // This selection must come first, or no table would be in force to survive the unknown one.
    source.SelectSource(SourceFirstMirror);
    source.SelectSource(5);
    EXPECT_EQ(5, source.source());
    EXPECT_GBK_EQ("https://download.mcbbs.net/maven/a.jar", source.RewriteUrl("https://libraries.minecraft.net/a.jar"));
}

// DownloadHosts replaces the host names matched and the mirror root written, so tests can point
// both at loopback ports.
TEST(DownloadSource, HostsArePointedElsewhereForTests) {
    DownloadHosts hosts;
    hosts.libraries = "127.0.0.1:8080";
    hosts.secondMirrorRoot = "http://127.0.0.1:9090";
    DownloadSource source;
    source.Initialize(hosts);
    source.SelectSource(SourceSecondMirror);
    EXPECT_GBK_EQ("http://127.0.0.1:9090/maven/x.jar", source.RewriteUrl("http://127.0.0.1:8080/x.jar"));
}

// The header line is "User-Agent: " followed by the agent, which defaults to the text built here
// from the version tag.
TEST(DownloadSource, UserAgentLine) {
    DownloadSource source;
    source.Initialize();
    const Text initial = "User-Agent: KX/2.6.910 " + std::string(kLaunchCoreVersionTag);
    EXPECT_GBK_EQ(initial, source.HeaderText());
    // An empty agent leaves the line as it was and still returns it.
    EXPECT_GBK_EQ(initial, source.SetUserAgent(""));
    // A non-empty agent is placed before the default text, not in place of it.
    EXPECT_GBK_EQ("User-Agent: Mozilla/5.0 KX/2.6.910 " + std::string(kLaunchCoreVersionTag),
                  source.SetUserAgent("Mozilla/5.0"));
    // A copy must carry the same header line as the source it came from.
    DownloadSource copy(source);
    EXPECT_GBK_EQ(source.HeaderText(), copy.HeaderText());
}

// One worker keeps reselecting sources and storing header text, while this thread rewrites and
// reads the header; every read must match one whole table or one whole header, never a mix of two.
TEST(DownloadSource, AWorkerSelectingSourcesWhileAnotherThreadRewritesSeesWholeTables) {
    DownloadSource source;
    source.Initialize();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; !stop; ++i) {
            // The worker cycles through the numbers 0 to 2, which the three accepted URLs below
            // must cover.
            source.SelectSource(i % 3);
            // The stored header gets an extra Referer line, so the reader's check covers the
            // longer text as well as the line that SetUserAgent returned.
            source.StoreCompletedHeaderText(source.SetUserAgent(i % 2 ? "a" : "b") + "\r\nReferer: x");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        Text url = source.RewriteUrl("https://libraries.minecraft.net/a.jar");
        EXPECT_TRUE(url == "https://libraries.minecraft.net/a.jar" || url == "https://download.mcbbs.net/maven/a.jar" ||
                    url == "https://bmclapi2.bangbang93.com/maven/a.jar")
            << url;
        // Position 0 means the header still begins with the User-Agent line, however the worker
        // changed it.
        EXPECT_EQ(0u, source.HeaderText().find("User-Agent: "));
    }
    // The worker loop checks this flag, so it must be set before join, or the join would never
    // return.
    stop = true;
    worker.join();
}

// The pieces vector is cleared first, so "stale" must not survive, and the return value counts the
// pieces kept.
TEST(DownloadSource, SplittingKeepsNonEmptyPieces) {
    std::vector<Text> parts{"stale"};
    // An empty separator splits on commas, and a limit of 0 means no limit.
    EXPECT_EQ(3, SplitNonEmptyParts("a,,b,c,", "", 0, parts));
    EXPECT_EQ((std::vector<Text>{"a", "b", "c"}), parts);
    // With a limit of 2, the second piece keeps the rest, "y\r\nz", unsplit.
    EXPECT_EQ(2, SplitNonEmptyParts("x\r\ny\r\nz", "\r\n", 2, parts));
    EXPECT_EQ((std::vector<Text>{"x", "y\r\nz"}), parts);
    // Empty input yields 0 pieces and leaves the vector empty.
    EXPECT_EQ(0, SplitNonEmptyParts("", ",", 0, parts));
    EXPECT_TRUE(parts.empty());
}

}  // namespace
}  // namespace tavlok
