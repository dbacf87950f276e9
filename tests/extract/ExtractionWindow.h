#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/TForm1.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/window/ScriptedPrompts.h"

namespace extracttest {

// The bar and the label as the user sees them at one moment.
struct Display {
    int bar = 0;
    std::string label;

    friend bool operator==(const Display&, const Display&) = default;
};

void PrintTo(const Display& display, std::ostream* out);

// The real window over a database, its prompts answered by the test and its
// bar watched: every change of the bar's position is recorded with the label
// of that moment, and every box with the display it was shown over.
class ExtractionWindow {
  public:
    explicit ExtractionWindow(const testsupport::TestDatabase& database);
    ExtractionWindow(const db::ConnectionSettings& settings, const std::string& databasePath);
    ExtractionWindow(const ExtractionWindow&) = delete;
    ExtractionWindow& operator=(const ExtractionWindow&) = delete;

    void setDatabasePath(const std::string& bytes);
    void setFolderText(const std::string& bytes);

    // Something the user does while the run stands at a bar position, before
    // the next row is taken.
    void atStep(int position, std::function<void()> action);

    // Calls btnExtractFromDbClick as the event loop would: a failure that
    // escapes it is shown in the error box.
    void extract();

    Display display() const;
    std::vector<std::string> messages() const;
    std::vector<std::string> errors() const;

    app::TForm1& form() { return *form_; }
    // The end of the program.
    void close() { form_.reset(); }

    windowtest::ScriptedPrompts prompts;
    std::vector<Display> steps;
    std::vector<Display> atBoxes;
    QProgressBar* bar = nullptr;
    QLabel* label = nullptr;

  private:
    std::unique_ptr<app::TForm1> form_;
    std::map<int, std::function<void()>> actions_;
};

}  // namespace extracttest
