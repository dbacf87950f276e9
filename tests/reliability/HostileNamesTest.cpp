#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTimer>
#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "tests/reliability/WindowUnderTest.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Every entry under the folder, at any depth, as a path relative to it.
std::set<std::string> everythingIn(const fs::path& folder) {
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.insert(fs::relative(entry.path(), folder).string());
    return entries;
}

std::set<std::string> sorted(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

enum class Entry { File, Directory, DanglingLink, Fifo, Vanishing };

struct ImportName {
    std::string name;
    Entry entry;
    bool imported;         // for a file: whether its row is posted
    std::string stored;    // ORIGINAL_FILENAME when imported
    std::int32_t patient;  // PACIENT_ID when imported
};

std::string longName() {
    std::string name = "7001011234_2005-03-14_";
    name += std::string(255 - name.size() - 4, 'n');
    return name + ".jpg";
}

std::vector<ImportName> importNames() {
    std::vector<ImportName> names;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "7001011234_2005-03-14_vanishing-" + std::to_string(i) + ".jpg";
        names.push_back({name, Entry::Vanishing, true, name, 1});
    }
    const std::string injection = "7001011234_2005-03-14_'); drop table ATTACHMENTS; --.jpg";
    const std::string quoteInEgn = "1' or '1'='1_2005-03-14_x.jpg";
    const std::string notUtf8 = std::string("7001011234_2005-03-14_\xff\xfe\x80\xc0.jpg");
    names.insert(names.end(),
                 {
                     {injection, Entry::File, true, injection, 1},
                     // The whole piece is the parameter: it matches no patient, so the row gets patient 0.
                     {quoteInEgn, Entry::File, true, quoteInEgn, 0},
                     // A piece longer than the egn column is refused by the server.
                     {"7001011234' or '1'='1_2005-03-14_x.jpg", Entry::File, false, "", 0},
                     // The server cannot read the piece as a date.
                     {"7001011234_2005-03-14' or ''='_x.jpg", Entry::File, false, "", 0},
                     {notUtf8, Entry::File, true, notUtf8, 1},
                     // Longer than ORIGINAL_FILENAME holds: refused, never stored cut.
                     {longName(), Entry::File, false, "", 0},
                     {"7001011234_2005-03-14_folder.jpg", Entry::Directory, false, "", 0},
                     {"7001011234_2005-03-14_dangling.jpg", Entry::DanglingLink, false, "", 0},
                     {"7001011234_2005-03-14_pipe.jpg", Entry::Fifo, false, "", 0},
                 });
    return names;
}

// Names that try to inject SQL or that no text column expects, and entries
// that are no readable file: each file is stored under its name as it
// stands, or fails and is logged; nothing runs as SQL, nothing is written
// anywhere, and the run never waits on a pipe. The vanishing files are
// removed while the run goes on, after it found them and before it reads them.
TEST(HostileNames, AnImportStoresEachNameAsItStandsOrLogsItAndRunsNothing) {
    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    const fs::path folder = place.path() / "scans";
    fs::create_directories(folder);
    std::vector<ImportName> names = importNames();
    std::map<std::string, std::string> contents;
    std::mt19937_64 random(testSeed());
    for (const ImportName& name : names) {
        const fs::path path = folder / name.name;
        switch (name.entry) {
            case Entry::File:
            case Entry::Vanishing:
                contents[name.name] = randomBytes(random, 3000);
                writeBytes(path, contents[name.name]);
                break;
            case Entry::Directory:
                fs::create_directory(path);
                writeBytes(path / "inside.jpg", "not to be read");
                break;
            case Entry::DanglingLink:
                fs::create_symlink(place.path() / "nothing-here.jpg", path);
                break;
            case Entry::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
        }
    }

    // The run takes the entries in the directory's order and lets window
    // events run after its first imported file; the vanishing files it has
    // not reached by then are gone when it does.
    std::vector<std::string> expectedLog;
    bool removed = false;
    int vanished = 0;
    for (const std::string& entryName : folderEntries(folder)) {
        auto name =
            std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.name == entryName; });
        ASSERT_NE(name, names.end()) << entryName;
        if (name->entry == Entry::Vanishing) {
            name->imported = !removed;
            vanished += removed ? 1 : 0;
        }
        if (name->imported) removed = true;
        if (!name->imported) expectedLog.push_back(name->name);
    }

    ASSERT_GT(vanished, 0) << "this directory's order puts every vanishing file before the first good one";

    const testsupport::TempDir home;
    const ScopedEnvironment logFolder("HOME", home.path().string());
    const auto outsideBefore = sorted(folderEntries(place.path()));
    WindowUnderTest window;
    window.setPaths(database.string(), folder.string());
    QTimer::singleShot(0, [&] {
        for (const ImportName& name : names) {
            if (name.entry == Entry::Vanishing) fs::remove(folder / name.name);
        }
    });
    window.import();

    const auto boxes = window.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("message: Импортирането приключи успешно", 0), 0u) << boxes[0];
    std::string log;
    for (const std::string& name : expectedLog) log += name + "\r\n";
    EXPECT_EQ(readFile(home.path() / "error_log_file.txt"), log);
    EXPECT_EQ(sorted(folderEntries(place.path())), outsideBefore);

    auto probe = embeddedProbe(database);
    EXPECT_EQ(probe->scalar("select count(*) from pacient").integer(), 4);
    std::map<std::string, const ImportName*> byStoredName;
    std::multiset<std::string> expectedRows, rowsOfTheRun;
    for (const ImportName& name : names) {
        if (!name.imported) continue;
        byStoredName[name.stored] = &name;
        expectedRows.insert(name.stored);
    }
    for (const StoredRow& row : readRows(*probe)) {
        if (row.id <= 2) continue;
        rowsOfTheRun.insert(row.name);
        const auto name = byStoredName.find(row.name);
        ASSERT_NE(name, byStoredName.end()) << "a row for a name that should have failed: " << row.name;
        EXPECT_TRUE(row.blob == contents[name->second->name]) << row.name;
        EXPECT_EQ(probe->scalar("select PACIENT_ID from ATTACHMENTS where ID = ?", {row.id}).integer(),
                  name->second->patient)
            << row.name;
    }
    // One row per file imported: none missing, none twice.
    EXPECT_EQ(rowsOfTheRun, expectedRows);
}

