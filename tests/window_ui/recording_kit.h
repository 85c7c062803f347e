/*
 * Wraps a kit::ControlKit and forwards every call to it unchanged, while SetInt and AddInt also
 * append an IntWrite to a list guarded by a mutex. Worker threads and the UI thread may write at
 * the same time, so each append and each read of the list takes the same lock. A test clears the
 * list with ClearRecord before the step it watches, then asks Positions to replay the writes for
 * one control and property into the values it passed through.
 */
#pragma once

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/kit.h"

namespace tavlok::window_test {

// The real kit, with every integer write recorded in the order the callers made it: a test reads how a bar
// moved step by step, which the kit itself only shows as its last value.
class RecordingKit final : public kit::ControlKit {
public:
    // One recorded SetInt or AddInt call; the defaulted equality lets tests compare whole records
    // with EXPECT_EQ.
    struct IntWrite {
        kit::Ctl ctl;
        kit::Prop prop;
        bool added;  // AddInt rather than SetInt
        int value;
        friend bool operator==(const IntWrite&, const IntWrite&) = default;
    };

    // Holds only a reference: the wrapped kit must outlive this wrapper, and calls made straight
    // on the wrapped kit are not recorded.
    explicit RecordingKit(kit::ControlKit& real) : real_(real) {}

    // Returns a copy taken under the lock, so a caller can walk it while other threads keep
    // recording.
    std::vector<IntWrite> intWrites() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    // Drops every write recorded so far; later Positions calls then replay only what comes after
    // this point.
    void ClearRecord() {
        std::lock_guard lock(mutex_);
        writes_.clear();
    }
    // The values `ctl`'s `prop` went through, from `start`, one per write.
    std::vector<int> Positions(kit::Ctl ctl, kit::Prop prop, int start = 0) const {
        std::vector<int> values;
        int value = start;
        for (const IntWrite& write : intWrites()) {
            if (write.ctl != ctl || write.prop != prop) continue;
            // A SetInt replaces the running value and an AddInt adds to it: with start 0, SetInt 0
            // then AddInt 1 twice gives 0, 1, 2. Writes to other controls or properties are
            // skipped and add no entry.
            value = write.added ? value + write.value : write.value;
            values.push_back(value);
        }
        return values;
    }

    bool Load(kit::Form form, kit::EventHandler handler) override { return real_.Load(form, std::move(handler)); }
    bool IsLoaded(kit::Form form) override { return real_.IsLoaded(form); }
    void Close(kit::Form form) override { real_.Close(form); }
    void Minimize(kit::Form form) override { real_.Minimize(form); }
    void BringToFront(kit::Form form) override { real_.BringToFront(form); }
    int GetInt(kit::Ctl ctl, kit::Prop prop) override { return real_.GetInt(ctl, prop); }
    // Records before forwarding, so the write is listed even when the wrapped kit returns false.
    bool SetInt(kit::Ctl ctl, kit::Prop prop, int value) override {
        Record({ctl, prop, false, value});
        return real_.SetInt(ctl, prop, value);
    }
    bool AddInt(kit::Ctl ctl, kit::Prop prop, int delta) override {
        Record({ctl, prop, true, delta});
        return real_.AddInt(ctl, prop, delta);
    }
    std::optional<Text> GetText(kit::Ctl ctl) override { return real_.GetText(ctl); }
    bool SetText(kit::Ctl ctl, const Text& text) override { return real_.SetText(ctl, text); }
    bool AppendText(kit::Ctl ctl, const Text& text) override { return real_.AppendText(ctl, text); }
    bool SetPicture(kit::Ctl ctl, const Bytes& bytes) override { return real_.SetPicture(ctl, bytes); }
    bool CopyPicture(kit::Ctl from, kit::Ctl to) override { return real_.CopyPicture(from, to); }
    bool HasPicture(kit::Ctl ctl) override { return real_.HasPicture(ctl); }
    bool SetIcon(kit::Ctl ctl, kit::IconId icon) override { return real_.SetIcon(ctl, icon); }
    kit::IconId GetIcon(kit::Ctl ctl) override { return real_.GetIcon(ctl); }
    bool CopySkin(kit::Ctl from, kit::Ctl to) override { return real_.CopySkin(from, to); }
    std::optional<kit::Skin> GetSkin(kit::Ctl ctl) override { return real_.GetSkin(ctl); }
    bool ClearItems(kit::Ctl ctl) override { return real_.ClearItems(ctl); }
    bool AddItem(kit::Ctl ctl, const Text& item) override { return real_.AddItem(ctl, item); }
    int ItemCount(kit::Ctl ctl) override { return real_.ItemCount(ctl); }
    std::optional<Text> ItemText(kit::Ctl ctl, int index) override { return real_.ItemText(ctl, index); }
    bool DefineCells(kit::Ctl ctl, std::vector<kit::Cell> cells) override {
        return real_.DefineCells(ctl, std::move(cells));
    }
    bool ClearRows(kit::Ctl ctl) override { return real_.ClearRows(ctl); }
    int AddRow(kit::Ctl ctl) override { return real_.AddRow(ctl); }
    int RowCount(kit::Ctl ctl) override { return real_.RowCount(ctl); }
    bool SetCellText(kit::Ctl ctl, int row, int cell, const Text& text) override {
        return real_.SetCellText(ctl, row, cell, text);
    }
    bool SetCellIcon(kit::Ctl ctl, int row, int cell, kit::IconId icon) override {
        return real_.SetCellIcon(ctl, row, cell, icon);
    }
    std::optional<Text> CellText(kit::Ctl ctl, int row, int cell) override { return real_.CellText(ctl, row, cell); }
    int DoubleClickIntervalMs() override { return real_.DoubleClickIntervalMs(); }
    bool RunOnUiThread(kit::Form form, std::function<void()> call) override {
        return real_.RunOnUiThread(form, std::move(call));
    }
    void StopWaitingReads() override { real_.StopWaitingReads(); }

private:
    void Record(IntWrite write) {
        std::lock_guard lock(mutex_);
        writes_.push_back(write);
    }

    // The wrapped kit, the lock and the write list; mutex_ is mutable so the const reader can take
    // it.
    kit::ControlKit& real_;
    mutable std::mutex mutex_;
    std::vector<IntWrite> writes_;
};

}  // namespace tavlok::window_test
