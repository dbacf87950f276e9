/*
 * Drives the database file dialog through its own widgets, without a person: one test checks what
 * it opens on and lists, the other what it accepts. Each test opens the dialog without blocking,
 * finds the inner widgets by the object names Qt gives them and works on a temporary folder.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/QtPrompts.h"
#include "tests/support/TempDir.h"

namespace {

QString qPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::set<QString> listed(const QListView& view) {
    std::set<QString> names;
    // The view's root is the open folder, so the rows counted are its entries and not those of the
    // whole file tree.
    const QModelIndex root = view.rootIndex();
    for (int row = 0; row < view.model()->rowCount(root); ++row)
        names.insert(view.model()->index(row, 0, root).data().toString());
    return names;
}

TEST(DatabaseFileDialog, OpensOnTheGivenNameAndListsDatabaseFilesOfEveryCase) {
    testsupport::TempDir folder;
    for (const char* name : {"upper.GDB", "lower.gdb", "mixed.Gdb", "other.fdb", "notes.txt"})
        std::ofstream(folder.path() / name) << "x";

    const auto dialog = app::QtPrompts::databaseFileDialog(nullptr, qPath(folder.path() / "upper.GDB"));
    dialog->open();

    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(qPath(folder.path())).canonicalPath());
    // These object names exist just in Qt's own dialog; with a native one findChild would return
    // null.
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText(),
              QStringLiteral("GDB"));
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(),
              QStringLiteral("upper.GDB"));
    const auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    const std::set<QString> gdbFiles{"lower.gdb", "mixed.Gdb", "upper.GDB"};
    // The file model fills in the background. If the wait runs out, comparing again prints both
    // sets.
    if (!QTest::qWaitFor([&] { return listed(*view) == gdbFiles; })) {
        EXPECT_EQ(listed(*view), gdbFiles);
    }
    dialog->reject();
}

TEST(DatabaseFileDialog, AcceptsATypedNameThatDoesNotExistAsAFullPath) {
    testsupport::TempDir folder;
    // A bare name is completed with the dialog's folder. A full path is kept as typed, even when
    // its folder is missing too.
    const struct {
        QString typed;
        QString chosen;
    } cases[] = {
        {QStringLiteral("new.gdb"), qPath(folder.path() / "new.gdb")},
        {qPath(folder.path() / "missing" / "x.gdb"), qPath(folder.path() / "missing" / "x.gdb")},
    };
    for (const auto& [typed, chosen] : cases) {
        const auto dialog = app::QtPrompts::databaseFileDialog(nullptr, QString());
        dialog->setDirectory(qPath(folder.path()));
        dialog->open();
        auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nameEdit->setText(typed);
        QTest::keyClick(nameEdit, Qt::Key_Return);

        EXPECT_EQ(dialog->result(), QDialog::Accepted) << typed.toStdString();
        EXPECT_EQ(dialog->selectedFiles(), QStringList{chosen});
    }
}

}  // namespace
