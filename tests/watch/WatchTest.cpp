/*
 * Drives the watch command as a child process against test databases and checks what it does to
 * the files dropped into its inbox. A typical test writes files, starts a WatchProcess, polls with
 * eventually until the folders or the output show the result, stops the process and only then
 * checks its exit code, its output and the stored rows. The WatchTest cases share a fixture and
 * run once for each kind of database access. The WatchStart cases stand alone and cover settings:
 * bad ones must be refused before a file is touched, and one odd one must be accepted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/CliRun.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TmpfsMount.h"
#include "tests/watch/WatchProcess.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Access;
using testsupport::asJpeg;
using testsupport::entriesOf;
using testsupport::jpegContent;
using testsupport::writeBytes;
using watchtest::countOf;
using watchtest::DropFolders;
using watchtest::eventually;
using watchtest::WatchProcess;

// A scanner that writes its file in chunks, pausing between them; a file descriptor stays open throughout.
void writeSlowly(const fs::path& file, const std::string& content, std::size_t chunks,
                 std::chrono::milliseconds pause) {
    // The stream closes only when the function returns, so the file also counts as open during the
    // pause after the last chunk.
    std::ofstream out(file, std::ios::binary);
    // The added 1 keeps the step above zero for short content and the number of writes within
    // chunks: 2097152 bytes in 20 chunks give steps of 104858, that is 19 full writes and a last
    // one of 104850.
    const std::size_t chunk = content.size() / chunks + 1;
    for (std::size_t at = 0; at < content.size(); at += chunk) {
        out.write(content.data() + at, static_cast<std::streamsize>(std::min(chunk, content.size() - at)));
        // Without the flush the bytes could wait in the stream's buffer, and the watch would not
        // see the file grow at each step.
        out.flush();
        std::this_thread::sleep_for(pause);
    }
}

// The reason file of a name in the failed folder: NAME.reason, or for a name too long for that, the
// name's first bytes, "~", a hash and ".reason", no longer than a name may be.
std::optional<std::string> reasonBeside(const fs::path& failed, const std::string& name) {
    // The limit counts bytes, not characters, as std::string::size does.
    constexpr std::size_t kNameMax = 255;
    // The suffix takes 7 bytes, so names of up to 248 bytes get the plain form.
    if (name.size() + std::string(".reason").size() <= kNameMax)
        return testsupport::readBytes(failed / (name + ".reason"));
    // The hash is not worked out again here; the reason file is found by the first 200 bytes of
    // the name and its ending. Two failed names that agree in those 200 bytes could not be told
    // apart, so a test may use only one such name.
    for (const std::string& entry : entriesOf(failed))
        if (entry != name && entry.size() <= kNameMax && entry.starts_with(name.substr(0, 200)) &&
            entry.ends_with(".reason"))
            return testsupport::readBytes(failed / entry);
    // No entry matched; the caller must check for this before it reads the text.
    return std::nullopt;
}

// GoogleTest builds a new fixture for each test and each parameter, so no rows or files carry over
// from one test to the next. A WatchProcess is a local of the test body and is therefore gone
// before the database and the folders are.
class WatchTest : public testing::TestWithParam<Access> {
  protected:
    testsupport::TestDatabase database{{GetParam()}};
    DropFolders folders;
};

// The watch takes a file only once it is whole: neither a file still written in short bursts nor
// one held open through a pause longer than the settle time is stored partly; each is stored once.
TEST_P(WatchTest, StoresEachScanOnceAndWhole) {
    // All names share one number and date and differ in the last part alone, which says how the
    // file arrives.
    const std::string atStart = "7001011234_2005-03-14_start.jpg";
    const std::string bursts = "7001011234_2005-03-14_bursts.jpg";
    const std::string held = "7001011234_2005-03-14_held.jpg";
    const std::string renamed = "7001011234_2005-03-14_renamed.jpg";
    const std::string deleted = "7001011234_2005-03-14_deleted.jpg";
    // The bytes ff and fe occur in no UTF-8 text, so this name must pass through the watch and the
    // database as plain bytes. The dot also ends the hex escape, which would otherwise take in any
    // hex digits that follow.
    const std::string notUtf8 = "7001011234_2005-03-14_\xff\xfe.jpg";
    // Written before the watch starts, so it must be found by looking through the folder and not
    // through news of a change.
    writeBytes(folders.inbox / atStart, jpegContent(1, 5000));
    // This file and the next must be left alone: they may be neither stored, moved nor counted as
    // failed.
    writeBytes(folders.inbox / ".7001011234_2005-03-14_hidden.jpg", "partial");
    writeBytes(folders.inbox / "notes.txt", "not a scan");

    WatchProcess watch(database, folders, {"--json"});
    // Waiting for the first file proves that the watch is running, so the files below arrive under
    // its eyes.
    ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / atStart); })) << watch.child().errSoFar();

    const std::string big = jpegContent(2, 2 << 20);
    const std::string heldContent = jpegContent(3, 300000);
    // With 20 chunks and 100 ms after each, the file keeps growing for about two seconds.
    std::thread scanner(
        [&] { writeSlowly(folders.inbox / bursts, big, 20, std::chrono::milliseconds(100)); });
    // After the first 1000 bytes the size stands still for 1.5 seconds while the file stays open,
    // so an unchanged size alone must not be taken as a sign that the file is whole.
    std::thread holder([&] {
        std::ofstream out(folders.inbox / held, std::ios::binary);
        out.write(heldContent.data(), 1000);
        out.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        out.write(heldContent.data() + 1000, static_cast<std::streamsize>(heldContent.size() - 1000));
    });
    // Written outside the inbox and then renamed into it, so the file appears there complete,
    // without a write in the inbox itself.
    writeBytes(folders.root.path() / renamed, jpegContent(4, 7000));
    fs::rename(folders.root.path() / renamed, folders.inbox / renamed);
    // Gone again almost at once: the watch may notice the name but must neither store it nor
    // report a failure.
    writeBytes(folders.inbox / deleted, jpegContent(5, 100));
    fs::remove(folders.inbox / deleted);
    writeBytes(folders.inbox / notUtf8, jpegContent(6, 900));
    // Both threads are joined before the next ASSERT, because a failed ASSERT returns from the
    // test, and destroying a thread that is still joinable ends the whole program.
    scanner.join();
    holder.join();

    // The deleted file is absent from this set, and the comparison is exact, so an unexpected
    // extra entry in the done folder fails the test as surely as a missing one.
    const std::set<std::string> expected{atStart, bursts, held, renamed, notUtf8};
    ASSERT_TRUE(eventually([&] { return entriesOf(folders.done) == expected; })) << watch.child().errSoFar();
    const auto end = watch.stop(SIGTERM);
    EXPECT_TRUE(end.exitedWith(0)) << end.summary();
    // The five are the names in expected. A file stored twice would raise the first number, and
    // the deleted file, if taken for a failure, the second.
    EXPECT_NE(end.out.find("{\"watch_summary\": {\"stored\": 5, \"failed\": 0"), std::string::npos)
        << end.out;
    EXPECT_EQ(entriesOf(folders.inbox),
              (std::set<std::string>{".7001011234_2005-03-14_hidden.jpg", "notes.txt"}));

    // Comparing whole contents shows that no file was stored while part of it was still to come.
    EXPECT_EQ(watchtest::storedBytes(database, atStart), jpegContent(1, 5000));
    EXPECT_EQ(watchtest::storedBytes(database, bursts), big);
    EXPECT_EQ(watchtest::storedBytes(database, held), heldContent);
    EXPECT_EQ(watchtest::storedBytes(database, renamed), jpegContent(4, 7000));
    EXPECT_EQ(watchtest::storedBytes(database, notUtf8), jpegContent(6, 900));
    EXPECT_EQ(watchtest::rowsNamed(database, deleted), 0);
}

// A file that fails for a reason of its own goes to the failed folder with its reason beside it;
// without one it stays, and is tried again only once it changes.
TEST_P(WatchTest, FailedFilesAreSetAside) {
    // The content is kept so that it can be compared after the move; reason is the beginning of
    // the text expected after "reason: ".
    struct Case {
        std::string name;
        std::string content;
        std::string reason;
    };
    const std::string scan = jpegContent(8, 3000);
    // Between them the cases spoil the name, the date, the content, the patient number and the
    // length. In 2005-13-45 the shape is right but there is no month 13. The lengths add up from
    // 22 bytes of number and date, the run of n and 4 bytes of ".jpg": 22 + 75 + 4 = 101 and 22 +
    // 224 + 4 = 250.
    const std::vector<Case> cases = {
        {"no-date.jpg", "JPEG", "bad name"},
        {"7001011234_2005-03-14_empty.jpg", "", "zero bytes"},
        {"7001011234_2005-13-45_1.jpg", asJpeg("JPEG"), "not a date"},
        {"\xff_2005-13-45_1.jpg", asJpeg("JPEG"), "not a date"},
        {"7001011234_2005-03-14_text.jpg", "a note, not a scan\n", "not a JPEG file"},
        {"7001011234_2005-03-14_cut.jpg", scan.substr(0, scan.size() - 10), "not a whole JPEG"},
        {"0000000000_2005-03-14_nobody.jpg", scan, "no patient with EGN 0000000000"},
        {"123456789012345678901234_2005-03-14_1.jpg", scan,
         "no patient with EGN 123456789012345678901234 (longer than PACIENT.EGN holds)"},
        {"7001011234_2005-03-14_" + std::string(75, 'n') + ".jpg", scan, "name too long: 101 bytes"},
        // NAME.reason would be 257 bytes, more than a folder's names hold.
        {"7001011234_2005-03-14_" + std::string(224, 'n') + ".jpg", scan, "name too long: 250 bytes"},
    };
    for (const Case& c : cases) writeBytes(folders.inbox / c.name, c.content);
    {
        // The inner block ends this watch before another is started on the same inbox further
        // down, as a folder admits one run at a time.
        WatchProcess watch(database, folders, {"--failed-to=" + folders.failed.string()});
        // Each failed file brings a reason file with it, so the ten cases must leave twenty
        // entries.
        ASSERT_TRUE(eventually([&] { return entriesOf(folders.failed).size() == 2 * cases.size(); }))
            << watch.child().errSoFar();
        EXPECT_TRUE(watch.stop().exitedWith(0));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting a file aside must not alter it, not even the one of zero bytes or the one cut
        // short.
        EXPECT_EQ(testsupport::readBytes(folders.failed / c.name), c.content);
        const auto reason = reasonBeside(folders.failed, c.name);
        ASSERT_TRUE(reason);
        // The line break in the searched text pins the end of the name, so a name that was cut or
        // had something added would not match. The name that is not UTF-8 must appear with its own
        // bytes.
        EXPECT_NE(reason->find("file: " + c.name + "\n"), std::string::npos) << *reason;
        EXPECT_NE(reason->find("reason: " + c.reason), std::string::npos) << *reason;
        EXPECT_NE(reason->find("time: "), std::string::npos) << *reason;
    }
    EXPECT_TRUE(entriesOf(folders.inbox).empty());

    // Without a failed folder the file stays; it is looked at again only when it changes.
    const std::string stays = "no-date-either.jpg";
    writeBytes(folders.inbox / stays, "JPEG");
    WatchProcess watch(database, folders);
    // The first failure must have been reported before the quiet time below begins, or the count
    // after it would prove nothing.
    ASSERT_TRUE(eventually([&] { return countOf(watch.child().outSoFar(), "fail    " + stays) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // several rescans and settle times
    EXPECT_EQ(countOf(watch.child().outSoFar(), "fail    " + stays), 1u);
    // The new content is 19 bytes long instead of 4, so the file differs in size as well as in
    // time. It still has no date in its name and must fail a second time.
    writeBytes(folders.inbox / stays, "JPEG, scanned again");
    ASSERT_TRUE(eventually([&] { return countOf(watch.child().outSoFar(), "fail    " + stays) == 2; }));
    EXPECT_TRUE(watch.stop().exitedWith(0));
    // Even after two failures the file is still in the inbox, and no reason file has been put
    // beside it.
    EXPECT_EQ(entriesOf(folders.inbox), std::set<std::string>{stays});
}

// Many files at once, and more arriving while batches run: every one stored once and moved.
TEST_P(WatchTest, ABurstOfFiles) {
    constexpr int kFiles = 2000;
    const auto nameOf = [](int i) { return "7001011234_2005-03-14_burst" + std::to_string(i) + ".jpg"; };
    // Files 0 to 999 are waiting when the watch starts; files 1000 to 1999 arrive while it works.
    for (int i = 0; i < kFiles / 2; ++i) writeBytes(folders.inbox / nameOf(i), jpegContent(i, 1000));
    WatchProcess watch(database, folders);
    for (int i = kFiles / 2; i < kFiles; ++i) {
        writeBytes(folders.inbox / nameOf(i), jpegContent(i, 1000));
        // Pauses follow files 1000, 1200, 1400, 1600 and 1800, so the second half comes in waves
        // and not as one block.
        if (i % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(eventually([&] { return entriesOf(folders.done).size() == kFiles; }))
        << watch.child().errSoFar();
    EXPECT_TRUE(watch.stop().exitedWith(0));
    testsupport::SqlProbe probe(database);
    const std::string burst =
        " from ATTACHMENTS where ORIGINAL_FILENAME starting with '7001011234_2005-03-14_burst'";
    // The two counts are needed together. One file lost and another stored twice would still give
    // 2000 rows, but only 1999 different names.
    EXPECT_EQ(probe.scalar("select count(*)" + burst).integer(), kFiles);
    EXPECT_EQ(probe.scalar("select count(distinct ORIGINAL_FILENAME)" + burst).integer(), kFiles);
}

// A file whose name is taken in the done folder is stored once and stays; it is not stored again at
// every batch, nor after a restart.
TEST_P(WatchTest, AStoredFileThatCannotMoveIsNotStoredAgain) {
    const std::string name = "7001011234_2005-03-14_taken.jpg";
    writeBytes(folders.inbox / name, jpegContent(7, 3000));
    // This file occupies the name in the done folder, so the scan can be stored but not moved
    // there.
    writeBytes(folders.done / name, "an older scan");
    // The first round stores the scan and fails to move it; the second starts a new process, which
    // must recognise the row left by the first.
    for (int restart = 0; restart < 2; ++restart) {
        WatchProcess watch(database, folders);
        ASSERT_TRUE(eventually([&] {
            return watch.child().outSoFar().find("kept    " + name) != std::string::npos;
        })) << watch.child().errSoFar();
        // Time for further passes over the folder: a watch that tried the file again each time
        // would print more than one "kept" line.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const auto end = watch.stop();
        EXPECT_EQ(countOf(end.out, "kept    " + name), 1u) << end.out;
    }
    // With the name free again, a third process can finish the move, and it has to do so without
    // storing the scan once more.
    fs::remove(folders.done / name);
    WatchProcess watch(database, folders);
    ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / name); })) << watch.child().errSoFar();
    const auto end = watch.stop();
    EXPECT_NE(end.out.find("skip    " + name + ": already stored as row"), std::string::npos) << end.out;
    // One row after three processes have dealt with the same file.
    EXPECT_EQ(watchtest::rowsNamed(database, name), 1);
}

// One run per folder: a second watch, or an import, on the watched folder, its done folder or its failed
// folder is refused at once and names the folder; the first goes on. What a killed run left in the
// failed folder is removed first.
TEST_P(WatchTest, ASecondRunOnTheFoldersIsRefused) {
    const std::string name = "7001011234_2005-03-14_locked.jpg";
    const std::string leftover = ".quorvane-reason-0123456789abcdef";
    // Written before the watch starts, since leftovers are cleared at the start of a run.
    writeBytes(folders.failed / leftover, "reason: half written");
    WatchProcess first(database, folders, {"--failed-to=" + folders.failed.string()});
    // The others may start only once the first run has its folders; otherwise one of them could
    // get there first and be the one that is accepted.
    ASSERT_TRUE(eventually([&] { return first.child().errSoFar().find("watching") != std::string::npos; }));
    // Read as soon as "watching" has appeared, so the removal has to be reported before that word.
    EXPECT_NE(first.child().errSoFar().find("removed 1 temporary file(s) left by an interrupted run in " +
                                            folders.failed.string()),
              std::string::npos)
        << first.child().errSoFar();
    EXPECT_TRUE(entriesOf(folders.failed).empty());
    // A second set of folders lets each case below share just one folder with the first run, so
    // the refusal must come from that folder.
    DropFolders other;
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string names;
    };
    // The names field is the folder the message must mention: the inbox for the first two cases,
    // and the target of --move-to for the other two.
    const std::vector<Case> cases = {
        {"a second watch",
         {"watch", "--move-to", other.done.string(), database.connectionName(), folders.inbox.string()},
         folders.inbox.string()},
        {"an import of the folder",
         {"import", database.connectionName(), folders.inbox.string()},
         folders.inbox.string()},
        {"an import into the done folder",
         {"import", "--move-to", folders.done.string(), database.connectionName(), other.inbox.string()},
         folders.done.string()},
        {"an import into the failed folder",
         {"import", "--move-to", folders.failed.string(), database.connectionName(), other.inbox.string()},
         folders.failed.string()},
    };
    // The same name as the file stored at the end but with other content, so the final comparison
    // can tell which of the two reached the database.
    writeBytes(other.inbox / name, jpegContent(1, 100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = testsupport::runChild(
            QUORVANE_CLI, clitest::cliOptions(database, other.home, c.arguments), std::chrono::seconds(60));
        EXPECT_TRUE(run.exitedWith(1)) << run.summary();
        EXPECT_NE(run.err.find("folder " + c.names + " is in use"), std::string::npos) << run.err;
    }
    // Dropped after all the refusals, to show that the first run still works and has kept its
    // folders.
    writeBytes(folders.inbox / name, jpegContent(2, 100));
    ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / name); })) << first.child().errSoFar();
    EXPECT_TRUE(first.stop().exitedWith(0));
    EXPECT_EQ(watchtest::storedBytes(database, name), jpegContent(2, 100));
}

// Each TEST_P above runs twice, with the embedded engine and through a server; accessName supplies
// the suffix of the test names. The plain TEST cases below are not affected.
INSTANTIATE_TEST_SUITE_P(Access, WatchTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

// A root folder for the client library (FIREBIRD) that offers the remote provider alone: a local file
// then finds no engine, as where the embedded engine is not installed.
fs::path rootWithoutEngine(const fs::path& under) {
    // Looks for firebird.msg two levels below each folder of /usr/lib, as in
    // /usr/lib/x86_64-linux-gnu/firebird/3.0. If several versions are installed, the last one
    // visited is used. One must be present, because making a link does not check that its target
    // exists.
    fs::path installed;
    for (const auto& triplet : fs::directory_iterator("/usr/lib"))
        if (fs::exists(triplet.path() / "firebird"))
            for (const auto& version : fs::directory_iterator(triplet.path() / "firebird"))
                if (fs::exists(version.path() / "firebird.msg")) installed = version.path();
    const fs::path root = under / "firebird-root";
    fs::create_directory(root);
    // The real parts are linked, so firebird.conf is the one file that differs from the installed
    // root. Making a link that already exists throws, so this function can be called once per
    // folder.
    for (const char* part : {"plugins", "plugins.conf", "firebird.msg", "intl", "databases.conf"})
        fs::create_symlink(installed / part, root / part);
    writeBytes(root / "firebird.conf", "Providers = Remote\n");
    return root;
}

// Told before any file is touched, with an exit code by whether a restart can mend it: 2 the options,
// 77 a login or an access refused, 78 a setting that names nothing usable; the service's unit lists
// them as codes after which it is not restarted.
TEST(WatchStart, RefusesWhatCannotWork) {
    const testsupport::TestDatabase database;
    const testsupport::TestDatabase onServer{{testsupport::Access::Server}};
    // A database of its own, because dropping the table would spoil the other cases.
    const testsupport::TestDatabase noTable;
    noTable.isql("drop table ATTACHMENTS;");
    // Mounted writable at first, as the database and the done folder have to be put there before
    // the mount is made read-only.
    testsupport::TmpfsMount readOnly(16 << 20, false);
    ASSERT_TRUE(readOnly.mounted()) << readOnly.problem();
    fs::copy_file(database.file(), readOnly.path() / "practice.fdb");
    fs::create_directory(readOnly.path() / "done");
    readOnly.remount(16 << 20, true);
    DropFolders folders;
    const std::string scan = "7001011234_2005-03-14_1.jpg";
    writeBytes(folders.inbox / scan, "JPEG");
    // Serves as the DONE and the FAILED that lie inside FOLDER.
    fs::create_directory(folders.inbox / "inside");
    const fs::path credentials = folders.root.path() / "credentials";
    fs::create_directory(credentials);
    writeBytes(credentials / "isc-password", "");
    const std::string inbox = folders.inbox.string();
    const std::string done = folders.done.string();
    const std::string db = database.connectionName();
    // The says field is a piece of the expected error output. The environment defaults to empty,
    // so that cases without special variables can leave it out.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string says;
        std::vector<std::pair<std::string, std::string>> environment = {};
    };
    // Each case has one thing wrong and otherwise usable arguments, so that the exit code and the
    // message can be put down to it. The refused login puts "not-" before the real password, which
    // can never give the real one. A relative or missing path is not enough for the read-only
    // cases: they need the mount prepared above.
    const std::vector<Case> cases = {
        {"no DONE", {"watch", db, inbox}, 2, "--move-to DONE is required"},
        {"DONE inside FOLDER",
         {"watch", "--move-to", inbox + "/inside", db, inbox},
         2,
         "is FOLDER or inside it"},
        {"DONE holds FOLDER",
         {"watch", "--move-to", folders.root.path().string(), db, inbox},
         2,
         "holds FOLDER"},
        {"FAILED inside FOLDER",
         {"watch", "--move-to", done, "--failed-to", inbox + "/inside", db, inbox},
         2,
         "is FOLDER or inside it"},
        {"bad settle", {"watch", "--settle", "soon", "--move-to", done, db, inbox}, 2, "--settle"},
        {"bad poll", {"watch", "--poll", "often", "--move-to", done, db, inbox}, 2, "--poll"},
        {"empty DATABASE", {"watch", "--move-to", done, "", inbox}, 78, "DATABASE is empty"},
        {"empty FOLDER", {"watch", "--move-to", done, db, ""}, 78, "FOLDER is empty"},
        {"empty DONE", {"watch", "--move-to", "", db, inbox}, 78, "DONE is empty"},
        {"FOLDER missing",
         {"watch", "--move-to", done, db, inbox + "-gone"},
         78,
         inbox + "-gone: No such file"},
        {"FOLDER a file", {"watch", "--move-to", done, db, inbox + "/" + scan}, 78, "not a folder"},
        {"DONE missing",
         {"watch", "--move-to", inbox + "-gone", db, inbox},
         78,
         "DONE " + inbox + "-gone: No such"},
        {"FAILED a file",
         {"watch", "--move-to", done, "--failed-to", inbox + "/" + scan, db, inbox},
         78,
         "FAILED " + inbox + "/" + scan + ": not a folder"},
        {"DONE on a read-only mount",
         {"watch", "--move-to", (readOnly.path() / "done").string(), db, inbox},
         77,
         "add ReadWritePaths=" + (readOnly.path() / "done").string()},
        {"no database",
         {"watch", "--move-to", done, (folders.root.path() / "none.fdb").string(), inbox},
         78,
         "none.fdb: No such file"},
        {"a database on a read-only mount",
         {"watch", "--move-to", done, (readOnly.path() / "practice.fdb").string(), inbox},
         77,
         "add ReadWritePaths=" + (readOnly.path() / "practice.fdb").string()},
        {"no table ATTACHMENTS",
         {"watch", "--move-to", done, noTable.connectionName(), inbox},
         78,
         "table ATTACHMENTS of " + noTable.connectionName() + " cannot be used"},
        {"the login refused",
         {"watch", "--move-to", done, onServer.connectionName(), inbox},
         77,
         "set the user (ISC_USER) and the password",
         {{"ISC_PASSWORD", "not-" + onServer.settings().password}}},
        {"no embedded engine for a local file",
         {"watch", "--move-to", done, db, inbox},
         78,
         "install firebird3.0-server-core",
         {{"FIREBIRD", rootWithoutEngine(folders.root.path()).string()}}},
        {"an empty password credential",
         {"watch", "--move-to", done, onServer.connectionName(), inbox},
         78,
         "the password credential is empty",
         {{"CREDENTIALS_DIRECTORY", credentials.string()}}},
    };
    // The cases share one set of folders, which works because a refused start leaves them as they
    // were.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = testsupport::runChild(
            QUORVANE_CLI, clitest::cliOptions(database, folders.home, c.arguments, c.environment),
            std::chrono::seconds(60));
        EXPECT_TRUE(run.exitedWith(c.exitCode)) << run.summary();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // The scan is still in place and nothing has been added, so the refusal came before any
        // file was handled.
        EXPECT_EQ(entriesOf(folders.inbox), (std::set<std::string>{scan, "inside"}));
    }
}

// The embedded engine needs no password: an empty credential is no mistake there.
TEST(WatchStart, AnEmptyPasswordIsNoMistakeForALocalFile) {
    const testsupport::TestDatabase database;
    DropFolders folders;
    const fs::path credentials = folders.root.path() / "credentials";
    fs::create_directory(credentials);
    writeBytes(credentials / "isc-password", "");
    const std::string name = "7001011234_2005-03-14_local.jpg";
    writeBytes(folders.inbox / name, jpegContent(1, 100));
    // The same credential folder makes a server connection end with 78 in the test above; here the
    // scan must go all the way to the done folder.
    WatchProcess watch(database, folders, {}, {{"CREDENTIALS_DIRECTORY", credentials.string()}});
    ASSERT_TRUE(eventually([&] { return fs::exists(folders.done / name); })) << watch.child().errSoFar();
    EXPECT_TRUE(watch.stop().exitedWith(0));
}

}  // namespace
