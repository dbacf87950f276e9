#pragma once

#include <QString>

namespace app {

// The caption of every message box and error box, derived from the
// executable's file name: the name after the last "/", cut before its first
// ".", and every character after the first in lower case (TOOL.EXE -> Tool).
QString titleFromExecutable(const QString& executablePath);

// The title of this process.
QString applicationTitle();

}  // namespace app
