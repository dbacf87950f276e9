#pragma once

#include <memory>
#include <vector>

#include "cli/Command.h"

namespace cli {

std::unique_ptr<Command> makeCheckCommand();
std::unique_ptr<Command> makeImportCommand();
std::unique_ptr<Command> makeExtractCommand();
std::unique_ptr<Command> makeVerifyCommand();
std::unique_ptr<Command> makeVerifyExtractedCommand();
std::unique_ptr<Command> makeWatchCommand();

// Every command, in the order the help text lists them.
std::vector<std::unique_ptr<Command>> allCommands();

}  // namespace cli
