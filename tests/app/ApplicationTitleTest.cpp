/*
 * Checks how an executable's path becomes the application's title: the folders go, the name is cut
 * at its first dot, and letters after the first become lower case. A table covers the rule itself,
 * and a separate test covers the title taken from the running program.
 */
#include <gtest/gtest.h>

#include "app/ApplicationTitle.h"

namespace {

struct TitleCase {
    const char* name;
    const char* executablePath;
    const char* title;
};

class ApplicationTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, DerivesTheTitleFromTheExecutableName) {
    EXPECT_EQ(app::titleFromExecutable(QString::fromUtf8(GetParam().executablePath)).toStdString(),
              GetParam().title);
}

// A name that begins with its first dot leaves an empty title. The Cyrillic row needs case folding
// that works beyond ASCII.
INSTANTIATE_TEST_SUITE_P(Rule, ApplicationTitleTest,
                         testing::Values(TitleCase{"UpperCaseName", "/opt/TOOL.EXE", "Tool"},
                                         TitleCase{"CutAtTheFirstDot", "/opt/my.tool.exe", "my"},
                                         TitleCase{"NoDot", "/usr/bin/quorvane", "quorvane"},
                                         TitleCase{"FirstCharacterKept", "/usr/bin/XYZ", "Xyz"},
                                         TitleCase{"DotsInFoldersIgnored", "/home/a.b/Viewer", "Viewer"},
                                         TitleCase{"NoFolder", "Tool.exe", "Tool"},
                                         TitleCase{"DotFirst", "/bin/.hidden", ""},
                                         TitleCase{"Cyrillic", "/bin/ПРОГРАМА.EXE", "Програма"}),
                         [](const auto& testCase) { return testCase.param.name; });

// Holds only while the test program itself is named app_tests.
TEST(ApplicationTitle, ComesFromThisExecutable) {
    EXPECT_EQ(app::applicationTitle().toStdString(), "app_tests");
}

}  // namespace
