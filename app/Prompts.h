#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace app {

// Every modal prompt of the program passes through here. The application and
// the window are each given one, so that tests answer the prompts themselves.
class Prompts {
  public:
    virtual ~Prompts() = default;

    // Modal, no icon, a single "OK"; Enter and Escape close it.
    virtual void messageBox(const QString& caption, const QString& text) = 0;
    // Modal, error icon, a single "OK".
    virtual void errorBox(const QString& caption, const QString& text) = 0;
    // The file-open dialog for a database file, starting on fileName (empty
    // before any choice). The full path confirmed by the user; nothing when the
    // dialog was cancelled or could not be shown.
    virtual std::optional<QString> openDatabaseFile(QWidget* parent, const QString& fileName) = 0;
};

}  // namespace app
