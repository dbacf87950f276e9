#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/TForm1.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/window/ScriptedPrompts.h"

namespace importtest {

// Sets HOME, where the import writes its error log, and restores it when it goes.
class ScopedHome {
  public:
    explicit ScopedHome(const std::filesystem::path& home);
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

  private:
    std::optional<std::string> previous_;
};

// The label when a run has ended, and the closing message of a run that got through its folder.
inline constexpr const char* kFinished = "Extracted Megabytes:";
inline constexpr const char* kSucceeded = "Импортирането приключи успешно";

// What the user sees of a run in the window.
struct WindowState {
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool importEnabled = false;
    std::string label;
    int bar = 0;

    friend bool operator==(const WindowState&, const WindowState&) = default;
};

void PrintTo(const WindowState& state, std::ostream* out);

// The real window with its prompts answered by the test.
class ImportWindow {
  public:
    explicit ImportWindow(const db::ConnectionSettings& settings);

    // Types the database path and the folder, then presses "Вмъкни в базата"
    // with HOME set to `home` for as long as the run takes.
    void pressImport(const std::string& databasePath, const std::string& folder,
                     const std::filesystem::path& home);

    WindowState state() const;
    app::TForm1& form() { return *form_; }

    windowtest::ScriptedPrompts prompts;
    QProgressBar* bar = nullptr;
    QLabel* label = nullptr;
    QPushButton* importButton = nullptr;

  private:
    std::unique_ptr<app::TForm1> form_;
};

std::filesystem::path errorLogIn(const std::filesystem::path& home);

using testsupport::asJpeg;
using testsupport::jpegContent;
using testsupport::readBytes;
using testsupport::sampleContent;
using testsupport::writeBytes;

// The names of the folder's entries in the order the directory gives them, "." and ".." left out.
std::vector<std::string> listingOrder(const std::filesystem::path& folder);

}  // namespace importtest
