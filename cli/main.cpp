/*
 * Runs the command named by the first argument and turns its result into the exit code of the
 * process. The arguments are copied and the commands built first, then signals are held for a
 * command that stops between entries, and only then do the Qt application and the command start.
 * Help, version and unknown names are answered without running a command.
 */
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/Interrupt.h"
#include "db/ClientLibrary.h"

namespace {

std::string usage(const std::vector<std::unique_ptr<cli::Command>>& commands) {
    std::string text =
        "Usage: quorvane-cli COMMAND [options] DATABASE FOLDER\n\n"
        "Checks, imports, extracts and verifies the scans of a practice database from a terminal.\n"
        "The connection uses the window's settings file; ISC_USER and ISC_PASSWORD from the\n"
        "environment take the place of its user name and password.\n\nCommands:\n";
    for (const auto& command : commands) {
        std::string name = command->name().toStdString();
        // Pads the name to 18 columns: a name of 6 characters gets 12 spaces. A longer name would
        // be cut, so names must stay shorter than that.
        name.resize(18, ' ');
        text += "  " + name + command->summary().toStdString() + "\n";
    }
    return text +
           "\nOptions:\n  -h, --help        Shows this help; COMMAND --help shows a command's options.\n"
           "  --version         Shows the version.\n\n" +
           cli::exitCodeHelp();
}

// The pointer is borrowed from the vector, which keeps ownership; null means that no command has
// this name.
const cli::Command* commandNamed(const std::vector<std::unique_ptr<cli::Command>>& commands,
                                 const std::string& name) {
    for (const auto& command : commands)
        if (command->name().toStdString() == name) return command.get();
    return nullptr;
}

int runCommand(const std::vector<std::unique_ptr<cli::Command>>& commands,
               const std::vector<std::string>& arguments) {
    // Must come before front(), which is undefined on an empty vector. Usage printed for a mistake
    // goes to the error stream, requested help to standard output.
    if (arguments.empty()) {
        std::cerr << usage(commands);
        return cli::kBadUsage;
    }
    const std::string& first = arguments.front();
    if (first == "-h" || first == "--help" || first == "help") {
        std::cout << usage(commands);
        return cli::kSuccess;
    }
    if (first == "--version" || first == "-v") {
        std::cout << "quorvane-cli " QUORVANE_VERSION "\n";
        return cli::kSuccess;
    }
    for (const auto& command : commands) {
        if (command->name().toStdString() != first) continue;
        try {
            // The command does not see its own name: of three arguments it gets the last two.
            return command->execute({arguments.begin() + 1, arguments.end()});
        } catch (const cli::LastingMistake& mistake) {
            std::cerr << "quorvane-cli " << first << ": " << mistake.what() << '\n';
            return mistake.code;
        } catch (const std::exception& failure) {
            std::cerr << "quorvane-cli " << first << ": " << failure.what() << '\n';
        } catch (const cli::Interrupted& stop) {
            std::cerr << "quorvane-cli " << first << ": interrupted before the run started: nothing stored\n";
            return cli::interruptedExitCode(stop.signal);
        }
        // Reached only from the std::exception handler; the try block and the other two handlers
        // return a code themselves.
        return cli::kRunFailed;
    }
    std::cerr << "quorvane-cli: unknown command '" << first << "'\nTry 'quorvane-cli --help'.\n";
    return cli::kBadUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments are kept as bytes before Qt sees them: names need not be valid in any encoding.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto commands = cli::allCommands();
    // Before Qt and the client library start any thread: each inherits the blocked signals.
    if (const cli::Command* command = commandNamed(commands, arguments.empty() ? "" : arguments.front());
        command != nullptr && command->stopsBetweenEntries()) {
        try {
            cli::holdInterrupts();
        } catch (const std::exception& failure) {
            std::cerr << "quorvane-cli: " << failure.what() << '\n';
            return cli::kRunFailed;
        }
    }
    QCoreApplication application(argc, argv);
    const int code = runCommand(commands, arguments);
    // Runs once the command has returned; the command objects and the Qt application still exist
    // here and go when main returns.
    db::shutdownClientLibraries();
    return code;
}
