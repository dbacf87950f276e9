// The program with a user who presses one button and confirms every box, for
// tests that kill, starve or outlast a real process:
//
//   reliability_driver import|extract <database path> <folder text> [--progress]
//                      [--pause-after-step=N] [--pause-at-message]
//
// It starts as the program does (settings file, application object, window),
// types the two paths, runs the button's handler as the event loop would, and
// prints every box to stdout as "message|<text>" or "error|<text>". With
// --progress it also prints "progress|<label text>" whenever the label has
// changed at a point where the run lets window events run. After the handler
// it prints "done", then "peak-rss-kb|<VmHWM>", and closes the window. With
// --pause-after-step=N it prints "paused" right after the run's N-th step of
// the bar and stops itself (SIGSTOP), so that a test can kill it at exactly
// that point: after the N-th file or row is done, before anything that follows;
// N = 0 pauses when the run sets the bar's range, after it has connected and
// opened the table and before the first file or row. With --pause-at-message
// it pauses in the same way when the run shows its closing message, after its
// commit and before the box.

#include <QLabel>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/ErrorBox.h"
#include "app/TForm1.h"
#include "tests/support/window/DriverMain.h"
#include "tests/support/window/PrintingPrompts.h"

namespace {

void printLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The window as the program makes it, stopping itself after a given step.
class PausingForm final : public app::TForm1 {
  public:
    PausingForm(const db::ConnectionSettings& settings, app::Prompts& prompts, long pauseAfterStep,
                bool pauseAtMessage)
        : TForm1(settings, prompts), pauseAfterStep_(pauseAfterStep), pauseAtMessage_(pauseAtMessage) {}

    void setRange(std::int32_t max) override {
        TForm1::setRange(max);
        if (pauseAfterStep_ == 0) pause();
    }
    void step() override {
        TForm1::step();
        if (++steps_ == pauseAfterStep_) pause();
    }
    void showMessage(const std::string& text) override {
        if (pauseAtMessage_) pause();
        TForm1::showMessage(text);
    }

  private:
    static void pause() {
        printLine("paused");
        std::raise(SIGSTOP);
    }

    long pauseAfterStep_;
    bool pauseAtMessage_;
    long steps_ = 0;
};

std::string peakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::to_string(std::stol(line.substr(6)));
    }
    return "unknown";
}

void runOperation(app::TForm1& window, app::Prompts& prompts, const std::string& operation,
                  const std::string& database, const std::string& folder, bool progress) {
    windowtest::typePaths(window, database, folder);
    auto* label = window.findChild<QLabel*>(QStringLiteral("lblInfo"));

    // A zero timer fires once each time the run lets window events run.
    QTimer watcher;
    QString shown = label->text();
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (label->text() == shown) return;
        shown = label->text();
        printLine("progress|" + shown.toStdString());
    });
    if (progress) watcher.start(0);

    app::runHandler(prompts, [&] {
        if (operation == "import") {
            window.tbnInsertIntoDBClick();
        } else if (operation == "extract") {
            window.btnExtractFromDbClick();
        } else {
            throw std::invalid_argument("unknown operation " + operation);
        }
    });
    watcher.stop();
    printLine("done");
    printLine("peak-rss-kb|" + peakResidentKb());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s import|extract <database> <folder> [--progress]\n", argv[0]);
        return 2;
    }
    const std::string operation = argv[1];
    const std::string database = argv[2];
    const std::string folder = argv[3];
    bool progress = false;
    long pauseAfterStep = -1;
    bool pauseAtMessage = false;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--progress") {
            progress = true;
        } else if (option.starts_with("--pause-after-step=")) {
            pauseAfterStep = std::stol(option.substr(19));
        } else if (option == "--pause-at-message") {
            pauseAtMessage = true;
        }
    }

    // Boxes as "message|<text>" and "error|<text>", each confirmed at once.
    windowtest::PrintingPrompts prompts(false);
    return windowtest::runDriver(
        argv[0], prompts,
        [&](app::TForm1& window) {
            runOperation(window, prompts, operation, database, folder, progress);
            window.close();
        },
        [pauseAfterStep, pauseAtMessage](const db::ConnectionSettings& settings, app::Prompts& boxes) {
            return std::make_unique<PausingForm>(settings, boxes, pauseAfterStep, pauseAtMessage);
        });
}
