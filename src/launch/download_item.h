#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/text.h"

namespace tavlok {

// One file to download.
struct DownloadItem {
    Text path;  // the local file
    Text url;   // where it is fetched from, rewritten for the selected source
    Text hash;  // an asset object's hash; for a library or natives archive its Maven name, for the client jar
                // the version id
    Text sha1;  // what the file's SHA-1 must be, from the version data or the asset index; "" when unknown
    std::int64_t size = -1;  // the file's size in bytes, from the same data; -1 when unknown
};

// The missing files of the last launch attempt. The launch button replaces the list while the progress
// window's worker may be reading it, so the list is only handed out as a copy.
class DownloadList {
public:
    void Replace(std::vector<DownloadItem> items) {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
    }
    std::vector<DownloadItem> Snapshot() const {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }
    void Clear() { Replace({}); }

private:
    mutable std::mutex mutex_;
    std::vector<DownloadItem> items_;
};

extern DownloadList g_downloadList;

}  // namespace tavlok
