// The program with a scripted user who starts an import and presses "Отказ"
// in the middle of it:
//
//   import_driver <database> <folder> <file size> <files before the cancel>
//
// It starts as the real program does (settings file, application object,
// window), prints every prompt to stdout instead of showing it, types the
// database and the folder, presses "Вмъкни в базата", and presses "Отказ" from
// inside the run's event pump once the given number of files (all of the given
// size) have been counted. It prints "cancel after N" just before; a run that
// comes to its end prints "the run ended".

#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/ErrorBox.h"
#include "app/ProgressDisplay.h"
#include "app/TForm1.h"
#include "tests/support/window/DriverMain.h"

namespace {

struct Script {
    std::string database;
    std::string folder;
    std::int64_t fileSize = 1;
    std::int64_t cancelAfter = 1;
};

void act(app::TForm1& window, const Script& script) {
    windowtest::typePaths(window, script.database, script.folder);
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("btnCancel"));

    // A zero-interval timer fires whenever the run lets pending events run, that is after each imported file.
    auto* watch = new QTimer(&window);
    watch->setInterval(0);
    QObject::connect(watch, &QTimer::timeout, cancel, [cancel, script] {
        const std::int64_t counted = ProcessedBytes / script.fileSize;
        if (counted < script.cancelAfter) return;
        std::printf("cancel after %lld\n", static_cast<long long>(counted));
        std::fflush(stdout);
        cancel->click();
    });
    watch->start();

    window.findChild<QPushButton*>(QStringLiteral("tbnInsertIntoDB"))->click();
    watch->stop();
    std::printf("the run ended\n");
    window.close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DATABASE FOLDER FILE_SIZE FILES_BEFORE_CANCEL\n", argv[0]);
        return 2;
    }
    const Script script{argv[1], argv[2], std::stoll(argv[3]), std::stoll(argv[4])};
    return windowtest::runPrintingDriver(argv[0], [&](app::TForm1& window, app::Prompts& prompts) {
        app::runHandler(prompts, [&] { act(window, script); });
    });
}
