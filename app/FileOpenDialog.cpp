#include "app/FileOpenDialog.h"

#include <exception>

#include "app/Prompts.h"

namespace app {

bool FileOpenDialog::execute(QWidget* parent) {
    std::optional<QString> chosen;
    try {
        chosen = prompts_.openDatabaseFile(parent, fileName_);
    } catch (const std::exception&) {
        // A dialog that cannot be shown counts as cancelled: nothing is reported.
        return false;
    }
    if (!chosen) return false;
    fileName_ = *chosen;
    return true;
}

}  // namespace app
