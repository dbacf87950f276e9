#pragma once

#include <QString>
#include <string>

namespace cli {

// Arguments reach the parser one byte per character, so that a name in any
// encoding comes back out unchanged.
inline QString fromBytes(const std::string& bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string toBytes(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace cli
