#pragma once

#include <functional>
#include <string>

namespace app {

class Prompts;

// A failure's message as the error box shows it: "." appended unless the
// message is empty or already ends in a character at or before "." in code
// order, such as ".", ")", "!" or a blank.
std::string errorBoxText(std::string message);

// The error box for a failure that escaped an event handler.
void showErrorBox(Prompts& prompts, const std::string& failureMessage);

// Runs an event handler; a failure is shown in the error box and goes no further.
void runHandler(Prompts& prompts, const std::function<void()>& handler);

}  // namespace app
