/*
 * Tests how JavaInstallations finds Java runtimes and answers registry-style lookups for the
 * default one. Each test builds fake runtimes in a temporary folder with MakeRuntime and links,
 * then builds a view from a colon-separated search path and a folder of runtimes. The java reached
 * first on the path wins, traced through its links to the runtime home. Without one, the first
 * usable runtime in the folder stands. Only CurrentVersion and JavaHome under kKey are answered,
 * and the link and executable helpers are checked on their own.
 */
#include "platform/java_installations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace tavlok {
namespace {

namespace stdfs = std::filesystem;

// Lookups append a backslash and then a version or value name to this path.
const std::string kKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";

// A runtime as packages install it: an executable bin/java (or jre/bin/java) and a `release` file.
void MakeRuntime(const test::TempFolder& root, const std::string& home, const std::string& release,
                 bool jreLayout = false) {
    std::string launcher = home + (jreLayout ? "/jre/bin/java" : "/bin/java");
    root.WriteFile(launcher, "#!/bin/sh\n");
    // Only the owner execute bit is added; a java file without it is passed over.
    stdfs::permissions(root / launcher, stdfs::perms::owner_exec, stdfs::perm_options::add);
    // An empty release text writes no release file, leaving a runtime with no version.
    if (!release.empty()) root.WriteFile(home + "/release", release);
}

Text CurrentVersion(const JavaInstallations& view) {
    return view.ReadRegistryText(kRegistryLocalMachine, kKey + "\\CurrentVersion");
}

Text HomeOf(const JavaInstallations& view, const std::string& version) {
    return view.ReadRegistryText(kRegistryLocalMachine, kKey + "\\" + version + "\\JavaHome");
}

TEST(JavaInstallations, PathJavaThroughLinksIsTheRegisteredRuntime) {
    test::TempFolder t;
    MakeRuntime(t, "jvm/jdk-17", "JAVA_RUNTIME_VERSION=\"17.0.2+8\"\nJAVA_VERSION=\"17.0.2\"\nOS_ARCH=\"x86_64\"\n");
    MakeRuntime(t, "jvm/aaa-jdk-21", "JAVA_VERSION=\"21\"\n");  // first by name, but PATH decides
    t.MakeFolder("alternatives");
    t.MakeFolder("bin");
    stdfs::create_symlink(t / "jvm/jdk-17/bin/java", t / "alternatives/java");
    stdfs::create_symlink(t / "alternatives/java", t / "bin/java");
    // The first search folder does not exist; t/bin/java links to alternatives/java, which links
    // to jdk-17, so following both links gives jvm/jdk-17 as the home.
    JavaInstallations view({t / "nothing-here" + ":" + t / "bin", t / "jvm"});

    // The version is taken from JAVA_VERSION, not from the JAVA_RUNTIME_VERSION line before it.
    EXPECT_EQ("17.0.2", CurrentVersion(view));
    EXPECT_EQ(t / "jvm/jdk-17", HomeOf(view, "17.0.2"));
    EXPECT_EQ(
        t / "jvm/jdk-17",
        view.ReadRegistryText(kRegistryLocalMachine, "software\\javasoft\\java runtime environment\\17.0.2\\javahome"));
    // Only the default runtime is registered, only under HKEY_LOCAL_MACHINE, only these two values.
    EXPECT_EQ("", HomeOf(view, "21"));
    EXPECT_EQ("", HomeOf(view, ""));
    // Root 3 is not kRegistryLocalMachine, so even the right key finds nothing.
    EXPECT_EQ("", view.ReadRegistryText(3, kKey + "\\CurrentVersion"));
    EXPECT_EQ("", view.ReadRegistryText(kRegistryLocalMachine, kKey + "\\17.0.2\\RuntimeLib"));
    EXPECT_EQ("", view.ReadRegistryText(kRegistryLocalMachine, "SOFTWARE\\Other\\CurrentVersion"));
}

TEST(JavaInstallations, JavaEightLauncherInJreGivesTheRuntimeAbove) {
    test::TempFolder t;
    MakeRuntime(t, "jvm/java-8", "JAVA_VERSION=\"1.8.0_392\"\nOS_ARCH=\"amd64\"\n", true);
    t.MakeFolder("bin");
    stdfs::create_symlink(t / "jvm/java-8/jre/bin/java", t / "bin/java");
    JavaInstallations view({t / "bin", t / "nowhere"});
    EXPECT_EQ("1.8.0_392", CurrentVersion(view));
    // With the launcher in jre/bin, the home is two levels above bin, not one.
    EXPECT_EQ(t / "jvm/java-8", view.DefaultJavaHome());
}

TEST(JavaInstallations, WithoutJavaOnPathTheFirstRuntimeOfTheJvmFolderStands) {
    test::TempFolder t;
    t.MakeFolder("jvm/.hidden/bin");
    MakeRuntime(t, "jvm/.hidden", "JAVA_VERSION=\"1\"\n");
    t.WriteFile("jvm/a-no-bin/release", "JAVA_VERSION=\"2\"\n");
    MakeRuntime(t, "jvm/b-runtime", "OS_ARCH=\"x86_64\"\n");  // no version
    MakeRuntime(t, "jvm/c-runtime", "JAVA_VERSION=\"3\"\n");
    t.WriteFile("path-only/java", "not executable");
    // Empty and relative folders of the path are never searched.
    JavaInstallations view({":bin:" + t / "path-only" + ":", t / "jvm/"});
    // b-runtime is the first runtime kept, and with no JAVA_VERSION it is listed under
    // kUnversionedRuntime.
    EXPECT_EQ(std::string(kUnversionedRuntime), CurrentVersion(view));
    EXPECT_EQ(t / "jvm/b-runtime", HomeOf(view, std::string(kUnversionedRuntime)));

    JavaInstallations nothing({"", t / "missing"});
    EXPECT_EQ("", CurrentVersion(nothing));
    EXPECT_EQ("", HomeOf(nothing, std::string(kUnversionedRuntime)));
    EXPECT_EQ("", nothing.DefaultJavaHome());
}

TEST(JavaInstallations, JavaOnSearchPathInSearchOrder) {
    test::TempFolder t;
    MakeRuntime(t, "b", "");
    MakeRuntime(t, "a", "");
    t.WriteFile("c/bin/java", "not executable");
    t.MakeFolder("d/bin/java");  // a folder named java
    JavaInstallations view(
        {t / "b/bin" + ":" + "" + ":relative/bin:" + t / "c/bin:" + t / "d/bin:" + t / "a/bin/", t / "jvm"});
    // Only executable files named java count, in path order: the empty and relative entries, c's
    // plain file and d's folder are skipped, and the trailing slash after a/bin still gives
    // a/bin/java.
    std::vector<Text> expected{t / "b/bin/java", t / "a/bin/java"};
    EXPECT_EQ(expected, view.JavaOnSearchPath());
}

TEST(JavaInstallations, LinkHelpers) {
    test::TempFolder t;
    MakeRuntime(t, "jdk", "");
    stdfs::create_directory_symlink(t / "jdk", t / "alias");
    // Both the directory link and the .. step are resolved, giving the real path.
    EXPECT_EQ(t / "jdk/bin/java", ResolveLinks(t / "alias/bin/../bin/java"));
    EXPECT_EQ("", ResolveLinks(t / "missing"));
    EXPECT_TRUE(IsSymbolicLink(t / "alias"));
    EXPECT_TRUE(IsSymbolicLink(t / "alias/"));
    EXPECT_FALSE(IsSymbolicLink(t / "jdk"));
    // An executable reached through a directory link counts; a plain file or a folder does not.
    EXPECT_TRUE(IsExecutableFile(t / "alias/bin/java"));
    EXPECT_FALSE(IsExecutableFile(t / "jdk/release"));
    EXPECT_FALSE(IsExecutableFile(t / "jdk/bin"));
}

}  // namespace
}  // namespace tavlok
