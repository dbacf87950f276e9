/*
 * Writes a settings file into a fresh folder and hands out child options whose environment makes
 * that folder both home and configuration folder. The object must outlive the children started
 * with these options, because the folder goes with it.
 */
#include "tests/support/DriverHome.h"

#include <sys/stat.h>

#include <utility>

#include "tests/support/Files.h"

namespace testsupport {

DriverHome::DriverHome(const std::string& settings) {
    const auto file = home_.path() / "quorvane" / "quorvane.conf";
    // Opening a file for writing creates no folders, so the parent has to be there first.
    std::filesystem::create_directories(file.parent_path());
    writeBytes(file, settings);
    ::chmod(file.c_str(), 0600);
}

DriverHome::DriverHome(const db::ConnectionSettings& account)
    : DriverHome("user_name=" + account.userName + "\npassword=" + account.password + "\n") {}

ChildOptions DriverHome::options(std::vector<std::string> arguments) const {
    ChildOptions options;
    options.arguments = std::move(arguments);
    // A sanitizer report must not pass for the exit code of "Отказ".
    options.environment = {{"XDG_CONFIG_HOME", home_.path().string()},
                           {"HOME", home_.path().string()},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"ASAN_OPTIONS", "detect_leaks=0:exitcode=86"}};
    return options;
}

}  // namespace testsupport