struct ExtractName {
    const char* label;
    std::string name;  // ORIGINAL_FILENAME
    bool written;      // a file name, written in the folder; else a path, and the run stops
};

void PrintTo(const ExtractName& value, std::ostream* out) { *out << value.label; }

class HostileExtractNameTest : public testing::TestWithParam<ExtractName> {};

// ORIGINAL_FILENAME supplies a file name, never a path: a name with a path
// separator stops the run before anything is written; any other name is the
// file's name, byte for byte, inside the folder.
TEST_P(HostileExtractNameTest, IsAFileNameInsideTheFolderOrStopsTheRun) {
    const ExtractName& hostile = GetParam();
    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    const fs::path folder = place.path() / "out";
    fs::create_directories(folder);
    const std::string content = "scan of " + std::string(hostile.label);
    std::int32_t id = 0;
    {
        auto probe = embeddedProbe(database);
        probe->execute("update ATTACHMENTS set ATTACHMENT = null");
        probe->commit();
        id = insertAttachment(*probe, hostile.name, content);
    }
    const auto outsideBefore = sorted(folderEntries(place.path()));
    const std::string target = folder.string() + "/" + std::to_string(id) + "_" + hostile.name;
    // The folders the path names are there, so that only the refusal of a path can stop the write.
    if (!hostile.written) fs::create_directories(fs::path(target).parent_path());
    const auto foldersBefore = everythingIn(folder);

    WindowUnderTest window;
    window.setPaths(database.string(), folder.string() + "/");
    window.extract();

    EXPECT_EQ(sorted(folderEntries(place.path())), outsideBefore);
    EXPECT_FALSE(fs::exists(place.path().parent_path() / "quorvane-escape.jpg"));
    if (hostile.written) {
        EXPECT_EQ(window.takeBoxes(), std::vector<std::string>{"message: Изваждането приключи успешно"});
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{std::to_string(id) + "_" + hostile.name});
        EXPECT_EQ(readFile(target), content);
    } else {
        EXPECT_EQ(window.takeBoxes(), std::vector<std::string>{"error: Cannot create file " + target + "."});
        EXPECT_EQ(everythingIn(folder), foldersBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileExtractNameTest,
                         testing::Values(ExtractName{"ParentFolder", "../quorvane-escape.jpg", false},
                                         ExtractName{"AbsolutePath", "/tmp/quorvane-escape.jpg", false},
                                         ExtractName{"SubFolder", "sub/scan.jpg", false},
                                         ExtractName{"SqlInjection", "'; drop table ATTACHMENTS; --.jpg",
                                                     true},
                                         ExtractName{"NotUtf8", std::string("\xff\xfe\x80\xc0.jpg"), true},
                                         ExtractName{"DotDot", "..", true},
                                         ExtractName{"ControlCharacters", "line\nbreak\ttab\r.jpg", true},
                                         ExtractName{"LongestName", std::string(96, 'x') + ".jpg", true}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

}  // namespace
}  // namespace reliability
