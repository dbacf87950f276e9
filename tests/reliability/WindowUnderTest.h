#pragma once

#include <QLineEdit>
#include <string>
#include <vector>

#include "app/ErrorBox.h"
#include "app/TForm1.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/window/ScriptedPrompts.h"

namespace reliability {

// The window in this process, its boxes answered and recorded. The handlers
// run as the event loop runs them: a failure that escapes goes to the error box.
class WindowUnderTest {
  public:
    explicit WindowUnderTest(const db::ConnectionSettings& settings = embeddedSettings())
        : form(settings, prompts) {}

    void setPaths(const std::string& database, const std::string& folder) {
        form.findChild<QLineEdit*>(QStringLiteral("edtPathtoDB"))->setText(QString::fromStdString(database));
        form.findChild<QLineEdit*>(QStringLiteral("edtPathtoBLOB"))->setText(QString::fromStdString(folder));
    }
    void import() {
        app::runHandler(prompts, [this] { form.tbnInsertIntoDBClick(); });
    }
    void extract() {
        app::runHandler(prompts, [this] { form.btnExtractFromDbClick(); });
    }

    // The texts of the boxes shown so far, "message: ..." or "error: ...", and forgets them.
    std::vector<std::string> takeBoxes() {
        std::vector<std::string> texts;
        for (const auto& box : prompts.boxes) {
            texts.push_back(
                std::string(box.kind == windowtest::ScriptedPrompts::Kind::Error ? "error: " : "message: ") +
                box.text.toStdString());
        }
        prompts.boxes.clear();
        return texts;
    }

    windowtest::ScriptedPrompts prompts;
    app::TForm1 form;
};

}  // namespace reliability
