#pragma once

#include <string_view>
#include <vector>

#include "platform/text.h"

// The libraries of a version: the Java archives on its class path and the archives of native libraries
// that are unpacked into versions/<id>/<id>-natives before the game starts. Both come from the "libraries"
// lists of every version file of the inheritance chain, child first, and live under <gameDir>/libraries by
// their Maven names.
//
// Every library passes its "rules" for this host: no rules allow it; otherwise it starts disallowed and each
// rule whose "os" (name "linux", arch, version pattern) matches sets its action. Natives come from the
// "natives.linux" classifier. A library whose name, classifier or version id cannot become a path is
// skipped and reported; nothing from data ever names a file outside the game folder.
//
// `arch` is the bitness of the Java runtime that will run the game, "64" or "32": it fills "${arch}" in
// classifiers and decides rules on "os.arch" ("x86" is a 32-bit runtime). The empty text stands for this
// machine's bitness.
namespace tavlok {

struct LibraryEntry {
    Text name;  // the Maven name; for the client jar, the base version's id
    Text path;  // the local file
    Text url;   // where it is downloaded from, as the version file gives it; may be empty on the class path
};

// Where natives without a download address of their own are fetched (the official library server).
inline constexpr std::string_view kOfficialLibraryServer = "https://libraries.minecraft.net/";

// ListClassPathLibraries' mode that adds the base version's client jar.
inline constexpr int kWithClientJar = 3;

// The relative path of a Maven name "group:artifact:version[:classifier]", with "@ext" in the version or the
// classifier choosing the extension (".jar" otherwise): org/lwjgl/lwjgl/lwjgl/2.9.4/lwjgl-2.9.4.jar. `kind` 0
// and 1 both separate with "/" on this host (any other kind joins the pieces without a separator).
// `classifier` adds "-classifier" after the version. "" when the name has fewer than three parts or any part
// (group pieces, artifact, version, fourth part, classifier) cannot be a file or folder name.
Text MavenPath(std::string_view name, int kind, std::string_view classifier = {});

// Appends the class-path libraries of the chain (no library with "natives"), then with kWithClientJar the
// base version's client jar, versions/<base>/<base>.jar with its "downloads.client.url", when it has one.
void ListClassPathLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                            int mode = 0, std::string_view arch = {});

// Appends the natives archives of the chain: libraries with a "natives.linux" classifier. Their URL is the
// library's "url" when it ends in ".jar", else that repository (or the official library server) followed by
// the archive's Maven path. The names of natives libraries left out because their name or classifier cannot
// be a path are appended to `refused`, when given: a caller that installs the natives must not call an install
// without them complete.
void ListNativeLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                         std::string_view arch = {}, std::vector<Text>* refused = nullptr);

// Natives, then the class path; returns the count of `list`.
int ListAllLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list, int mode = 0,
                     std::string_view arch = {});

// The entries of ListAllLibraries (without the client jar) whose files exist, or are missing; returns the
// count of `list`.
int ListExistingLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                          std::string_view arch = {});
int ListMissingLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                         std::string_view arch = {});

// What an extraction did. Entries refused for their names (leading out of the folder, "\", drive letters,
// NUL, cut-off names), for a link or file where one of their folders should be, or for being larger than
// the per-entry cap count as not written. An archive whose entries would unpack to more than the archive
// cap, or whose directory points two records at the same data, is not unpacked further: its remaining
// entries count as not written, with one report.
struct ExtractCounts {
    int archives = 0;    // archives opened
    int unopened = 0;    // archives missing or unreadable
    int written = 0;     // files written and folders made
    int notWritten = 0;  // entries refused or failed
    ExtractCounts& operator+=(const ExtractCounts& other);
};

// Unpacks the natives of the chain into <gameDir>/versions/<version>/<version>-natives, which is made when
// missing: every entry of each natives archive of ListNativeLibraries, and the native libraries (".so") of
// the class-path archives classified "natives-..." (the form of newer versions), straight into the folder,
// where the Java library path finds them. Nothing is deleted; files of earlier runs are replaced.
ExtractCounts ExtractNatives(std::string_view gameDir, std::string_view version, std::string_view arch = {});

// Unpacks every entry of the archive below `folder` (with `keepFolder` false: beside the archive), keeping
// the entries' folders. Each file is written to a temporary name and renamed over the old one (an old file
// that already holds the entry's bytes stays as it is).
ExtractCounts ExtractArchive(std::string_view archive, std::string_view folder, bool keepFolder);

}  // namespace tavlok
