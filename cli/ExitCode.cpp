#include "cli/ExitCode.h"

namespace cli {

std::string exitCodeHelp() {
    std::string text = "Exit codes:\n";
    for (const ExitCodeMeaning& row : kExitCodes)
        text += "  " + std::to_string(static_cast<int>(row.code)) + "  " + row.meaning + "\n";
    return text;
}

}  // namespace cli
