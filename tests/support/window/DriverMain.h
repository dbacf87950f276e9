#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Prompts.h"
#include "app/TForm1.h"
#include "db/ConnectionSettings.h"

namespace windowtest {

// Makes the driver's window; the program's own TForm1 unless a driver needs another.
using MakeForm = std::function<std::unique_ptr<app::TForm1>(const db::ConnectionSettings&, app::Prompts&)>;

// The main() of a program that a test runs with a scripted user: it starts as
// the real program does (settings file, application object, window) with the
// given prompts and, once the event loop runs, calls `act` with the window.
// Gives the application's exit code.
int runDriver(char* program, app::Prompts& prompts, const std::function<void(app::TForm1&)>& act,
              const MakeForm& makeForm = {});

// runDriver with prompts that print every box as "kind|caption|text"; prints
// "exit N" with the exit code at the end.
int runPrintingDriver(char* program, const std::function<void(app::TForm1&, app::Prompts&)>& act);

// Types the database and the folder into the window's two fields, as the user would.
void typePaths(app::TForm1& window, const std::string& database, const std::string& folder);

}  // namespace windowtest
