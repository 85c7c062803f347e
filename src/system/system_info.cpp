/*
 * Answers the SystemInfo questions on Linux from files under the /proc root given at construction,
 * from the os-release files and from host facts such as kernel names, locale, clock and user name.
 * Nothing is cached: every call reads its file or asks the host anew, so figures taken by separate
 * calls, such as free and total memory, can come from different moments. Host text passes through
 * FromSystem and local times through OleDateFromUnix before they are returned. Questions without a
 * Linux counterpart return fixed empty answers.
 */
#include "system/system_info.h"

#include <charconv>

#include "data/gbk_search.h"
#include "data/text_codecs.h"
#include "platform/files.h"
#include "platform/host_facts.h"
#include "platform/machine.h"

namespace tavlok {
namespace {

// What a question without an answer gives.
constexpr std::string_view kNoText = "0";
// Day 0 of the OLE scale; GetLastBootUpTime gives it when the uptime cannot be read, and
// GetInstallDate always gives it.
constexpr double kNoDate = 0.0;

// OLE automation dates count days from 1899-12-30; the Unix epoch is day 25569.
constexpr double kUnixEpochDay = 25569.0;

// The operating-system type of the CIM schema for Linux; Windows NT is 18.
constexpr int64_t kOsTypeLinux = 36;
// Only IsWindowsNt compares against it, and since GetOSType always returns kOsTypeLinux that test
// is false here.
constexpr int64_t kOsTypeWindowsNt = 18;

// Converts first and trims after, so blanks at either end of the GBK result are removed;
// GetUserName and GetMUILanguages convert with Utf8ToGbk directly and so skip the trim.
Text FromSystem(std::string_view utf8) { return Text(gbk::TrimBlanks(Utf8ToGbk(utf8))); }

double OleDateFromUnix(int64_t seconds) {
    // Shifts the Unix time to local time with the current UTC offset, then counts days from the
    // OLE day 0: with an offset of +480 minutes, second 0 gives 28800 / 86400 + 25569 =
    // 25569.333..., a third of a day into the epoch day.
    return static_cast<double>(seconds + host::UtcOffsetMinutes() * 60) / 86400.0 + kUnixEpochDay;
}

int64_t ParseLeadingInteger(std::string_view text) {
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string_view::npos) return 0;
    int64_t value = 0;
    // Leading spaces and tabs were skipped above; from_chars reads an optional minus sign and
    // digits and stops at the first other character, so " 16384 kB" gives 16384 and "1234.56"
    // gives 1234. Text without digits, or a value beyond int64, gives 0.
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    return ec == std::errc() ? value : 0;
}

// The value of KEY="value" or KEY=value in an os-release file.
std::string OsReleaseValue(std::string_view file, std::string_view key) {
    size_t at = 0;
    while (at < file.size()) {
        size_t end = file.find('\n', at);
        std::string_view line = file.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? file.size() : end + 1;
        // A line matches only when the key sits at its start and is followed directly by '=', so
        // PRETTY_NAME never takes a longer key that begins with it; the size test makes sure the
        // character after the key exists. The first matching line wins.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=') {
            std::string_view value = line.substr(key.size() + 1);
            // One pair of matching outer quotes, single or double, is removed; a lone or
            // mismatched quote stays, so "abc' comes back unchanged. Nothing inside the quotes is
            // unescaped.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    // Empty both when the key is missing and when its value is empty; GetCaption treats either as
    // absent.
    return {};
}

}  // namespace

SystemInfo::SystemInfo(std::string procRoot) : procRoot_(std::move(procRoot)) {}

int64_t SystemInfo::MemInfo(std::string_view key) const {
    // Read anew on every call, so the fallback in GetFreePhysicalMemory sums three separate reads
    // of the file.
    auto file = fs::ReadWholeFile(procRoot_ + "/meminfo");
    if (!file) return 0;
    std::string_view text = *file;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        // The comparison starts at the line's start and needs ':' right after the key, so "Cached"
        // does not take the "SwapCached" line. The figure is read up to its " kB" unit, and a
        // negative value becomes 0.
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':')
            return std::max<int64_t>(0, ParseLeadingInteger(line.substr(key.size() + 1)));
    }
    return 0;
}

