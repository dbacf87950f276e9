// The program's start and end with a scripted user, for tests that need the
// process to end: it starts as the real program does (settings file,
// application object, window), prints every prompt to stdout instead of
// showing it, and once the event loop runs performs one scenario:
//
//   close                        closes the window
//   cancel                       presses "Отказ"
//   post-then-cancel <database>  posts two rows inside a run, then "Отказ"
//                                is pressed and reached through the event pump

#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "app/Application.h"
#include "app/ErrorBox.h"
#include "app/Prompts.h"
#include "app/TForm1.h"
#include "dataset/AttachmentDataSet.h"
#include "db/ConnectionSettings.h"
#include "db/Database.h"
#include "tests/support/window/PrintingPrompts.h"

namespace {

using windowtest::PrintingPrompts;

void postRows(app::TForm1& window, const std::string& database) {
    window.database().setDatabaseName(database);
    window.database().connect();
    auto& rows = window.attachments();
    rows.open();
    rows.fetchAll();
    for (const char* name : {"child_1.jpg", "child_2.jpg"}) {
        rows.insert();
        rows.setAttachmentsORIGINAL_FILENAME.setText(name);
        rows.setAttachmentsFILE_SIZE.setInteger(1);
        rows.setAttachmentsATTACHMENT.setText("A");
        rows.setAttachmentsPACIENT_ID.setInteger(1);
        rows.setAttachmentsCREATION_DATE.setDate(db::makeDateTime(2005, 3, 14));
        rows.setAttachmentsCREATION_TIME.setTime(db::makeDateTime(2005, 3, 14, 10, 15, 30));
        rows.post();
    }
    std::printf("posted\n");
    std::fflush(stdout);
}

void act(app::TForm1& window, const std::string& scenario, const std::string& database) {
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("btnCancel"));
    if (scenario == "close") {
        window.close();
    } else if (scenario == "cancel") {
        cancel->click();
    } else if (scenario == "post-then-cancel") {
        app::TForm1::RunUnderWay run(window);
        postRows(window, database);
        QMetaObject::invokeMethod(cancel, &QPushButton::click, Qt::QueuedConnection);
        window.processEvents();
        std::printf("the run went on after the cancel button\n");
    } else {
        std::printf("unknown scenario %s\n", scenario.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    const std::string database = argc > 2 ? argv[2] : "";
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    PrintingPrompts prompts;
    app::Application application(qtArgc, qtArgv, prompts);
    const int exitCode = application.run([&]() -> std::unique_ptr<QWidget> {
        auto window =
            std::make_unique<app::TForm1>(db::loadConnectionSettings(db::defaultSettingsFile()), prompts);
        QTimer::singleShot(0, window.get(), [&prompts, form = window.get(), scenario, database] {
            app::runHandler(prompts, [&] { act(*form, scenario, database); });
        });
        return window;
    });
    std::printf("exit %d\n", exitCode);
    return exitCode;
}
