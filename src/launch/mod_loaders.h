#pragma once

#include <cstdint>

#include "platform/text.h"

// Mod-loader versions (Forge installers, Fabric instance packs) and the description a mod carries. The
// operations are methods of LaunchCore (launch/launch_core.h).
namespace tavlok {

// What a mod's mcmod.info says of it; each field is "" when the file does not give it.
struct ModInfo {
    Text modid;
    Text name;
    Text version;
    Text mcversion;  // the game version the mod is made for
    Text url;
    Text description;
};

// The most of mcmod.info that is read: real ones are a few kilobytes, one listing a whole pack's mods a few
// hundred at most.
inline constexpr std::int32_t kModInfoSizeLimit = 4 * 1024 * 1024;

}  // namespace tavlok
