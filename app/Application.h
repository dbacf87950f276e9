#pragma once

#include <QApplication>
#include <functional>
#include <memory>

namespace app {

class Prompts;

// The application object. It owns the main window, shows failures that escape
// an event handler in the error box and carries on, and ends the program.
class Application : public QApplication {
  public:
    Application(int& argc, char** argv, Prompts& prompts);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Creates the main window and runs the event loop. A failure while the
    // window is created is shown in the "Application Error" box and gives exit
    // code 1; otherwise the exit code of the loop, after the end of the program.
    int run(const std::function<std::unique_ptr<QWidget>()>& createMainWindow);

    // Ends the program at once from inside an event handler: the main window is
    // destroyed while the client library is still loaded, then the process ends.
    [[noreturn]] static void halt(int exitCode);

  private:
    void endProgram() noexcept;

    Prompts& prompts_;
    std::unique_ptr<QWidget> mainWindow_;
    bool ended_ = false;
};

}  // namespace app
