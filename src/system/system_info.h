#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"

// Facts about the operating system and the user. The launch core needs the two memory figures; the other
// questions are answered where this system has a counterpart, and otherwise give the empty answer: 0, false,
// the text "0", the date 0 (1899-12-30) or -1 languages.
//
// Texts are GBK with blanks trimmed at both ends. Dates are OLE automation dates in local time: days since
// 1899-12-30 00:00 as a double.
namespace tavlok {

class SystemInfo {
public:
    // `procRoot` is where the kernel's /proc is read from (tests point it at a folder of their own).
    explicit SystemInfo(std::string procRoot = "/proc");

    int64_t GetBuildNumber() const;
    Text GetBootDevice() const;
    Text GetBuildType() const;
    Text GetCaption() const;
    Text GetCodeSet() const;
    Text GetCountryCode() const;
    Text GetCSDVersion() const;
    Text GetCSName() const;
    int64_t GetCurrentTimeZone() const;
    bool GetDataExecutionPreventionAvailable() const;
    bool GetDataExecutionPrevention32BitApplications() const;
    bool GetDataExecutionPreventionDrivers() const;
    int64_t GetDataExecutionPreventionSupportPolicy() const;
    bool GetDebug() const;
    Text GetDescription() const;
    bool GetDistributed() const;
    int64_t GetEncryptionLevel() const;
    int64_t GetForegroundApplicationBoost() const;
    int64_t GetFreePhysicalMemory() const;  // kilobytes
    int64_t GetFreeSpaceInPagingFiles() const;
    Text GetCaptionDuplicate() const;
    int64_t GetFreeVirtualMemory() const;
    double GetInstallDate() const;
    double GetLastBootUpTime() const;
    double GetLocalDateTime() const;
    Text GetLocale() const;
    Text GetManufacturer() const;
    int64_t GetMaxNumberOfProcesses() const;
    int64_t GetMaxProcessMemorySize() const;
    // Appends the user's languages; their count, or -1 when none is known (nothing appended).
    int32_t GetMUILanguages(std::vector<Text>& languages) const;
    int64_t GetNumberOfLicensedUsers() const;
    int64_t GetNumberOfProcesses() const;
    int64_t GetNumberOfUsers() const;
    int64_t GetOperatingSystemSKU() const;
    Text GetOrganization() const;
    Text GetOSArchitecture() const;
    int64_t GetOSLanguage() const;
    int64_t GetOSProductSuite() const;
    int64_t GetOSType() const;
    bool IsWindowsNt() const;
    Text GetOtherTypeDescription() const;
    bool GetPAEEnabled() const;
    Text GetPlusProductID() const;
    int64_t GetPlusVersionNumber() const;
    bool GetPortableOperatingSystem() const;
    bool GetPrimary() const;
    bool IsServer() const;
    Text GetRegisteredUser() const;
    Text GetSerialNumber() const;
    int64_t GetServicePackMajorVersion() const;
    int64_t GetServicePackMinorVersion() const;
    int64_t GetSizeStoredInPagingFiles() const;
    Text GetStatus() const;
    int64_t GetSuiteMask() const;
    Text GetSystemDevice() const;
    Text GetSystemDirectory() const;
    Text GetSystemDrive() const;
    int64_t GetTotalSwapSpaceSize() const;
    int64_t GetTotalVirtualMemorySize() const;
    int64_t GetTotalVisibleMemorySize() const;  // kilobytes
    Text GetVersion() const;
    Text GetWindowsDirectory() const;
    bool IsSystemKindTwo() const;  // a domain controller
    bool IsSystemKindOne() const;  // a workstation
    Text GetUserName() const;
    Text GetTimeZoneName() const;
    Text GetCurrencySymbol() const;
    Text GetLongDateFormat() const;
    Text GetTimeFormat() const;

private:
    // A figure of /proc/meminfo in kilobytes; 0 when the file or the key is missing or garbled.
    int64_t MemInfo(std::string_view key) const;

    std::string procRoot_;
};

}  // namespace tavlok
