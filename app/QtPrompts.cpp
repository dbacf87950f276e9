#include "app/QtPrompts.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

namespace app {

namespace {

bool hasUser() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void writeToStderr(const QString& caption, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", caption.toLocal8Bit().constData(), text.toLocal8Bit().constData());
}

void showBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    if (!hasUser()) {
        writeToStderr(caption, text);
        return;
    }
    // No parent: the box is centred on the screen and blocks the whole application.
    QMessageBox box(icon, caption, text, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace

void QtPrompts::messageBox(const QString& caption, const QString& text) {
    showBox(QMessageBox::NoIcon, caption, text);
}

void QtPrompts::errorBox(const QString& caption, const QString& text) {
    showBox(QMessageBox::Critical, caption, text);
}

std::optional<QString> QtPrompts::openDatabaseFile(QWidget* parent, const QString& fileName) {
    if (!hasUser()) return std::nullopt;
    const auto dialog = databaseFileDialog(parent, fileName);
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

std::unique_ptr<QFileDialog> QtPrompts::databaseFileDialog(QWidget* parent, const QString& fileName) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    // Qt's own dialog: the native ones refuse a name that does not exist yet.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    // One entry shown as "GDB"; the pattern matches the extension in any case.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilter(QStringLiteral("GDB (*.[Gg][Dd][Bb])"));
    dialog->setSizeGripEnabled(true);
    if (!fileName.isEmpty()) dialog->selectFile(fileName);
    return dialog;
}

}  // namespace app