int64_t SystemInfo::GetFreePhysicalMemory() const {
    // What the kernel expects to be available without swapping; the page cache counts as free, as the
    // standby list does on Windows. Old kernels without the figure: free plus buffers plus cache.
    int64_t available = MemInfo("MemAvailable");
    // A MemAvailable of 0 is treated like a missing one and also falls back to the sum.
    if (available > 0) return available;
    return MemInfo("MemFree") + MemInfo("Buffers") + MemInfo("Cached");
}

int64_t SystemInfo::GetTotalVisibleMemorySize() const { return MemInfo("MemTotal"); }
int64_t SystemInfo::GetFreeVirtualMemory() const { return GetFreePhysicalMemory() + MemInfo("SwapFree"); }
int64_t SystemInfo::GetTotalVirtualMemorySize() const { return MemInfo("MemTotal") + MemInfo("SwapTotal"); }
int64_t SystemInfo::GetTotalSwapSpaceSize() const { return MemInfo("SwapTotal"); }
int64_t SystemInfo::GetSizeStoredInPagingFiles() const { return MemInfo("SwapTotal"); }
int64_t SystemInfo::GetFreeSpaceInPagingFiles() const { return MemInfo("SwapFree"); }

Text SystemInfo::GetCaption() const {
    // The files are tried in this order; one that exists but has no non-empty PRETTY_NAME does not
    // stop the search.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (auto file = fs::ReadWholeFile(path)) {
            std::string name = OsReleaseValue(*file, "PRETTY_NAME");
            if (!name.empty()) return FromSystem(name);
        }
    }
    return Text(kNoText);
}
Text SystemInfo::GetCaptionDuplicate() const { return GetCaption(); }

Text SystemInfo::GetCSName() const {
    // The kernel names are fetched again on each call; when they cannot be had, the answer is "0".
    auto names = host::ReadKernelNames();
    return names ? FromSystem(names->nodename) : Text(kNoText);
}

Text SystemInfo::GetVersion() const {
    auto names = host::ReadKernelNames();
    return names ? FromSystem(names->release) : Text(kNoText);
}

Text SystemInfo::GetOSArchitecture() const {
    std::string machine = MachineName();
    // An empty machine name gives "0" rather than a guess of 32-bit.
    if (machine.empty()) return Text(kNoText);
    return Is64BitMachine(machine) ? "64-bit" : "32-bit";
}

int64_t SystemInfo::GetCurrentTimeZone() const { return host::UtcOffsetMinutes(); }
Text SystemInfo::GetTimeZoneName() const { return FromSystem(host::TimeZoneName()); }
Text SystemInfo::GetCodeSet() const { return FromSystem(host::LocaleCodeSet()); }
Text SystemInfo::GetLocale() const { return FromSystem(host::LocaleName()); }

double SystemInfo::GetLocalDateTime() const { return OleDateFromUnix(host::UnixTimeNow()); }

double SystemInfo::GetLastBootUpTime() const {
    auto file = fs::ReadWholeFile(procRoot_ + "/uptime");
    if (!file) return kNoDate;
    // The uptime file begins with seconds and a fraction; only the whole seconds are read, so the
    // boot time can come out up to about a second late. A zero or unparsable uptime gives the
    // empty date.
    int64_t uptime = ParseLeadingInteger(*file);
    if (uptime <= 0) return kNoDate;
    return OleDateFromUnix(host::UnixTimeNow() - uptime);
}

int64_t SystemInfo::GetNumberOfProcesses() const {
    fs::FolderListing listing = fs::ListFolder(procRoot_);
    int64_t count = 0;
    // Each process has a folder named by its number directly under the root; entries such as
    // meminfo or sys fail the all-digits or folder test. The empty-name test matters because an
    // empty name has no non-digit and would otherwise count.
    for (const fs::FolderEntry& entry : listing.entries)
        if (entry.kind == fs::EntryKind::Folder && !entry.name.empty() &&
            entry.name.find_first_not_of("0123456789") == std::string::npos)
            ++count;
    return count;
}

int64_t SystemInfo::GetMaxNumberOfProcesses() const {
    auto file = fs::ReadWholeFile(procRoot_ + "/sys/kernel/pid_max");
    // A missing or unparsable pid_max gives 0.
    return file ? ParseLeadingInteger(*file) : 0;
}

