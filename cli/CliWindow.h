#pragma once

#include <functional>
#include <optional>
#include <string>

#include "runs/RunWindow.h"

namespace cli {

// The run interface for a terminal: a fixed database and folder, no window to
// update; every entry's outcome goes to the caller.
class CliWindow final : public runs::RunWindow {
  public:
    using LeaveOut =
        std::function<std::optional<std::string>(const std::string&, std::uint64_t, const std::string&)>;

    CliWindow(std::string databasePath, std::string folderText, runs::EntrySink sink, LeaveOut leaveOut = {});

    std::string databasePath() override { return databasePath_; }
    std::string folderText() override { return folderText_; }
    void setImportEnabled(bool) override {}
    void setHourglass(bool) override {}
    // The run's closing box: the terminal shows the summary instead.
    void showMessage(const std::string&) override {}
    void processEvents() override {}
    void resetTotal() override {}
    // The terminal's progress counts the folder's files, never the table's rows.
    bool wantsRowCount() override { return false; }
    bool keepsAttachment() override { return keepsAttachment_; }
    void keepAttachment() { keepsAttachment_ = true; }
    void setRange(std::int32_t max) override {
        if (onRange_) onRange_(max);
    }
    // The extraction's range is its number of rows.
    void onRange(std::function<void(std::int32_t)> callback) { onRange_ = std::move(callback); }
    void countAndShow(std::optional<std::int32_t>, runs::Operation) override {}
    void step() override {}
    void finish(runs::Operation) override {}

    void fileDone(const runs::EntryRecord& entry) override { sink_(entry); }
    std::optional<std::string> reasonToLeaveOut(const std::string& name, std::uint64_t size,
                                                const std::string& path) override {
        return leaveOut_ ? leaveOut_(name, size, path) : std::nullopt;
    }

  private:
    std::string databasePath_;
    std::string folderText_;
    runs::EntrySink sink_;
    LeaveOut leaveOut_;
    std::function<void(std::int32_t)> onRange_;
    bool keepsAttachment_ = false;
};

}  // namespace cli
