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

#include <QProgressBar>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "app/ErrorBox.h"
#include "app/TForm1.h"
#include "tests/support/window/DriverMain.h"

namespace {

struct Script {
    std::string database;
    std::string folder;
    int cancelAfter = 0;
};

void act(app::TForm1& window, const Script& script, app::Prompts& prompts) {
    windowtest::typePaths(window, script.database, script.folder);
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
    return windowtest::runPrintingDriver(
        argv[0], [&](app::TForm1& window, app::Prompts& prompts) { act(window, script, prompts); });
}
