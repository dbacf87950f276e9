/*
 * Runs the program from the creation of its main window to the end of the process, and turns an
 * exception that escapes an event handler into an error box. The end of run, halt and the
 * destructor all pass through endProgram, which destroys the window before the client libraries
 * are shut down.
 */
#include "app/Application.h"

#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/ErrorBox.h"
#include "app/Prompts.h"
#include "db/ClientLibrary.h"

namespace app {

Application::Application(int& argc, char** argv, Prompts& prompts)
    : QApplication(argc, argv), prompts_(prompts) {}

Application::~Application() { endProgram(); }

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        showErrorBox(prompts_, failure.what());
    } catch (...) {
        showErrorBox(prompts_, "Unknown failure");
    }
    return false;
}

int Application::run(const std::function<std::unique_ptr<QWidget>()>& createMainWindow) {
    try {
        mainWindow_ = createMainWindow();
    } catch (const std::exception& failure) {
        prompts_.errorBox(QStringLiteral("Application Error"), QString::fromStdString(failure.what()));
        endProgram();
        return 1;
    }
    mainWindow_->show();
    const int exitCode = exec();
    endProgram();
    return exitCode;
}

void Application::halt(int exitCode) {
    if (auto* application = dynamic_cast<Application*>(QCoreApplication::instance()))
        application->endProgram();
    std::fflush(nullptr);
    // The handler that called us and the event loop around it must not run on:
    // the window they belong to is gone.
    std::_Exit(exitCode);
}

void Application::endProgram() noexcept {
    // After a normal run the destructor comes here a second time. The flag is set before the
    // window goes, so a call made during its destruction returns at once.
    if (ended_) return;
    ended_ = true;
    mainWindow_.reset();
    db::shutdownClientLibraries();
}

}  // namespace app
