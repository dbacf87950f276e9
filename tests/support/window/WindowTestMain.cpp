#include <gtest/gtest.h>

#include "app/Application.h"
#include "tests/app/ScriptedPrompts.h"

namespace apptest {

ScriptedPrompts& applicationPrompts() {
    static ScriptedPrompts prompts;
    return prompts;
}

}  // namespace apptest

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    app::Application application(argc, argv, apptest::applicationPrompts());
    return RUN_ALL_TESTS();
}
