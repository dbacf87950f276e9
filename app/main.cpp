#include <memory>

#include "app/Application.h"
#include "app/QtPrompts.h"
#include "app/TForm1.h"
#include "db/ConnectionSettings.h"

int main(int argc, char** argv) {
    // The program takes no arguments: Qt sees the executable's name alone.
    int qtArgc = argc > 0 ? 1 : 0;
    char* qtArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};

    app::QtPrompts prompts;
    app::Application application(qtArgc, qtArgv, prompts);
    return application.run([&prompts] {
        return std::make_unique<app::TForm1>(db::loadConnectionSettings(db::defaultSettingsFile()), prompts);
    });
}
