/*
 * Finds and parses the per-user text file that supplies the connection's user name, password and
 * client library name. Loading starts from the defaults of ConnectionSettings and overwrites a
 * field for each key it knows, so the last of repeated keys wins. A refused password is reported
 * as text in the result, which Database::connect later throws.
 */
#include "db/ConnectionSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace db {

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A password file is trusted only when nobody but its owner can read or change it.
std::string passwordFileProblem(const std::filesystem::path& file) {
    // stat follows symbolic links, so the owner and mode tested are those of the file the link
    // leads to.
    struct stat info{};
    if (stat(file.c_str(), &info) != 0) return "The settings file " + file.string() + " cannot be examined";
    if (info.st_uid != geteuid())
        return "The password in " + file.string() + " is not used: the file belongs to another user";
    // Mode 640 leaves 040 under this mask and is refused; 600 leaves 0 and passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return "The password in " + file.string() +
               " is not used: other users can read or change the file (make it private, mode 600)";
    return {};
}

}  // namespace

std::filesystem::path defaultSettingsFile() {
    std::filesystem::path folder;
    // A relative XDG_CONFIG_HOME is passed over and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = std::filesystem::path(home) / ".config";
    } else {
        folder = ".config";
    }
    return folder / "quorvane" / "quorvane.conf";
}

ConnectionSettings loadConnectionSettings(const std::filesystem::path& file) {
    ConnectionSettings settings;
    std::ifstream in(file, std::ios::binary);
    if (!in) return settings;

    bool hasPassword = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        const auto equals = content.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(content.substr(0, equals));
        // Values are taken as they stand after the "=": a password may begin or end with blanks.
        std::string value = line.substr(line.find('=') + 1);
        // A line ending in CR LF keeps its CR after getline; left in place, it would become part
        // of the password.
        if (!value.empty() && value.back() == '\r') value.pop_back();
        if (key == "user_name") {
            settings.userName = trimmed(value);
        } else if (key == "password") {
            settings.password = value;
            hasPassword = true;
        } else if (key == "client_library") {
            settings.clientLibrary = trimmed(value);
        }
    }
    // Checked once after the last line, even when the password is empty; a file without the key
    // may have any owner and mode.
    if (hasPassword) {
        settings.passwordProblem = passwordFileProblem(file);
        if (!settings.passwordProblem.empty()) settings.password.clear();
    }
    return settings;
}

}  // namespace db
