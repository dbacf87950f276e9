#pragma once

#include <memory>

#include "app/Prompts.h"

class QFileDialog;

namespace app {

// The prompts as the user sees them: Qt message boxes and file dialog.
// A platform without a screen (offscreen, minimal) has no user to answer a
// modal prompt, so there the boxes go to stderr and return at once, and the
// file dialog counts as one that cannot be shown.
class QtPrompts final : public Prompts {
  public:
    void messageBox(const QString& caption, const QString& text) override;
    void errorBox(const QString& caption, const QString& text) override;
    std::optional<QString> openDatabaseFile(QWidget* parent, const QString& fileName) override;

    // The database file dialog, set up but not shown.
    static std::unique_ptr<QFileDialog> databaseFileDialog(QWidget* parent, const QString& fileName);
};

}  // namespace app
