/*
 * Checks how Java runtimes are found on Linux. FindJavaRuntimes scans a JVM folder and relates it
 * to the default launcher on PATH, GetJavaBitness turns a runtime's release file into "64", "32"
 * or "-1", and FindJavaOnPath lists java launchers in PATH folders. Fake runtimes are executable
 * shell scripts, each with an optional release file, built in temporary folders and wrapped with
 * JavaInstallations. The tests pin down name order, one entry per runtime however many links reach
 * it, how unknown bits are filled in and the return codes. The last test looks at the real
 * /usr/lib/jvm when a JDK 17 is there.
 */
#include "launch/java_detection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "launch/launch_core.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

namespace stdfs = std::filesystem;

void MakeRuntime(const test::TempFolder& root, const std::string& home, const std::string& release,
                 bool jreLayout = false) {
    // jreLayout puts the launcher under jre/bin, as in a Java 8 JDK, while the release file stays
    // at the home.
    std::string launcher = home + (jreLayout ? "/jre/bin/java" : "/bin/java");
    root.WriteFile(launcher, "#!/bin/sh\n");
    // Only owner execute is added, and that is enough for the launcher to count as runnable.
    stdfs::permissions(root / launcher, stdfs::perms::owner_exec, stdfs::perm_options::add);
    if (!release.empty()) root.WriteFile(home + "/release", release);
}

std::string Release(const std::string& version, const std::string& arch) {
    std::string text = "IMPLEMENTOR=\"Test\"\n";
    // An empty version or arch leaves its key out, which gives runtimes whose release file lacks
    // it.
    if (!version.empty()) text += "JAVA_VERSION=\"" + version + "\"\n";
    if (!arch.empty()) text += "OS_ARCH=\"" + arch + "\"\n";
    return text;
}

// The layout of a system's JVM folder, with `java` on PATH leading to jdk-17 through two links.
struct JvmTree {
    test::TempFolder t;
    // The first root is a PATH-style list of folders and the second the JVM folder to scan.
    JavaInstallationRoots roots;

    JvmTree() {
        MakeRuntime(t, "jvm/jdk-17", Release("17.0.2", "x86_64"));
        MakeRuntime(t, "jvm/jdk-8", Release("1.8.0_392", "amd64"), true);  // only jre/bin/java
        MakeRuntime(t, "jvm/x32", Release("1.8.0_51", "i586"));
        MakeRuntime(t, "jvm/zulu-noarch", Release("11.0.1", ""));  // takes the bits of the one before
        // This entry, the empty folder, the folder with a release file but no launcher, and the
        // plain file are all absent from the expected list.
        MakeRuntime(t, "jvm/.hidden", Release("9", "x86_64"));
        t.MakeFolder("jvm/empty");
        t.WriteFile("jvm/no-bin/release", Release("10", "x86_64"));
        t.WriteFile("jvm/not-a-folder", "x");
        // Aliases of jdk-17 that sort before it; it must appear once, under its own name.
        stdfs::create_directory_symlink("jdk-17", t / "jvm/default-java");
        stdfs::create_directory_symlink("jdk-17", t / "jvm/java-1.17.0-openjdk");
        t.MakeFolder("bin");
        t.MakeFolder("etc");
        // bin/java leads to etc/java, which leads to jdk-17's launcher, so the default is found
        // only by following both links.
        stdfs::create_symlink(t / "jvm/jdk-17/bin/java", t / "etc/java");
        stdfs::create_symlink(t / "etc/java", t / "bin/java");
        roots = JavaInstallationRoots{t / "bin", t / "jvm"};
    }
};

