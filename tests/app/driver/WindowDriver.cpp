// The program's start and end with a scripted user, for tests that need the
// process to end: it starts as the real program does (settings file,
// application object, window), prints every prompt to stdout instead of
// showing it, and once the event loop runs performs one scenario:
//
//   close                        closes the window
//   cancel                       presses "Отказ"
//   post-then-cancel <database>  posts two rows inside a run, then "Отказ"
//                                is pressed and reached through the event pump

#include <QMetaObject>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "app/ErrorBox.h"
#include "app/TForm1.h"
#include "dataset/AttachmentDataSet.h"
#include "db/Database.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/window/DriverMain.h"

namespace {

void postRows(app::TForm1& window, const std::string& database) {
    window.database().setDatabaseName(database);
    window.database().connect();
    auto& rows = window.attachments();
    rows.open();
    for (const char* name : {"child_1.jpg", "child_2.jpg"}) testsupport::postRow(rows, name);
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
    return windowtest::runPrintingDriver(argv[0], [&](app::TForm1& window, app::Prompts& prompts) {
        app::runHandler(prompts, [&] { act(window, scenario, database); });
    });
}
