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

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/ErrorBox.h"
#include "app/ProgressDisplay.h"
#include "app/Prompts.h"
#include "app/TForm1.h"
#include "db/ConnectionSettings.h"
#include "tests/support/window/PrintingPrompts.h"

namespace {

using windowtest::PrintingPrompts;

struct Script {
    std::string database;
    std::string folder;
    std::int64_t fileSize = 1;
    std::int64_t cancelAfter = 1;
};

void act(app::TForm1& window, const Script& script) {
    window.findChild<QLineEdit*>(QStringLiteral("edtPathtoDB"))
        ->setText(QFile::decodeName(script.database.c_str()));
    window.findChild<QLineEdit*>(QStringLiteral("edtPathtoBLOB"))
        ->setText(QFile::decodeName(script.folder.c_str()));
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
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    PrintingPrompts prompts;
    app::Application application(qtArgc, qtArgv, prompts);
    const int exitCode = application.run([&]() -> std::unique_ptr<QWidget> {
        auto window =
            std::make_unique<app::TForm1>(db::loadConnectionSettings(db::defaultSettingsFile()), prompts);
        QTimer::singleShot(0, window.get(), [&prompts, &script, form = window.get()] {
            app::runHandler(prompts, [&] { act(*form, script); });
        });
        return window;
    });
    std::printf("exit %d\n", exitCode);
    return exitCode;
}
