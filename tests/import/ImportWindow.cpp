/*
 * Drives the import's window for the tests: it finds the controls by object name, fills in the
 * paths, presses the button and reads back what the user would see. HOME is changed only during
 * the press, through ScopedHome.
 */
#include "tests/import/ImportWindow.h"

#include <dirent.h>

#include <QFile>
#include <cstdlib>
#include <stdexcept>

namespace importtest {

ScopedHome::ScopedHome(const std::filesystem::path& home) {
    // An unset HOME leaves previous_ empty, which the destructor tells apart from a HOME set to an
    // empty text.
    if (const char* value = std::getenv("HOME")) previous_ = value;
    ::setenv("HOME", home.c_str(), 1);
}

ScopedHome::~ScopedHome() {
    if (previous_) {
        ::setenv("HOME", previous_->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

void PrintTo(const WindowState& state, std::ostream* out) {
    *out << "{cursor " << static_cast<int>(state.cursor) << ", import "
         << (state.importEnabled ? "enabled" : "disabled") << ", label \"" << state.label << "\", bar "
         << state.bar << "}";
}

ImportWindow::ImportWindow(const db::ConnectionSettings& settings)
    : form_(std::make_unique<app::TForm1>(settings, prompts)) {
    // findChild gives null for an unknown name, so a renamed control is reported here and not by a
    // crash later.
    bar = form_->findChild<QProgressBar*>(QStringLiteral("pbInfo"));
    label = form_->findChild<QLabel*>(QStringLiteral("lblInfo"));
    importButton = form_->findChild<QPushButton*>(QStringLiteral("tbnInsertIntoDB"));
    if (bar == nullptr || label == nullptr || importButton == nullptr)
        throw std::logic_error("the window lacks a control of the import");
}

void ImportWindow::pressImport(const std::string& databasePath, const std::string& folder,
                               const std::filesystem::path& home) {
    form_->findChild<QLineEdit*>(QStringLiteral("edtPathtoDB"))
        ->setText(QFile::decodeName(databasePath.c_str()));
    form_->findChild<QLineEdit*>(QStringLiteral("edtPathtoBLOB"))->setText(QFile::decodeName(folder.c_str()));
    // Restores HOME when this function ends, even by an exception.
    const ScopedHome scopedHome(home);
    importButton->click();
}

WindowState ImportWindow::state() const {
    return {form_->cursor().shape(), importButton->isEnabled(), label->text().toStdString(), bar->value()};
}

std::filesystem::path errorLogIn(const std::filesystem::path& home) { return home / "error_log_file.txt"; }

std::vector<std::string> listingOrder(const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot list " + folder.string());
    std::vector<std::string> names;
    // readdir's order is kept unsorted, because the expected log and labels depend on it.
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace importtest
