// The program with a scripted user who starts an extraction and may press
// "Отказ" in the middle of it:
//
//   extract_driver <database> <folder text> <rows before the cancel>
//
// It starts as the real program does (settings file, application object,
// window), prints every prompt to stdout instead of showing it, types the
// database and the folder, and runs the extraction's handler (its button is
// never enabled). It prints "step N" each time the bar steps, and presses
// "Отказ" from the run's event pump once the given number of rows (when not 0)
// have been stepped, printing "cancel after N" just before. When the handler
// returns, whether the run ended or stopped on a failure, it prints "the run
// ended" and closes the window.

#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/ErrorBox.h"
#include "app/Prompts.h"
#include "app/TForm1.h"
#include "db/ConnectionSettings.h"
#include "tests/support/window/PrintingPrompts.h"

namespace {

using windowtest::PrintingPrompts;

struct Script {
    std::string database;
    std::string folder;
    int cancelAfter = 0;
};

void act(app::TForm1& window, const Script& script, app::Prompts& prompts) {
    window.findChild<QLineEdit*>(QStringLiteral("edtPathtoDB"))
        ->setText(QFile::decodeName(script.database.c_str()));
    window.findChild<QLineEdit*>(QStringLiteral("edtPathtoBLOB"))
        ->setText(QFile::decodeName(script.folder.c_str()));
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("pbInfo"));

    QObject::connect(bar, &QProgressBar::valueChanged, cancel, [cancel, script](int position) {
        if (position == 0) return;
        std::printf("step %d\n", position);
        if (position == script.cancelAfter) {
            std::printf("cancel after %d\n", position);
            // Queued: the click reaches the button when the run next lets pending events run.
            QMetaObject::invokeMethod(cancel, &QPushButton::click, Qt::QueuedConnection);
        }
        std::fflush(stdout);
    });

    app::runHandler(prompts, [&window] { window.btnExtractFromDbClick(); });
    std::printf("the run ended\n");
    std::fflush(stdout);
    window.close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATABASE FOLDER ROWS_BEFORE_CANCEL\n", argv[0]);
        return 2;
    }
    const Script script{argv[1], argv[2], std::stoi(argv[3])};
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    PrintingPrompts prompts;
    app::Application application(qtArgc, qtArgv, prompts);
    const int exitCode = application.run([&]() -> std::unique_ptr<QWidget> {
        auto window =
            std::make_unique<app::TForm1>(db::loadConnectionSettings(db::defaultSettingsFile()), prompts);
        QTimer::singleShot(0, window.get(),
                           [&prompts, &script, form = window.get()] { act(*form, script, prompts); });
        return window;
    });
    std::printf("exit %d\n", exitCode);
    return exitCode;
}