TEST(FindJavaRuntimes, ListsEachRuntimeBesideTheDefaultOnceInNameOrder) {
    JvmTree tree;
    const auto& t = tree.t;
    // A pre-existing entry must be kept at the front.
    std::vector<JavaEntry> list{{"old", "/kept", "64"}};
    ASSERT_EQ(0, FindJavaRuntimes(JavaInstallations(tree.roots), list));

    struct Expected {
        std::string version, path, bits;
    };
    // Name order puts jdk-17 before jdk-8 ('1' sorts before '8'). The aliases default-java and
    // java-1.17.0-openjdk are missing because they resolve to jdk-17.
    const std::vector<Expected> expected{
        {"old", "/kept", "64"},
        {"17.0.2", t / "jvm/jdk-17/bin/java", "64"},
        {"1.8.0_392", t / "jvm/jdk-8/jre/bin/java", "64"},
        {"1.8.0_51", t / "jvm/x32/bin/java", "32"},
        {"11.0.1", t / "jvm/zulu-noarch/bin/java", "32"},
    };
    ASSERT_EQ(expected.size(), list.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].version, list[i].javaVersion) << i;
        EXPECT_EQ(expected[i].path, list[i].path) << i;
        EXPECT_EQ(expected[i].bits, list[i].bits) << i;
    }

    // The list is appended to: a second call lists everything again.
    ASSERT_EQ(0, FindJavaRuntimes(JavaInstallations(tree.roots), list));
    // 1 kept entry plus 4 found, then 4 more: 9, which is 5 * 2 - 1.
    EXPECT_EQ(expected.size() * 2 - 1, list.size());
}

TEST(FindJavaRuntimes, FirstUnknownBitsComeFromTheDefaultRuntime) {
    test::TempFolder t;
    MakeRuntime(t, "jvm/a-noarch", Release("11", ""));
    MakeRuntime(t, "jvm/b-default", Release("17", "i386"));
    // Two links to one runtime outside the folder: the first of them stands for it.
    MakeRuntime(t, "elsewhere/jdk", Release("21", "x86_64"));
    // c-link and d-link reach the same runtime, and only c-link, first by name, is listed, under
    // its own path.
    stdfs::create_directory_symlink(t / "elsewhere/jdk", t / "jvm/c-link");
    stdfs::create_directory_symlink(t / "elsewhere/jdk", t / "jvm/d-link");
    t.MakeFolder("bin");
    stdfs::create_symlink(t / "jvm/b-default/bin/java", t / "bin/java");

    std::vector<JavaEntry> list;
    ASSERT_EQ(0, FindJavaRuntimes(JavaInstallations({t / "bin", t / "jvm"}), list));
    // a-noarch, b-default and c-link: unknown bits took the default's "32" because nothing came
    // before a-noarch.
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ("32", list[0].bits);  // a-noarch: from b-default, the registered one
    EXPECT_EQ(t / "jvm/a-noarch/bin/java", list[0].path);
    EXPECT_EQ("32", list[1].bits);
    EXPECT_EQ(t / "jvm/c-link/bin/java", list[2].path);
    EXPECT_EQ("64", list[2].bits);
}

TEST(FindJavaRuntimes, NoRuntimeAtAllGivesMinusOne) {
    test::TempFolder t;
    std::vector<JavaEntry> list{{"1", "/x", "64"}};
    // An empty PATH and a JVM folder that does not exist give -1 and leave the list untouched.
    EXPECT_EQ(-1, FindJavaRuntimes(JavaInstallations({"", t / "jvm"}), list));
    EXPECT_EQ(1u, list.size());
}

