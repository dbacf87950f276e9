#pragma once

#include <QString>

class QWidget;

namespace app {

class Prompts;

// The window's file-open dialog for the database. It remembers the last
// confirmed name and opens on it again, whatever the edit holds by then.
class FileOpenDialog {
  public:
    explicit FileOpenDialog(Prompts& prompts) : prompts_(prompts) {}

    // True when the user confirmed a file; a cancelled or failed dialog changes nothing.
    bool execute(QWidget* parent);
    // The full path of the last confirmed file; empty before the first.
    const QString& fileName() const noexcept { return fileName_; }

  private:
    Prompts& prompts_;
    QString fileName_;
};

}  // namespace app
