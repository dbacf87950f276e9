/*
 * Completes a failure's message with a period where needed and shows it under the program's title.
 */
#include "app/ErrorBox.h"

#include <exception>

#include "app/ApplicationTitle.h"
#include "app/Prompts.h"

namespace app {

std::string errorBoxText(std::string message) {
    // Taken as unsigned, the bytes of a non-ASCII UTF-8 letter rank above ".", so a message ending
    // in one gains a period.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

void showErrorBox(Prompts& prompts, const std::string& failureMessage) {
    prompts.errorBox(applicationTitle(), QString::fromStdString(errorBoxText(failureMessage)));
}

void runHandler(Prompts& prompts, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        showErrorBox(prompts, failure.what());
    }
}

}  // namespace app