TEST(GetJavaBitness, FromTheReleaseFileOfTheRuntime) {
    test::TempFolder t;
    struct Case {
        const char* arch;
        const char* bits;
    };
    const Case cases[] = {{"amd64", "64"}, {"x86_64", "64"}, {"aarch64", "64"}, {"i586", "32"},
                          {"i386", "32"},  {"x86", "32"},    {"sparc", "-1"},   {"", "-1"}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own home, r0, r1 and so on, because the release file is looked up per
        // home.
        std::string home = "r" + std::to_string(n++);
        MakeRuntime(t, home, Release("17", c.arch));
        EXPECT_EQ(c.bits, GetJavaBitness(t / home + "/bin/java")) << c.arch;
    }
    MakeRuntime(t, "no-release", "");
    EXPECT_EQ("-1", GetJavaBitness(t / "no-release/bin/java"));
    EXPECT_EQ("-1", GetJavaBitness(t / "missing/bin/java"));
    EXPECT_EQ("-1", GetJavaBitness(""));

    // A launcher reached through a link (/usr/bin/java) and the launcher inside jre/ of Java 8.
    MakeRuntime(t, "jdk8", Release("1.8.0", "i586"), true);
    t.MakeFolder("usr/bin");
    stdfs::create_symlink(t / "r1/bin/java", t / "usr/bin/java");
    // The link is resolved before the release file is looked for, so r1's x86_64 gives "64".
    EXPECT_EQ("64", GetJavaBitness(t / "usr/bin/java"));
    // From jre/bin/java the release file is found at the JDK home, not under jre.
    EXPECT_EQ("32", GetJavaBitness(t / "jdk8/jre/bin/java"));
}

TEST(FindJavaOnPath, ReplacesTheListWithEachLauncherOnce) {
    JvmTree tree;
    const auto& t = tree.t;
    t.MakeFolder("other");
    stdfs::create_directory_symlink(t / "bin", t / "bin-alias");
    t.MakeFolder("jre8");
    stdfs::create_symlink(t / "jvm/jdk-8/jre/bin/java", t / "jre8/java");
    // The PATH holds bin, a folder with no java, an empty element, a relative "rel", a link to bin
    // and a folder whose java links into jdk-8's jre.
    JavaInstallationRoots roots{t / "bin:" + t / "other::rel:" + t / "bin-alias:" + t / "jre8", t / "jvm"};
    std::vector<Text> list{"stale"};
    // The stale text is dropped, empty and relative elements are skipped, and bin-alias adds
    // nothing because it reaches the same launcher. Each launcher keeps the path it was found
    // under.
    EXPECT_EQ(2, FindJavaOnPath(JavaInstallations(roots), list));
    EXPECT_EQ((std::vector<Text>{t / "bin/java", t / "jre8/java"}), list);

    // An empty PATH gives 0 and leaves the list empty.
    EXPECT_EQ(0, FindJavaOnPath(JavaInstallations(JavaInstallationRoots{"", t / "jvm"}), list));
    EXPECT_TRUE(list.empty());
}

TEST(FindJavaRuntimes, ThisMachine) {
    const std::string jdk17 = "/usr/lib/jvm/java-17-openjdk-amd64";
    if (!stdfs::exists(jdk17 + "/bin/java")) GTEST_SKIP() << "no OpenJDK 17 in /usr/lib/jvm";
    LaunchCoreEnvironment environment;
    environment.javaRoots = JavaInstallationRoots{"/usr/bin:/bin", "/usr/lib/jvm"};
    LaunchCore core(environment);
    std::vector<JavaEntry> list;
    ASSERT_EQ(0, core.FindJavaRuntimes(list));

    std::set<std::string> runtimes;
    int jdk17Entries = 0;
    for (const JavaEntry& entry : list) {
        // Canonical paths must be unique, so no runtime appears twice, even through links.
        EXPECT_TRUE(runtimes.insert(stdfs::canonical(entry.path).string()).second) << entry.path;
        EXPECT_EQ(core.GetJavaBitness(entry.path), entry.bits) << entry.path;
        if (entry.path == jdk17 + "/bin/java") {
            ++jdk17Entries;
            EXPECT_EQ("64", entry.bits);
            EXPECT_TRUE(entry.javaVersion.starts_with("17")) << entry.javaVersion;
        }
    }
    // The JDK 17 must appear exactly once, under its folder's real path.
    EXPECT_EQ(1, jdk17Entries);
    // Sorted in name order within the call.
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].path, list[i].path);
}

}  // namespace
}  // namespace tavlok
