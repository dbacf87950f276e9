#pragma once

#include <string>

namespace dataset {

// Capitals for ASCII letters only: the server's names, never the locale's.
inline std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace dataset
