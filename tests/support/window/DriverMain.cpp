/*
 * Starts the application with a test's prompts and hands its window to the test's callback once
 * events are being processed. runPrintingDriver goes through runDriver, so both start alike, and
 * typePaths fills the window such a callback receives.
 */
#include "tests/support/window/DriverMain.h"

#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

#include "app/Application.h"
#include "tests/support/window/PrintingPrompts.h"

namespace windowtest {

int runDriver(char* program, app::Prompts& prompts, const std::function<void(app::TForm1&)>& act,
              const MakeForm& makeForm) {
    // Qt is given the program name alone. Both locals are declared before application, so they
    // outlive it.
    int qtArgc = 1;
    char* qtArgv[] = {program, nullptr};
    app::Application application(qtArgc, qtArgv, prompts);
    return application.run([&]() -> std::unique_ptr<QWidget> {
        const db::ConnectionSettings settings = db::loadConnectionSettings(db::defaultSettingsFile());
        std::unique_ptr<app::TForm1> window =
            makeForm ? makeForm(settings, prompts) : std::make_unique<app::TForm1>(settings, prompts);
        // A zero timer fires from the event loop, so act gets the window after this lambda has
        // returned it. With the window as context object, the call is dropped if the window is
        // destroyed first.
        QTimer::singleShot(0, window.get(), [&act, form = window.get()] { act(*form); });
        return window;
    });
}

int runPrintingDriver(char* program, const std::function<void(app::TForm1&, app::Prompts&)>& act) {
    PrintingPrompts prompts;
    const int exitCode = runDriver(program, prompts, [&](app::TForm1& window) { act(window, prompts); });
    std::printf("exit %d\n", exitCode);
    return exitCode;
}

void typePaths(app::TForm1& window, const std::string& database, const std::string& folder) {
    window.findChild<QLineEdit*>(QStringLiteral("edtPathtoDB"))->setText(QFile::decodeName(database.c_str()));
    window.findChild<QLineEdit*>(QStringLiteral("edtPathtoBLOB"))->setText(QFile::decodeName(folder.c_str()));
}

}  // namespace windowtest
