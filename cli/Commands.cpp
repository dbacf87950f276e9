/*
 * Builds a new instance of each command, owned by the returned vector; the order of the push_back
 * calls is the listing order.
 */
#include "cli/Commands.h"

namespace cli {

std::vector<std::unique_ptr<Command>> allCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(makeCheckCommand());
    commands.push_back(makeImportCommand());
    commands.push_back(makeExtractCommand());
    commands.push_back(makeVerifyCommand());
    commands.push_back(makeVerifyExtractedCommand());
    commands.push_back(makeWatchCommand());
    return commands;
}

}  // namespace cli
