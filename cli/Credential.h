#pragma once

#include <string>

namespace cli {

// A credential that systemd hands to a service (LoadCredential=): the file
// named ID in $CREDENTIALS_DIRECTORY. systemd makes it readable by the
// service's user alone, so, unlike the settings file, its mode is not checked.
struct Credential {
    bool found = false;   // the variable is set and the file exists
    std::string value;    // the whole file, one trailing newline dropped
    std::string problem;  // not empty when the file exists but cannot be read
};

Credential systemdCredential(const std::string& id);

}  // namespace cli
