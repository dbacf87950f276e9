#pragma once

#include <filesystem>
#include <string>

namespace db {

// The connection's settings. The password has no built-in value.
struct ConnectionSettings {
    std::string userName = "ZELMORAN";
    std::string password;
    // When not empty, the password could not be used and connecting fails with this text.
    std::string passwordProblem;
    std::string clientLibrary = "libfbclient.so.2";
};

// "<config folder>/quorvane/quorvane.conf": XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path defaultSettingsFile();

// Reads "key=value" lines (user_name, password, client_library; "#" starts a
// comment). A missing file gives the defaults. A file that holds a password
// but can be read or written by anyone but its owner keeps the password out
// and says why in passwordProblem, as database clients do with password files.
ConnectionSettings loadConnectionSettings(const std::filesystem::path& file);

}  // namespace db
