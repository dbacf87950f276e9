/*
 * Builds the terminal's run window, moving the paths and callbacks it is given into its members.
 */
#include "cli/CliWindow.h"

namespace cli {

CliWindow::CliWindow(std::string databasePath, std::string folderText, runs::EntrySink sink,
                     LeaveOut leaveOut)
    : databasePath_(std::move(databasePath)),
      folderText_(std::move(folderText)),
      sink_(std::move(sink)),
      leaveOut_(std::move(leaveOut)) {}

}  // namespace cli