int32_t SystemInfo::GetMUILanguages(std::vector<Text>& languages) const {
    // "zh_CN.UTF-8" names the language zh-CN; the C and POSIX locales name none.
    std::string locale = host::LocaleName();
    // Cut at the first '.' or '@', so "en_US@euro" gives "en_US"; a locale with neither is taken
    // whole.
    std::string language = locale.substr(0, locale.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") return -1;
    for (char& c : language)
        if (c == '_') c = '-';
    languages.push_back(Utf8ToGbk(language));
    // Exactly one language is ever appended; the -1 path above appends nothing.
    return 1;
}

int64_t SystemInfo::GetOSType() const { return kOsTypeLinux; }
bool SystemInfo::IsWindowsNt() const { return GetOSType() == kOsTypeWindowsNt; }
// The product type: a desktop system is a workstation (1), never a domain controller (2) or a server (3).
bool SystemInfo::IsSystemKindOne() const { return true; }
// Together with IsSystemKindOne and IsServer, exactly the workstation kind is reported true.
bool SystemInfo::IsSystemKindTwo() const { return false; }
bool SystemInfo::IsServer() const { return false; }

Text SystemInfo::GetUserName() const {
    std::string name = host::CurrentUserName();
    if (name.empty() || name.size() > 255) return {};  // as a 256-character buffer would give it
    return Utf8ToGbk(name);
}

// No counterpart on this system: the empty answers.
int64_t SystemInfo::GetBuildNumber() const { return 0; }
Text SystemInfo::GetBootDevice() const { return Text(kNoText); }
Text SystemInfo::GetBuildType() const { return Text(kNoText); }
Text SystemInfo::GetCountryCode() const { return Text(kNoText); }
Text SystemInfo::GetCSDVersion() const { return Text(kNoText); }
bool SystemInfo::GetDataExecutionPreventionAvailable() const { return false; }
bool SystemInfo::GetDataExecutionPrevention32BitApplications() const { return false; }
bool SystemInfo::GetDataExecutionPreventionDrivers() const { return false; }
int64_t SystemInfo::GetDataExecutionPreventionSupportPolicy() const { return 0; }
bool SystemInfo::GetDebug() const { return false; }
Text SystemInfo::GetDescription() const { return Text(kNoText); }
bool SystemInfo::GetDistributed() const { return false; }
int64_t SystemInfo::GetEncryptionLevel() const { return 0; }
int64_t SystemInfo::GetForegroundApplicationBoost() const { return 0; }
double SystemInfo::GetInstallDate() const { return kNoDate; }
Text SystemInfo::GetManufacturer() const { return Text(kNoText); }
int64_t SystemInfo::GetMaxProcessMemorySize() const { return 0; }
int64_t SystemInfo::GetNumberOfLicensedUsers() const { return 0; }
int64_t SystemInfo::GetNumberOfUsers() const { return 0; }
int64_t SystemInfo::GetOperatingSystemSKU() const { return 0; }
Text SystemInfo::GetOrganization() const { return Text(kNoText); }
// A numeric language code stays 0 even though GetLocale and GetMUILanguages do report the locale.
int64_t SystemInfo::GetOSLanguage() const { return 0; }
int64_t SystemInfo::GetOSProductSuite() const { return 0; }
Text SystemInfo::GetOtherTypeDescription() const { return Text(kNoText); }
bool SystemInfo::GetPAEEnabled() const { return false; }
Text SystemInfo::GetPlusProductID() const { return Text(kNoText); }
int64_t SystemInfo::GetPlusVersionNumber() const { return 0; }
bool SystemInfo::GetPortableOperatingSystem() const { return false; }
bool SystemInfo::GetPrimary() const { return false; }
Text SystemInfo::GetRegisteredUser() const { return Text(kNoText); }
Text SystemInfo::GetSerialNumber() const { return Text(kNoText); }
int64_t SystemInfo::GetServicePackMajorVersion() const { return 0; }
int64_t SystemInfo::GetServicePackMinorVersion() const { return 0; }
Text SystemInfo::GetStatus() const { return Text(kNoText); }
int64_t SystemInfo::GetSuiteMask() const { return 0; }
Text SystemInfo::GetSystemDevice() const { return Text(kNoText); }
Text SystemInfo::GetSystemDirectory() const { return Text(kNoText); }
Text SystemInfo::GetSystemDrive() const { return Text(kNoText); }
Text SystemInfo::GetWindowsDirectory() const { return Text(kNoText); }
// The formatting questions give "0" too, although GetCodeSet and GetLocale answer from the host.
Text SystemInfo::GetCurrencySymbol() const { return Text(kNoText); }
Text SystemInfo::GetLongDateFormat() const { return Text(kNoText); }
Text SystemInfo::GetTimeFormat() const { return Text(kNoText); }

}  // namespace tavlok
