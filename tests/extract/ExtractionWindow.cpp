/*
 * Drives a real form through its handler and turns what the user would see into values a test can
 * compare. The constructor finds the widgets by object name and hooks the bar's signal and the
 * prompts' callback, so steps and atBoxes fill up while extract() is still running. Box texts are
 * held in prompts and stay readable after close(), whereas display() and the path setters need the
 * form alive.
 */
#include "tests/extract/ExtractionWindow.h"

#include <QFile>
#include <stdexcept>

#include "app/ErrorBox.h"

namespace extracttest {

namespace {

std::vector<std::string> textsOf(const std::vector<windowtest::ScriptedPrompts::Box>& boxes,
                                 windowtest::ScriptedPrompts::Kind kind) {
    std::vector<std::string> texts;
    for (const auto& box : boxes)
        if (box.kind == kind) texts.push_back(box.text.toStdString());
    return texts;
}

}  // namespace

void PrintTo(const Display& display, std::ostream* out) {
    *out << "{bar " << display.bar << ", label \"" << display.label << "\"}";
}

ExtractionWindow::ExtractionWindow(const testsupport::TestDatabase& database)
    : ExtractionWindow(database.settings(), database.connectionName()) {}

// prompts is declared before form_, so it exists when the form receives it and is destroyed after
// the form.
ExtractionWindow::ExtractionWindow(const db::ConnectionSettings& settings, const std::string& databasePath)
    : form_(std::make_unique<app::TForm1>(settings, prompts)) {
    bar = form_->findChild<QProgressBar*>(QStringLiteral("pbInfo"));
    label = form_->findChild<QLabel*>(QStringLiteral("lblInfo"));
    if (bar == nullptr || label == nullptr) throw std::logic_error("the window lacks its progress display");
    setDatabasePath(databasePath);

    QObject::connect(bar, &QProgressBar::valueChanged, [this](int position) {
        // Recorded before the action runs, so the step shows the display as the run left it,
        // untouched by the action.
        steps.push_back(display());
        if (auto action = actions_.find(position); action != actions_.end()) action->second();
    });
    prompts.onBox = [this] { atBoxes.push_back(display()); };
}

void ExtractionWindow::setDatabasePath(const std::string& bytes) {
    form_->findChild<QLineEdit*>(QStringLiteral("edtPathtoDB"))->setText(QFile::decodeName(bytes.c_str()));
}

void ExtractionWindow::setFolderText(const std::string& bytes) {
    form_->findChild<QLineEdit*>(QStringLiteral("edtPathtoBLOB"))->setText(QFile::decodeName(bytes.c_str()));
}

// Each position holds one action: a second call replaces the first, and the action stays
// registered for later runs.
void ExtractionWindow::atStep(int position, std::function<void()> action) {
    actions_[position] = std::move(action);
}

void ExtractionWindow::extract() {
    app::runHandler(prompts, [this] { form_->btnExtractFromDbClick(); });
}

Display ExtractionWindow::display() const { return {bar->value(), label->text().toStdString()}; }

std::vector<std::string> ExtractionWindow::messages() const {
    return textsOf(prompts.boxes, windowtest::ScriptedPrompts::Kind::Message);
}

std::vector<std::string> ExtractionWindow::errors() const {
    return textsOf(prompts.boxes, windowtest::ScriptedPrompts::Kind::Error);
}

}  // namespace extracttest
