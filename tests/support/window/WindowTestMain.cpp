/*
 * Runs the window tests under one application object, which reports through the shared prompts
 * that a test can reach and script.
 */
#include <gtest/gtest.h>

#include "app/Application.h"
#include "tests/support/window/ScriptedPrompts.h"

namespace windowtest {

ScriptedPrompts& applicationPrompts() {
    static ScriptedPrompts prompts;
    return prompts;
}

}  // namespace windowtest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    app::Application application(argc, argv, windowtest::applicationPrompts());
    return RUN_ALL_TESTS();
}
