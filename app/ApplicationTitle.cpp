#include "app/ApplicationTitle.h"

#include <QCoreApplication>

namespace app {

QString titleFromExecutable(const QString& executablePath) {
    QString name = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    // The first character stays as it is, also when it takes two UTF-16 units.
    const qsizetype first = name.front().isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

QString applicationTitle() { return titleFromExecutable(QCoreApplication::applicationFilePath()); }

}  // namespace app
