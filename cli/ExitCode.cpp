/*
 * Builds the help text's list of exit codes from kExitCodes, one line for each row.
 */
#include "cli/ExitCode.h"

namespace cli {

std::string exitCodeHelp() {
    std::string text = "Exit codes:\n";
    for (const ExitCodeMeaning& row : kExitCodes) {
        std::string code = std::to_string(static_cast<int>(row.code));
        // Right-aligns the code in three columns: 77 gets one space, 130 none. The size test keeps
        // the unsigned subtraction from wrapping.
        code.insert(0, code.size() < 3 ? 3 - code.size() : 0, ' ');
        text += "  " + code + "  " + row.meaning + "\n";
    }
    return text;
}

}  // namespace cli
