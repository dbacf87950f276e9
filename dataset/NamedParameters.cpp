/*
 * Scans a statement once from left to right, putting "?" for each ":NAME" outside literals, quoted
 * identifiers and comments, which are copied unchanged.
 */
#include "dataset/NamedParameters.h"

namespace dataset {

namespace {

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Copies from `at` up to and including the closing `quote` (a doubled quote stays inside).
std::size_t copyQuoted(const std::string& text, std::size_t at, char quote, std::string& out) {
    out += text[at++];
    while (at < text.size()) {
        out += text[at];
        if (text[at++] == quote) {
            // A doubled quote is copied as a pair and the literal goes on: 'it''s :X' stays one
            // literal, with no parameter.
            if (at < text.size() && text[at] == quote) {
                out += text[at++];
                continue;
            }
            break;
        }
    }
    return at;
}

}  // namespace

NamedParameters parseNamedParameters(const std::string& text) {
    NamedParameters result;
    std::string& out = result.sql;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '\'' || c == '"') {
            at = copyQuoted(text, at, c, out);
        } else if (c == '-' && at + 1 < text.size() && text[at + 1] == '-') {
            const std::size_t end = text.find('\n', at);
            const std::size_t stop = end == std::string::npos ? text.size() : end;
            out.append(text, at, stop - at);
            at = stop;
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
            const std::size_t end = text.find("*/", at + 2);
            const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
            out.append(text, at, stop - at);
            at = stop;
        } else if (c == ':' && at + 1 < text.size() && isNameChar(text[at + 1])) {
            // ":OLD_ID" becomes "?" with OLD_ID added to the names; a name used twice is added
            // twice, keeping one entry for each marker.
            std::size_t end = at + 1;
            while (end < text.size() && isNameChar(text[end])) ++end;
            result.names.push_back(text.substr(at + 1, end - at - 1));
            out += '?';
            at = end;
        } else {
            out += c;
            ++at;
        }
    }
    return result;
}

}  // namespace dataset
