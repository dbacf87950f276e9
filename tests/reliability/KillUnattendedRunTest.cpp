/*
 * Kills the command line at moments spread over the length of an undisturbed run, then runs the
 * same command again to its end. A reference run first measures the lines and the time from which
 * KillMoments draws. After each kill the database is validated and its rows and files are compared
 * with contents kept in memory. What is found there gives the counts that the finishing run must
 * report in its JSON summary, so it has to be read before that run starts. Access hides whether
 * all this goes through the embedded engine or a server.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "tests/reliability/KillTrials.h"
#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/TmpfsMount.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using testsupport::readBytes;

const std::string kCli = QUORVANE_CLI;

// Counts finished lines only: "a\nb" gives 1. It measures the reference run and is also handed to
// runAndKill, so that the steps of a kill moment mean the same in both.
std::size_t lineCount(const std::string& out) {
    return static_cast<std::size_t>(std::ranges::count(out, '\n'));
}

// A complete run: the lines it writes and its time, over which the kills are spread.
struct FullRun {
    std::size_t lines = 0;
    std::chrono::milliseconds time{0};
};
// The time includes the start of the process. A failed run is recorded as a test failure, but its
// figures are still returned and the test goes on.
FullRun runToEnd(const testsupport::ChildOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    const auto result = testsupport::runChild(kCli, options, 300s);
    EXPECT_TRUE(result.exitedWith(0)) << result.summary();
    return {lineCount(result.out), std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started)};
}

// Parses from the last summary object to the end of the output, so nothing but white space may
// follow it. Without a summary, or with one that does not parse, the result is an empty object,
// whose counts all read as 0.
QJsonObject summaryOf(const std::string& out) {
    QJsonParseError error;
    const auto at = out.rfind("{\"summary\"");
    if (at == std::string::npos) return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(at)), &error)
        .object()["summary"]
        .toObject();
}

// Returns a reference into scans, valid as long as that vector is. The fallback for an unknown
// name is static because a reference to a local string would dangle.
const std::string& scanBytes(const std::vector<Scan>& scans, const std::string& name) {
    static const std::string none;
    const auto scan = std::ranges::find(scans, name, &Scan::name);
    return scan == scans.end() ? none : scan->bytes;
}

// The hidden temporary files that killed runs left in the folder.
int temporariesIn(const fs::path& folder) {
    // Looks at the folder itself and not below it. A missing folder throws, so the tests create
    // theirs before the first run.
    return static_cast<int>(std::ranges::count_if(
        fs::directory_iterator(folder),
        [](const fs::directory_entry& e) { return e.path().filename().string().starts_with(".quorvane-"); }));
}

// What a run says when it removed leftovers: nothing when there were none.
void expectRemovedTold(const testsupport::ChildExit& result, int leftovers) {
    // The number is part of the text looked for: with 2 leftovers, a run that tells of 3 fails.
    // Callers therefore count before they start the run that removes the files.
    const auto told = result.err.find("removed " + std::to_string(leftovers) + " temporary file(s)");
    if (leftovers > 0)
        EXPECT_NE(told, std::string::npos) << result.err;
    else
        EXPECT_EQ(result.err.find("temporary file(s)"), std::string::npos) << result.err;
}

class KillUnattendedRun : public testing::TestWithParam<Way> {};

// Each trial kills the first run and then the resumed one at two moments, and runs the same command to
// its end; every row that a killed run left whole beside its file is resumed, none is written again.
TEST_P(KillUnattendedRun, AResumedExtractionKilledAnywhereLosesNothingAndTheSameCommandFinishes) {
    const DatabaseTemplate practice;
    // Added to the template's source before any copy is taken, so every trial starts with the same
    // rows and one list of originals serves them all. Some sizes sit on or beside multiples of
    // 65536.
    const std::vector<Original> originals = addAttachments(
        practice.source().file(),
        {65536, 300000, 7, 1, 150000, 65535, 500000, 2048, 90000, 12345, 200000, 3, 131072, 400000, 5000},
        testSeed() + 3);
    // Originals without content give no file and no replaced row, so this is the number of both
    // that a finished extraction must reach.
    const int withContent = static_cast<int>(
        std::ranges::count_if(originals, [](const Original& o) { return o.content.has_value(); }));
    const Access access(GetParam());
    const testsupport::TempDir home;
    // Killed, resumed and finishing runs all get exactly these arguments; only the database and
    // the folder differ between trials.
    auto extract = [&](const fs::path& database, const fs::path& folder) {
        return access.cli(home.path(),
                          {"extract", "--yes", "--resume", "--json", access.name(database), folder.string()});
    };

    const testsupport::TempDir reference;
    const fs::path referenceDb = practice.copyTo(reference.path());
    fs::create_directory(reference.path() / "out");
    const FullRun full = runToEnd(extract(referenceDb, reference.path() / "out"));

    const int trials = trialCount();
    KillMoments moments(full.lines, full.time, testSeed());
    int resumed = 0, extractedAtTheEnd = 0, strayFiles = 0, orphanPages = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const testsupport::TempDir place;
        const fs::path database = practice.copyTo(place.path());
        const fs::path folder = place.path() / "out";
        fs::create_directory(folder);
        // Nothing is reset between the two kills: the second run starts on the database and the
        // folder, temporary files included, as the first one left them.
        for (int kill = 0; kill < 2; ++kill) {
            // The first trial's kills land right after the first row's line, before the commit, so that
            // some row is always left whole beside its file for the finishing run to resume, wherever
            // the seeded moments of the other trials fall.
            const KillMoment moment = trial == 0 ? KillMoment{1, 0ms} : moments.next();
            SCOPED_TRACE("trial " + std::to_string(trial) + ", kill " + std::to_string(kill) + " " +
                         std::to_string(moment.extra.count()) + " ms after line " +
                         std::to_string(moment.steps));
            runAndKill(kCli, extract(database, folder), moment, lineCount);
            const Validation validation = access.validate(database);
            EXPECT_EQ(validation.errors, "");
            // A kill may leave warnings, which are added up for the report; an error in the
            // validation fails the trial.
            orphanPages += validation.warnings;
            checkNothingLost(*access.probe(database), folder, originals);
        }

        // What the finishing run must do: resume each row still whole beside its file, write the others.
        int toResume = 0, toExtract = 0;
        {
            // The probe is destroyed at the end of this block, before the finishing run starts on
            // the same database.
            auto probe = access.probe(database);
            for (const StoredRow& row : readRows(*probe)) {
                // A row without a blob, or with just the letter A in it, needs no more work. For
                // the others the file decides: row 5 named x.jpg is to be resumed if 5_x.jpg
                // exists, and extracted if not.
                if (!row.blob || *row.blob == "A") continue;
                (fs::exists(folder / (std::to_string(row.id) + "_" + row.name)) ? toResume : toExtract) += 1;
            }
        }
        // Must be counted now, since the finishing run removes these files.
        const int leftovers = temporariesIn(folder);
        const auto result = testsupport::runChild(kCli, extract(database, folder), 300s);
        EXPECT_TRUE(result.exitedWith(0)) << "trial " << trial << ": " << result.summary();
        expectRemovedTold(result, leftovers);
        const QJsonObject summary = summaryOf(result.out);
        EXPECT_EQ(summary["resume"].toInt(), toResume) << "trial " << trial;
        EXPECT_EQ(summary["extract"].toInt(), toExtract) << "trial " << trial;
        // Neither count can be negative, so a sum of 0 means that both are 0.
        EXPECT_EQ(summary["differs"].toInt() + summary["fail"].toInt(), 0) << "trial " << trial;
        const ExtractionState finished = checkNothingLost(*access.probe(database), folder, originals);
        // However the work was split between the killed runs and the last one, each original with
        // content must now have its file and its replaced row.
        EXPECT_EQ(finished.filesWritten, withContent) << "trial " << trial;
        EXPECT_EQ(finished.rowsReplaced, withContent) << "trial " << trial;
        resumed += toResume;
        extractedAtTheEnd += toExtract;
        EXPECT_EQ(finished.strayFiles, 0) << "trial " << trial;
        strayFiles += leftovers;
    }
    // If no trial had a row to resume, the comparisons above would hold as 0 == 0 and say nothing
    // about resuming.
    EXPECT_GT(resumed, 0) << "no kill left a file whose row still held its scan";
    report(std::string("resumed extraction kill trials, ") +
               (GetParam() == Way::Embedded ? "embedded" : "server"),
           std::to_string(trials) + " trials of 2 kills, seed " + std::to_string(testSeed()) + "; " +
               std::to_string(resumed) + " rows resumed and " + std::to_string(extractedAtTheEnd) +
               " written by the finishing runs; " + std::to_string(strayFiles) +
               " temporary files left by the kills and removed by the finishing runs; " +
               std::to_string(orphanPages) + " orphan pages, no validation error");
}

// Half of the trials move to a tmpfs, where a move is a copy, a rename and a removal.
TEST_P(KillUnattendedRun, AMovingImportKilledAnywhereKeepsEachScanWholeAndTheSameCommandFinishes) {
    const DatabaseTemplate practice;
    const testsupport::TempDir work;
    const std::vector<Scan> scans =
        writeScans(work.path() / "scans", {65536, 4, 300000, 2048, 700000, 90000, 65537, 5000, 250000, 12},
                   testSeed() + 4, "m");
    testsupport::TmpfsMount otherDisk(64 << 20, false);
    const Access access(GetParam());
    const testsupport::TempDir home;
    auto import = [&](const fs::path& database, const fs::path& folder, const fs::path& dir) {
        return access.cli(home.path(), {"import", "--skip-existing", "--move-to", dir.string(), "--json",
                                        access.name(database), folder.string()});
    };
    // An import moves the scans out of its folder, so each trial gets new copies and the first set
    // stays untouched in work.
    auto placeScans = [&](const fs::path& folder) {
        fs::create_directory(folder);
        for (const Scan& scan : scans) fs::copy_file(work.path() / "scans" / scan.name, folder / scan.name);
    };

    const testsupport::TempDir reference;
    placeScans(reference.path() / "scans");
    fs::create_directory(reference.path() / "done");
    const FullRun full = runToEnd(
        import(practice.copyTo(reference.path()), reference.path() / "scans", reference.path() / "done"));

    const int trials = trialCount();
    // The seed differs by one from that of the extraction trials, so the two tests do not share a
    // sequence of moments.
    KillMoments moments(full.lines, full.time, testSeed() + 1);
    int nothingStored = 0, movedInPart = 0, inBothPlaces = 0, acrossFileSystems = 0, orphanPages = 0,
        copiesRemoved = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const KillMoment moment = moments.next();
        SCOPED_TRACE("trial " + std::to_string(trial) + ", killed " + std::to_string(moment.extra.count()) +
                     " ms after line " + std::to_string(moment.steps));
        const testsupport::TempDir place;
        const fs::path database = practice.copyTo(place.path());
        const fs::path folder = place.path() / "scans";
        placeScans(folder);
        // Odd trials use the tmpfs, 4 of 8 when it is mounted. Without the mount they move within
        // the trial's own folder and are not counted as across.
        const bool across = trial % 2 == 1 && otherDisk.mounted();
        // The tmpfs outlives the trial, so each trial needs a folder of its own there; place is
        // new each time anyway.
        const fs::path dir = across ? otherDisk.path() / std::to_string(trial) : place.path() / "done";
        fs::create_directory(dir);
        acrossFileSystems += across ? 1 : 0;

        runAndKill(kCli, import(database, folder, dir), moment, lineCount);
        const Validation validation = access.validate(database);
        EXPECT_EQ(validation.errors, "");
        orphanPages += validation.warnings;

        // Scores each name: 1 for a row with the whole scan, 100 for one with anything else.
        // Exactly 1 thus means a single good row, while two good rows give 2 and a bad one at
        // least 100. Ids up to 2 are the template's own rows.
        std::map<std::string, int> stored;
        {
            auto probe = access.probe(database);
            for (const StoredRow& row : readRows(*probe))
                if (row.id > 2)
                    stored[row.name] += row.blob && *row.blob == scanBytes(scans, row.name) ? 1 : 100;
        }
        // The rows are committed together, so a kill leaves either none of them or one for every
        // scan, never a part.
        EXPECT_TRUE(stored.empty() || stored.size() == scans.size()) << stored.size() << " files stored";
        int leftInFolder = 0, inDir = 0;
        for (const Scan& scan : scans) {
            const auto here = readBytes(folder / scan.name);
            const auto there = readBytes(dir / scan.name);
            // A scan may be in both folders, when the kill fell between its arrival and its
            // removal, but it must be in at least one, and whole wherever it is.
            EXPECT_TRUE(here || there) << scan.name << " is nowhere";
            EXPECT_TRUE(!here || *here == scan.bytes) << "partial " << folder / scan.name;
            EXPECT_TRUE(!there || *there == scan.bytes) << "partial " << dir / scan.name;
            // The operator[] adds a name it does not find, and stored.empty() is asked again
            // below. The test of there comes first, so that a scan not yet moved adds no entry.
            EXPECT_TRUE(!there || stored[scan.name] == 1)
                << scan.name << " left before its row was committed";
            leftInFolder += here ? 1 : 0;
            inDir += there ? 1 : 0;
            inBothPlaces += here && there ? 1 : 0;
        }
        nothingStored += stored.empty() ? 1 : 0;
        movedInPart += inDir > 0 && leftInFolder > 0 ? 1 : 0;

        const int leftovers = temporariesIn(dir);
        const auto result = testsupport::runChild(kCli, import(database, folder, dir), 300s);
        expectRemovedTold(result, leftovers);
        EXPECT_EQ(temporariesIn(dir), 0);
        copiesRemoved += leftovers;
        if (leftInFolder == 0) {
            // The killed run had finished its job: a drop folder without scans is a quiet night.
            EXPECT_TRUE(result.exitedWith(0)) << result.summary();
            EXPECT_NE(result.err.find("nothing to import"), std::string::npos) << result.err;
        } else {
            EXPECT_TRUE(result.exitedWith(0)) << result.summary();
            const QJsonObject summary = summaryOf(result.out);
            // With nothing stored, all 10 scans are imported and moved. With the rows stored and 4
            // scans left in the folder, the run must import 0, skip 4 and still move those 4.
            EXPECT_EQ(summary["import"].toInt(), stored.empty() ? static_cast<int>(scans.size()) : 0);
            EXPECT_EQ(summary["skip"].toInt(), stored.empty() ? 0 : leftInFolder);
            EXPECT_EQ(summary["moved"].toInt(), leftInFolder);
            EXPECT_EQ(summary["kept"].toInt() + summary["fail"].toInt(), 0);
        }
        auto probe = access.probe(database);
        std::map<std::string, int> rows;
        for (const StoredRow& row : readRows(*probe))
            if (row.id > 2) rows[row.name] += 1;
        for (const Scan& scan : scans) {
            // A second row would mean that the repeated command imported a stored scan again; a
            // name without a row reads as 0.
            EXPECT_EQ(rows[scan.name], 1) << scan.name;
            EXPECT_FALSE(fs::exists(folder / scan.name)) << scan.name;
            // A missing file gives an empty optional, which equals no bytes, so this also checks
            // that the file exists.
            EXPECT_EQ(readBytes(dir / scan.name), scan.bytes) << scan.name;
        }
    }
    report(std::string("moving import kill trials, ") + (GetParam() == Way::Embedded ? "embedded" : "server"),
           std::to_string(trials) + " (" + std::to_string(acrossFileSystems) +
               " across file systems), seed " + std::to_string(testSeed() + 1) +
               "; killed with nothing stored " + std::to_string(nothingStored) + ", while moving " +
               std::to_string(movedInPart) + "; " + std::to_string(inBothPlaces) +
               " scans found in both folders; " + std::to_string(copiesRemoved) +
               " temporary copies left by the kills and removed by the next runs; " +
               std::to_string(orphanPages) + " orphan pages, no validation error");
}

// Runs both tests once for each way, with the way's name at the end of the test's name.
INSTANTIATE_TEST_SUITE_P(Ways, KillUnattendedRun, testing::Values(Way::Embedded, Way::Server), wayName);

}  // namespace
}  // namespace reliability
