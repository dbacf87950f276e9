#pragma once

#include <functional>
#include <optional>
#include <string>

#include "runs/RunWindow.h"

namespace cli {

// The run interface for a terminal: a fixed database and folder, no window to
// update; every entry's outcome goes to the caller. Unlike the window, the import
// refuses what is no whole JPEG and, unless told otherwise, a file of no patient.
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
    void processEvents() override {
        if (stopBefore_ == runs::Operation::Extraction && stopCheck_) stopCheck_();
    }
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
    // The run may stop, by an exception the check throws, where it has begun nothing of an entry yet:
    // an import when it asks whether to leave out its next file, an extraction when it lets events run
    // before its next row. Elsewhere such an exception would be taken for an entry's failure.
    void stopBetweenEntries(runs::Operation operation, std::function<void()> check) {
        stopBefore_ = operation;
        stopCheck_ = std::move(check);
    }
    void countAndShow(std::optional<std::int32_t>, runs::Operation) override {}
    void step() override {}
    void finish(runs::Operation) override {}

    void fileDone(const runs::EntryRecord& entry) override { sink_(entry); }
    std::optional<std::string> reasonToLeaveOut(const std::string& name, std::uint64_t size,
                                                const std::string& path) override {
        if (stopBefore_ == runs::Operation::Import && stopCheck_) stopCheck_();
        return leaveOut_ ? leaveOut_(name, size, path) : std::nullopt;
    }
    runs::ImportRules importRules() override { return rules_; }
    void setImportRules(runs::ImportRules rules) { rules_ = rules; }

  private:
    std::string databasePath_;
    std::string folderText_;
    runs::EntrySink sink_;
    LeaveOut leaveOut_;
    std::function<void(std::int32_t)> onRange_;
    std::optional<runs::Operation> stopBefore_;
    std::function<void()> stopCheck_;
    // A run that no one watches stores only whole scans, each in a patient's record.
    runs::ImportRules rules_{.wholeJpegsOnly = true, .patientRequired = true};
    bool keepsAttachment_ = false;
};

}  // namespace cli
