/*
 * GoogleTest takes its flags first, then one application object outlives the whole test run.
 */
#include <gtest/gtest.h>

#include "app/Application.h"
#include "tests/app/ScriptedPrompts.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    apptest::ScriptedPrompts prompts;
    app::Application application(argc, argv, prompts);
    return RUN_ALL_TESTS();
}
