#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "data/json_document.h"
#include "platform/text.h"

// What the Forge and Fabric imports share: the folder they unpack into, the walk that takes the files they
// need out of an installer or pack, and the reading and writing of the JSON files involved.
namespace tavlok {

// The JSON files of an installer or pack are a few hundred kilobytes at most; anything near this is no
// such file, and is not unpacked and parsed into memory.
inline constexpr std::uint64_t kLoaderJsonSizeLimit = 16ull * 1024 * 1024;

// The folder one import unpacks into: a new folder of its own inside the work folder. The work folder is
// the caller's (or "$KX" beside the program when none is given) and is only ever a place to put it: when the
// import ends, its own folder goes with everything in it, and the work folder itself only when it is left
// empty and is either the default or was made by this import. Concurrent imports never share a folder.
class ScratchFolder {
public:
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    // Settles the work folder (`workFolder` when given and not empty, else "$KX"; a name without a leading
    // "/" lies in the program's folder), makes it with its missing levels and the own folder in it. The
    // settled work folder is written back into `workFolder` when given: absolute, with a closing "/" once it
    // stands. False when either folder cannot be made.
    [[nodiscard]] bool Make(Text* workFolder, std::string_view prefix);

    // The own folder, without a closing "/"; "" before Make succeeded.
    const Text& path() const { return path_; }

private:
    Text workFolder_;
    bool removeWorkFolder_ = false;
    Text path_;
};

// An entry the walk looks for: `name` is compared with whole entry names (so only at the archive's root),
// letter case ignored; a match is unpacked into the folder as `file`.
struct WantedEntry {
    std::string_view name;
    std::string_view file;
    bool found = false;
};

enum class UnpackStatus {
    Done,
    NotOpened,      // the archive cannot be opened
    NoFolder,       // the work folder or the own folder in it cannot be made
    ExtractFailed,  // a wanted entry could not be unpacked (UnpackOutcome::failedEntry tells which)
};

struct UnpackOutcome {
    UnpackStatus status = UnpackStatus::Done;
    int failedEntry = -1;  // the index in `wanted`
};

// Opens the archive, makes `work` in `workFolder` (see ScratchFolder::Make) and visits every entry in order,
// unpacking the wanted ones into it through the reader's link-refusing extraction, each capped at
// kLoaderJsonSizeLimit. A name that occurs twice is unpacked twice, the later entry replacing the earlier. The
// first failed extraction ends the walk.
UnpackOutcome UnpackWantedEntries(std::string_view archivePath, Text* workFolder, std::string_view prefix,
                                  ScratchFolder& work, std::span<WantedEntry> wanted);

// The message of a Forge installer that could not be unpacked; "" for Done.
Text ForgeUnpackMessage(UnpackStatus status);

// Reads a UTF-8 JSON file into `json` (escapes resolved, so the text survives being written back). True only
// for a JSON object; a missing file gives an empty object and true when `missingIsEmpty`.
[[nodiscard]] bool ReadJsonObjectFile(std::string_view path, JsonDocument& json, bool missingIsEmpty = false);

// The string at `path` as GBK; "" when it is no string or holds a character GBK has no form for (a name that
// could only be written altered would not match the file's own).
Text StrictGbkText(const JsonDocument& json, std::string_view path);

// Writes the value at `path` of `json` (the whole document for "") as <gameDir>/versions/<id>/<id>.json,
// pretty, in UTF-8, replacing what is there; the folder is made when missing. False for an id that cannot be
// a folder name (reported) and for a file that cannot be written, which leaves no folder that was not there.
[[nodiscard]] bool WriteVersionJson(std::string_view gameDir, std::string_view id, const JsonDocument& json,
                                    std::u16string_view path = {});

// The message of a version file that could not be written.
inline constexpr std::string_view kVersionWriteFailed = "版本文件写入失败";

}  // namespace tavlok
