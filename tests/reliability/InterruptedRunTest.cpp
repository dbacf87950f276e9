/*
 * Runs the command-line program as a child process, sends it SIGINT or SIGTERM in the middle of
 * its work, and compares what it printed with what the database and folders then hold. Most tests
 * build their arguments with cliRun and signal through runAndSignal, which goes by line count and
 * delay, or signalOnceOut, which goes by a text in the output. parse turns the output into a
 * Printed, expectInterruptedBy checks the interruption, and the test then counts rows and files on
 * its own. The import and extraction trials first time a whole run, because their random moments
 * are spread over its length.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "fileio/FolderLock.h"
#include "tests/reliability/KillTrials.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using testsupport::ChildExit;
using testsupport::ChildOptions;
using testsupport::ChildProcess;

const std::string kCli = QUORVANE_CLI;
// The tests write this many scans and also expect the number in rows, folders and messages. It has
// to stay large enough for a signal to land before the run is done.
constexpr std::size_t kScanCount = 500;

// A last line without its newline still counts here, unlike in lineCount: "a\nb" gives two lines
// here and one there.
std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts newlines only, so a line the child is still writing does not count while its output is
// polled.
std::size_t lineCount(const std::string& out) {
    return static_cast<std::size_t>(std::ranges::count(out, '\n'));
}

// Counts the direct entries of the folder, subfolders included as one each, and throws when the
// folder cannot be opened.
std::size_t filesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Scans that begin and end as a JPEG does, of 2 to 20 kB (or at most `largest` bytes), named after the
// fixture's patients.
void writeJpegs(const fs::path& folder, std::size_t count, std::uint64_t seed, std::size_t largest = 20000) {
    // The same seed gives the same sizes, so a failing run can be repeated. A size is 2000 to
    // 19999 before the cap; with `largest` at 100 each one becomes 100.
    std::mt19937_64 random(seed);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i)
        sizes.push_back(std::min<std::size_t>(largest, 2000 + random() % 18000));
    // The markers go around the scan's bytes, adding four in front and two behind, and the result
    // is written under the scan's own name.
    for (const Scan& scan : writeScans(folder, sizes, seed, "i"))
        writeBytes(folder / scan.name, "\xFF\xD8\xFF\xE0" + scan.bytes + "\xFF\xD9");
}

// What a run printed, in either format: each entry's outcome, the line of the interruption, and the
// summary's counts ("entries" and one per outcome), with where the two lines stood.
struct Printed {
    // In the order printed. Whatever is neither a summary nor an interruption ends up here, so an
    // unexpected line shows as a wrong outcome instead of being dropped.
    std::vector<std::string> outcomes;
    // A count rather than a flag, so that an interruption told twice is noticed.
    int interruptedLines = 0;
    std::string kept;
    std::string signal;  // JSON only
    // Read from JSON only, and empty when the member is absent, which keeps "not told" apart from
    // a told 0.
    std::optional<int> stored, moved;
    std::map<std::string, int> summary;
    // Line indexes from 0; if such a line came more than once, the last one stands here.
    std::optional<std::size_t> interruptedAt, summaryAt;
    std::size_t lines = 0;
};

// "N entries: 3 import, 0 fail, 0 skip; B bytes" as its counts by name, "entries" among them; none
// for another line.
std::optional<std::map<std::string, int>> humanSummary(const std::string& line) {
    // The counts lie between the first ": " and the last "; ". An outcome line that happens to
    // contain both is still turned down below unless it starts with a number and "entry" or
    // "entries".
    const auto colon = line.find(": ");
    const auto semicolon = line.rfind("; ");
    if (colon == std::string::npos || semicolon == std::string::npos || semicolon < colon ||
        !line.ends_with(" bytes"))
        return std::nullopt;
    std::map<std::string, int> counts;
    std::istringstream head(line.substr(0, colon));
    std::string word;
    if (!(head >> counts["entries"] >> word) || (word != "entry" && word != "entries")) return std::nullopt;
    // For "3 entries: 3 import, 0 fail, 0 skip; 900 bytes" the colon is at 9 and the semicolon at
    // 35, so 24 characters from 11 on are split at the commas. The result is entries 3, import 3,
    // fail 0, skip 0. The length cannot go below zero, as ": " itself takes two characters.
    std::istringstream rest(line.substr(colon + 2, semicolon - colon - 2));
    for (std::string part; std::getline(rest, part, ',');) {
        std::istringstream count(part);
        int number = 0;
        // Reading a number skips the blank left after each comma. One part that is not a number
        // and a word rejects the whole line.
        if (!(count >> number >> word)) return std::nullopt;
        counts[word] = number;
    }
    return counts;
}

Printed parse(const std::string& out, bool json) {
    Printed printed;
    const std::vector<std::string> lines = linesOf(out);
    printed.lines = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (json) {
            // A line that is not a JSON object gives an empty object here, so it falls through to
            // the outcomes as an empty string and fails the comparison in expectTold.
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (object.contains("interrupted")) {
                const QJsonObject what = object["interrupted"].toObject();
                ++printed.interruptedLines;
                printed.interruptedAt = i;
                printed.kept = what["kept"].toString().toStdString();
                printed.signal = what["signal"].toString().toStdString();
                // Asking for the member first matters: toInt on a missing one would give 0, which
                // would pass for a told "0 stored".
                if (what.contains("stored")) printed.stored = what["stored"].toInt();
                if (what.contains("moved")) printed.moved = what["moved"].toInt();
            } else if (object.contains("summary")) {
                printed.summaryAt = i;
                const QJsonObject summary = object["summary"].toObject();
                for (auto it = summary.begin(); it != summary.end(); ++it)
                    printed.summary[it.key().toStdString()] = it.value().toInt();
            } else {
                // An object without "outcome" adds an empty string, so it still counts as a line
                // listed.
                printed.outcomes.push_back(object["outcome"].toString().toStdString());
            }
        } else if (line.starts_with("interrupted: ")) {
            ++printed.interruptedLines;
            printed.interruptedAt = i;
            // 13 is the length of "interrupted: ", so the rest of the line is kept word for word
            // for the tests to compare.
            printed.kept = line.substr(13);
        } else if (auto counts = humanSummary(line)) {
            printed.summaryAt = i;
            printed.summary = std::move(*counts);
        } else {
            // The first word is the outcome: "import scan.jpg" gives "import". A line without a
            // blank is taken whole.
            printed.outcomes.push_back(line.substr(0, line.find(' ')));
        }
    }
    return printed;
}

// Every run, interrupted or not: no entry but those of the outcome the run gives every entry, nothing
// of a closed data set or a connection the engine shut down, the summary last and counting what was
// listed, and at most one line of the interruption, right before it.
void expectTold(const ChildExit& result, const Printed& printed, const std::string& outcome) {
    for (const std::string& text : {result.out, result.err}) {
        EXPECT_EQ(text.find("closed dataset"), std::string::npos) << text;
        EXPECT_EQ(text.find("connection shutdown"), std::string::npos) << text;
    }
    // Holds for an empty list too, as when the signal came before the first entry was printed.
    EXPECT_EQ(std::ranges::count(printed.outcomes, outcome), static_cast<long>(printed.outcomes.size()))
        << result.out;
    // Without a summary the checks below have nothing to read. The assertion leaves only this
    // function; the calling test goes on with its own checks.
    ASSERT_TRUE(printed.summaryAt.has_value()) << result.summary() << "\n" << result.out;
    EXPECT_EQ(*printed.summaryAt + 1, printed.lines) << result.out;
    // at() throws when the summary lacks the outcome, which also fails the test, where operator[]
    // would quietly supply a 0.
    EXPECT_EQ(printed.summary.at(outcome), static_cast<int>(printed.outcomes.size()));
    EXPECT_LE(printed.interruptedLines, 1) << result.out;
    if (printed.interruptedAt) {
        EXPECT_EQ(*printed.interruptedAt + 1, *printed.summaryAt) << result.out;
    }
}

// Knows just the two signals these tests send; another one would be called SIGTERM.
std::string signalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// The exit code and the signal a run interrupted by `signal` gives.
void expectInterruptedBy(const ChildExit& result, const Printed& printed, int signal, bool json) {
    // The shell's convention for an end by signal, given here as an exit code: 130 for SIGINT (2)
    // and 143 for SIGTERM (15).
    EXPECT_TRUE(result.exitedWith(128 + signal)) << result.summary();
    EXPECT_EQ(printed.interruptedLines, 1) << result.out;
    if (json) {
        EXPECT_EQ(printed.signal, signalName(signal));
    }
}

// The signal goes to the program's process group, as a terminal's Ctrl-C does.
struct SignalledRun {
    // Whether the child was already seen to have ended just before the signal was sent. A false
    // here does not rule out that it was past its last entry.
    bool endedBefore = false;
    ChildExit result;
};

// Sends the signal once `moment.steps` lines are out and moment.extra has passed since.
SignalledRun runAndSignal(const ChildOptions& options, const KillMoment& moment, int signal) {
    ChildProcess child(kCli, options);
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    // Polls each millisecond, and stops early if the child ends. When the deadline passes, the
    // signal is sent all the same, so a hanging program cannot hold the test here.
    while (child.running() && lineCount(child.outSoFar()) < moment.steps &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(moment.extra);
    // Has to be asked before the signal; afterwards an end caused by the signal could not be told
    // from one that came earlier.
    const bool ended = !child.running();
    child.kill(signal);
    return {ended, child.wait(120s)};
}

// Stops the program once its output holds `text`, sends it the signal while it stands still and lets it
// go on: the signal is there before the program's next entry, wherever the moment fell.
SignalledRun signalOnceOut(const ChildOptions& options, const std::string& text, int signal) {
    ChildProcess child(kCli, options);
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    // Also leaves when the child ends without printing the text, which the flag below then
    // reports.
    while (child.running() && child.outSoFar().find(text) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // The order counts: a stopped process is not handed SIGINT or SIGTERM until SIGCONT, so the
    // signal is pending when the program resumes. Sent without the stop, it would race with the
    // entries still being worked on.
    child.kill(SIGSTOP);
    const bool ended = !child.running();
    child.kill(signal);
    child.kill(SIGCONT);
    return {ended, child.wait(120s)};
}

ChildOptions cliRun(const Access& access, const fs::path& home, std::vector<std::string> arguments,
                    bool json) {
    // The option goes right after the command: {"import", database, folder} becomes {"import",
    // "--json", database, folder}. The list must therefore hold at least the command.
    if (json) arguments.insert(arguments.begin() + 1, "--json");
    return access.cli(home, std::move(arguments));
}

// At least two, so that both signals get a trial; the JSON format first comes up in the third.
int trialsOfEach() { return std::max(2, trialCount() / 2); }

// The run once, whole and unsignalled, in a copy of its own: its lines and its time spread the trials'
// moments over it. Nothing when it does not end well.
std::optional<KillMoments> momentsOfWholeRun(ChildOptions options, std::uint64_t seed) {
    // The time covers the child's start and end as well as its work, as the trials' delays are
    // spread over the same span.
    const auto started = std::chrono::steady_clock::now();
    const ChildExit full = testsupport::runChild(kCli, std::move(options), 300s);
    if (!full.exitedWith(0)) {
        // The function returns a value, so a fatal assertion cannot be used here; the failure is
        // recorded and the caller stops on the empty result.
        ADD_FAILURE() << full.summary();
        return std::nullopt;
    }
    return KillMoments(
        lineCount(full.out),
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started),
        seed);
}

std::string trialTrace(int trial, int signal, const KillMoment& moment) {
    return "trial " + std::to_string(trial) + ", " + signalName(signal) + " " +
           std::to_string(moment.extra.count()) + " ms after line " + std::to_string(moment.steps);
}

// SIGINT and SIGTERM in turn, human lines and JSON Lines in turn.
int signalOf(int trial) { return trial % 2 == 0 ? SIGINT : SIGTERM; }
// Together with signalOf this makes a cycle of four: 0 is SIGINT with human lines, 1 SIGTERM with
// human lines, 2 SIGINT with JSON, 3 SIGTERM with JSON.
bool jsonIn(int trial) { return trial / 2 % 2 == 1; }

class InterruptedRun : public testing::TestWithParam<Way> {
  protected:
    // Each trial works on a fresh copy of this database, so what one run commits does not reach
    // the next.
    const DatabaseTemplate practice;
    const Access access{GetParam()};
    const testsupport::TempDir home, work;
};

TEST_P(InterruptedRun, AnImportSignalledAnywhereStoresNothingOrEverythingAndSaysWhich) {
    const fs::path folder = work.path() / "scans";
    writeJpegs(folder, kScanCount, testSeed() + 5);
    auto import = [&](const fs::path& database, bool json) {
        return cliRun(access, home.path(), {"import", access.name(database), folder.string()}, json);
    };
    // The measured run commits its import, so it gets a database that no trial uses.
    const testsupport::TempDir reference;
    std::optional<KillMoments> moments =
        momentsOfWholeRun(import(practice.copyTo(reference.path()), false), testSeed() + 6);
    ASSERT_TRUE(moments);

    int nothingStored = 0;
    const int trials = trialsOfEach();
    for (int trial = 0; trial < trials; ++trial) {
        const int signal = signalOf(trial);
        const bool json = jsonIn(trial);
        const KillMoment moment = moments->next();
        SCOPED_TRACE(trialTrace(trial, signal, moment));
        const testsupport::TempDir place;
        const fs::path database = practice.copyTo(place.path());
        const SignalledRun run = runAndSignal(import(database, json), moment, signal);
        const Printed printed = parse(run.result.out, json);
        expectTold(run.result, printed, "import");
        // The template brings two rows of its own, which are not the import's.
        const std::int64_t stored = countRows(*access.probe(database)) - 2;
        // The signal came too late to be noticed, so the run must look like one that was left
        // alone: exit code 0 and each scan stored.
        if (printed.interruptedLines == 0) {
            EXPECT_TRUE(run.result.exitedWith(0)) << run.result.summary();
            EXPECT_EQ(stored, static_cast<std::int64_t>(kScanCount));
            continue;
        }
        // A program that had ended before the signal could not have told of an interruption.
        EXPECT_FALSE(run.endedBefore);
        expectInterruptedBy(run.result, printed, signal, json);
        // There is no third result: either no row was stored or the full count was, and the
        // message must agree with the count read from the database.
        if (printed.kept == "nothing stored") {
            EXPECT_EQ(stored, 0);
            ++nothingStored;
        } else {
            EXPECT_EQ(printed.kept, std::to_string(kScanCount) + " stored, the run had committed");
            EXPECT_EQ(stored, static_cast<std::int64_t>(kScanCount));
        }
        if (json) {
            EXPECT_EQ(printed.stored, stored);
        }
    }
    // Keeps the test from passing emptily when each signal came after the commit.
    EXPECT_GT(nothingStored, 0) << "no signal stopped an import halfway";
    report(std::string("interrupted import trials, ") + (GetParam() == Way::Embedded ? "embedded" : "server"),
           std::to_string(trials) + ", seed " + std::to_string(testSeed() + 6) +
               "; stopped with nothing stored " + std::to_string(nothingStored));
}

TEST_P(InterruptedRun, AnExtractionSignalledAnywhereChangesNoRowAndNamesTheFilesItWrote) {
    std::vector<std::size_t> sizes;
    std::mt19937_64 random(testSeed() + 7);
    for (int i = 0; i < 200; ++i) sizes.push_back(2000 + random() % 18000);
    // The rows go into the template itself, so this has to come before the first copyTo; later
    // copies then carry them.
    const std::vector<Original> originals = addAttachments(practice.source().file(), sizes, testSeed() + 7);
    // Rows without content are left out of the number of rows a finished extraction is expected to
    // replace.
    const int withContent = static_cast<int>(
        std::ranges::count_if(originals, [](const Original& o) { return o.content.has_value(); }));
    auto extract = [&](const fs::path& database, const fs::path& folder, bool json) {
        return cliRun(access, home.path(), {"extract", "--yes", access.name(database), folder.string()},
                      json);
    };
    const testsupport::TempDir reference;
    fs::create_directory(reference.path() / "out");
    std::optional<KillMoments> moments = momentsOfWholeRun(
        extract(practice.copyTo(reference.path()), reference.path() / "out", false), testSeed() + 8);
    ASSERT_TRUE(moments);

    int nothingStored = 0;
    const int trials = trialsOfEach();
    for (int trial = 0; trial < trials; ++trial) {
        const int signal = signalOf(trial);
        const bool json = jsonIn(trial);
        // Drawn for trial 0 too, although its signal waits for a text instead; the moment in that
        // trial's trace is not when its signal came.
        const KillMoment moment = moments->next();
        SCOPED_TRACE(trialTrace(trial, signal, moment));
        const testsupport::TempDir place;
        const fs::path database = practice.copyTo(place.path());
        const fs::path folder = place.path() / "out";
        fs::create_directory(folder);
        // A fast disk can take the whole extraction before any random moment comes: the first trial is
        // signalled at the first row written, held still meanwhile, so one always stops halfway.
        const SignalledRun run = trial == 0
                                     ? signalOnceOut(extract(database, folder, json), "extract ", signal)
                                     : runAndSignal(extract(database, folder, json), moment, signal);
        const Printed printed = parse(run.result.out, json);
        expectTold(run.result, printed, "extract");
        const ExtractionState state = checkNothingLost(*access.probe(database), folder, originals);
        EXPECT_EQ(state.strayFiles, 0);
        const int listed = static_cast<int>(printed.outcomes.size());
        if (printed.interruptedLines == 0) {
            EXPECT_TRUE(run.result.exitedWith(0)) << run.result.summary();
            // An undisturbed run replaces exactly the rows that had content, no matter how many
            // other rows were added.
            EXPECT_EQ(state.rowsReplaced, withContent);
            continue;
        }
        EXPECT_FALSE(run.endedBefore);
        expectInterruptedBy(run.result, printed, signal, json);
        if (printed.kept.starts_with("nothing stored")) {
            // With 3 entries listed the message must end in "; the 3 files written stay in", the
            // folder and the hint at --resume. With none listed that part is missing altogether.
            EXPECT_EQ(printed.kept,
                      "nothing stored, every row keeps its scan" +
                          (listed == 0 ? std::string()
                                       : "; the " + std::to_string(listed) + " files written stay in " +
                                             folder.string() + " (extract --resume takes them)"));
            EXPECT_EQ(state.rowsReplaced, 0);
            // The files found on disk must match the lines printed, so a file written but not
            // told, or told but not written, fails here.
            EXPECT_EQ(state.filesWritten, listed);
            if (json) {
                EXPECT_EQ(printed.stored, 0);
            }
            ++nothingStored;
        } else {
            EXPECT_EQ(printed.kept,
                      std::to_string(withContent) + " rows replaced by their files, the run had committed");
            EXPECT_EQ(state.rowsReplaced, withContent);
            if (json) {
                EXPECT_EQ(printed.stored, withContent);
            }
        }
    }
    EXPECT_GT(nothingStored, 0) << "no signal stopped an extraction halfway";
    report(std::string("interrupted extraction trials, ") +
               (GetParam() == Way::Embedded ? "embedded" : "server"),
           std::to_string(trials) + ", seed " + std::to_string(testSeed() + 8) +
               "; stopped with nothing stored " + std::to_string(nothingStored));
}

// A moving import keeps what it committed: before the commit nothing is stored or moved; after it every
// row stays, the files moved stay moved, and the others wait in the folder.
struct MovingCase {
    const char* name;
    // Has to be text of the format that `json` selects: the first case waits for a human line, the
    // second for a JSON member.
    const char* signalWhenOut;  // in the human output
    int signal;
    bool json;
    // Whether the signal falls after the commit, which decides between the two sets of
    // expectations in the test.
    bool committed;
};
// Lines beginning with "import" come out before the commit and "moved" lines after it, so the
// first of each kind marks its side.
const MovingCase kMovingCases[] = {
    {"BeforeTheCommit", "import ", SIGINT, false, false},
    {"WhileMoving", "\"outcome\": \"moved\"", SIGTERM, true, true},
};

class InterruptedMovingImport : public testing::TestWithParam<std::tuple<Way, MovingCase>> {};

TEST_P(InterruptedMovingImport, KeepsWhatItCommittedAndSaysSo) {
    const auto& [way, which] = GetParam();
    const DatabaseTemplate practice;
    const Access access(way);
    const testsupport::TempDir home, place;
    const fs::path folder = place.path() / "scans", dir = place.path() / "done";
    writeJpegs(folder, kScanCount, testSeed() + 9);
    fs::create_directory(dir);
    const fs::path database = practice.copyTo(place.path());

    const SignalledRun run = signalOnceOut(
        cliRun(access, home.path(),
               {"import", "--move-to", dir.string(), access.name(database), folder.string()}, which.json),
        which.signalWhenOut, which.signal);
    EXPECT_FALSE(run.endedBefore) << "the run had ended before its signal";
    const ChildExit& result = run.result;
    const Printed printed = parse(result.out, which.json);
    expectInterruptedBy(result, printed, which.signal, which.json);
    const std::int64_t stored = countRows(*access.probe(database)) - 2;
    // The outcomes mix "import" and "moved" here, which is why expectTold, made for a single
    // outcome, is not used.
    const auto moved = static_cast<std::size_t>(std::ranges::count(printed.outcomes, "moved"));
    // No file may be lost or doubled: with 120 moved, 120 must be in the target and 380 still in
    // the scans' folder.
    EXPECT_EQ(filesIn(dir), moved);
    EXPECT_EQ(filesIn(folder), kScanCount - moved);
    if (!which.committed) {
        EXPECT_EQ(printed.kept, "nothing stored");
        EXPECT_EQ(stored, 0);
        EXPECT_EQ(moved, 0u);
        return;
    }
    EXPECT_EQ(stored, static_cast<std::int64_t>(kScanCount));
    // Both bounds are needed to show that the run stopped while moving, neither before its first
    // file nor after its last.
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, kScanCount);
    EXPECT_EQ(printed.kept, std::to_string(kScanCount) + " stored, the run had committed; " +
                                std::to_string(moved) + " of " + std::to_string(kScanCount) +
                                " files moved to " + dir.string() + ", the others stay in " +
                                folder.string());
    // The summary counts the imported rows in full, whether or not their files were moved.
    EXPECT_EQ(printed.summary.at("import"), static_cast<int>(kScanCount));
    if (which.json) {
        EXPECT_EQ(printed.stored, static_cast<int>(kScanCount));
        EXPECT_EQ(printed.moved, static_cast<int>(moved));
    }
}

// The commands that write nothing stop at their next entry too, and their summary counts what they
// looked at.
struct ReadOnlyCase {
    const char* name;
    const char* command;
    int signal;
    bool json;
};
// Between them the cases cover both signals and both formats without running each combination.
const ReadOnlyCase kReadOnlyCases[] = {
    {"Check", "check", SIGINT, false},
    {"Verify", "verify", SIGTERM, true},
    {"VerifyExtracted", "verify-extracted", SIGINT, true},
};

class InterruptedReadOnlyRun : public testing::TestWithParam<std::tuple<Way, ReadOnlyCase>> {};

TEST_P(InterruptedReadOnlyRun, StopsAtTheNextEntryAndCountsWhatItLookedAt) {
    const auto& [way, which] = GetParam();
    const DatabaseTemplate practice;
    const Access access(way);
    const testsupport::TempDir home, place;
    const fs::path database = practice.copyTo(place.path());
    // Many entries, each quickly done: the run is far from its end when it stops.
    constexpr std::size_t kEntries = 2000;
    const fs::path folder = place.path() / "scans";
    fs::create_directory(folder);
    if (std::string(which.command) == "verify-extracted") {
        // Rows that hold the placeholder "A" of an extraction, their files gone.
        auto probe = embeddedProbe(database);
        // The counter runs from 0 to 1999 and is part of the name, so no two rows share one; the
        // ids come from the generator.
        probe->execute(
            "execute block as declare i integer = 0; begin while (i < " + std::to_string(kEntries) +
            ") do begin insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, PACIENT_ID, "
            "PREGLED_ID, CREATION_DATE, CREATION_TIME, DESCRIPTION) values (gen_id(GEN_ATTACHMENT, 1), "
            "'9003035555_2007-07-07_' || :i || '.jpg', 100, 'A', 3, 31, '2007-07-07', '00:00:00', ''); "
            "i = i + 1; end end");
        // Without the commit the program, on a connection of its own, would not see these rows.
        // The probe is destroyed at the end of this block, before the program starts.
        probe->commit();
    } else {
        // The cap of 100 bytes keeps writing and reading 2000 files quick.
        writeJpegs(folder, kEntries, testSeed() + 10, 100);
    }

    // Such a run may be past its last entry, ending, when its first line is read here: that run says
    // nothing of the stop, and the next one is tried.
    ChildExit result;
    // Declared outside the loop, because the checks after it look at the last attempt.
    Printed printed;
    // Repeating on the same database and folder is possible because these commands change neither.
    // If all five attempts come too late, the checks below fail.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const SignalledRun run = signalOnceOut(
            cliRun(access, home.path(), {which.command, access.name(database), folder.string()}, which.json),
            which.json ? "\"outcome\"" : "\n", which.signal);
        result = run.result;
        printed = parse(result.out, which.json);
        // Only a run that listed all 2000 entries and was not ended by a signal is excused. One
        // that fell short without telling of the interruption leaves the loop and fails.
        const bool tooLate = run.endedBefore || (printed.interruptedLines == 0 && result.signal == 0 &&
                                                 printed.outcomes.size() == kEntries);
        if (!tooLate) break;
    }
    expectInterruptedBy(result, printed, which.signal, which.json);
    EXPECT_EQ(printed.kept, "the entries not counted below were not looked at");
    ASSERT_TRUE(printed.summaryAt.has_value()) << result.out;
    EXPECT_EQ(printed.summary.at("entries"), static_cast<int>(printed.outcomes.size()));
    EXPECT_GT(printed.outcomes.size(), 0u);
    // Fewer entries than exist proves that the run stopped early; the check above it proves that
    // it had begun.
    EXPECT_LT(printed.outcomes.size(), kEntries);
}

// A run that waits for another's folder waits on the signals too.
TEST(InterruptedWait, ARunWaitingForItsFolderEndsAtTheSignal) {
    const DatabaseTemplate practice;
    const Access access(Way::Embedded);
    const testsupport::TempDir home, place;
    const fs::path folder = place.path() / "scans";
    writeJpegs(folder, 3, testSeed() + 11);
    const fs::path database = practice.copyTo(place.path());
    // Held by the test until its end, so the child cannot get the folder and has to keep waiting.
    const fileio::FolderLock otherRun(folder.string(), false);

    ChildProcess child(kCli,
                       access.cli(home.path(), {"import", "--wait", access.name(database), folder.string()}));
    // Gives the child time to start and reach the folder. Still running after that, with only
    // three scans to import, it must be waiting.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(child.running()) << child.wait(1s).summary();
    child.kill(SIGTERM);
    const ChildExit result = child.wait(20s);
    EXPECT_TRUE(result.exitedWith(143)) << result.summary();
    // No entry was reached, so the summary is made of zeros, yet it is still printed, after the
    // line of the interruption.
    EXPECT_EQ(result.out, "interrupted: nothing stored\n0 entries: 0 import, 0 fail, 0 skip; 0 bytes\n");
    // Just the template's own two rows: the import stored nothing.
    EXPECT_EQ(countRows(*embeddedProbe(database)), 2);
}

// Works for any case type with a `name`, giving for example "EmbeddedWhileMoving" or
// "ServerCheck". The names must be unique within a suite and free of blanks and punctuation, as
// GoogleTest requires.
template <class Case>
std::string caseName(const testing::TestParamInfo<std::tuple<Way, Case>>& param) {
    return std::string(std::get<0>(param.param) == Way::Embedded ? "Embedded" : "Server") +
           std::get<1>(param.param).name;
}

INSTANTIATE_TEST_SUITE_P(Ways, InterruptedRun, testing::Values(Way::Embedded, Way::Server), wayName);
// Each case runs in both ways: four tests here and six in the suite below.
INSTANTIATE_TEST_SUITE_P(Cases, InterruptedMovingImport,
                         testing::Combine(testing::Values(Way::Embedded, Way::Server),
                                          testing::ValuesIn(kMovingCases)),
                         caseName<MovingCase>);
INSTANTIATE_TEST_SUITE_P(Cases, InterruptedReadOnlyRun,
                         testing::Combine(testing::Values(Way::Embedded, Way::Server),
                                          testing::ValuesIn(kReadOnlyCases)),
                         caseName<ReadOnlyCase>);

}  // namespace
}  // namespace reliability
