/*
 * Supplies the reliability tests with seeded data, database copies, kill timing and checks of what
 * a broken run leaves behind. A kill test goes through killTrials, which for each trial copies the
 * template, lets runAndKill end the driver at a moment drawn by KillMoments, validates the copy
 * with gfix and hands it to the caller's own check. Progress is read from the child's output by
 * counting lines with a known prefix. Test data and kill moments come from seeds, so the same seed
 * draws the same bytes and the same moments. Findings about the data are mostly raised as
 * non-fatal gtest expectations, so one run can show several.
 */
#include "tests/reliability/ReliabilitySupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "db/Blob.h"
#include "db/DateTime.h"
#include "db/Statement.h"

namespace reliability {

namespace fs = std::filesystem;
using testsupport::ChildOptions;

namespace {

// Identity numbers and days that the fixture's look-ups know.
const char* const kNamePatterns[] = {"7001011234_2005-03-14", "8502029876_2006-06-06",
                                     "9003035555_2007-07-07", "6504047777_2008-08-08"};

}  // namespace

std::uint64_t testSeed() {
    // An empty variable counts as unset. The text is read as decimal, and one that does not begin
    // with a number gives 0.
    if (const char* seed = std::getenv("QUORVANE_RELIABILITY_SEED"); seed != nullptr && *seed != '\0')
        return std::strtoull(seed, nullptr, 10);
    return 20260615;
}

std::string randomBytes(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    std::size_t at = 0;
    while (at < size) {
        const std::uint64_t word = random();
        // The last word may be used in part: 20 bytes take 8, 8 and then 4 from three draws. A
        // size of 0 draws nothing, so the generator's state stays as it was.
        const std::size_t n = std::min<std::size_t>(8, size - at);
        std::memcpy(bytes.data() + at, &word, n);
        at += n;
    }
    return bytes;
}

std::vector<Scan> writeScans(const fs::path& folder, const std::vector<std::size_t>& sizes,
                             std::uint64_t seed, const std::string& prefix) {
    std::mt19937_64 random(seed);
    std::vector<Scan> scans;
    fs::create_directories(folder);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The patterns repeat after four scans, and the running number keeps the names apart: with
        // prefix "s", the first and fifth scans are 7001011234_2005-03-14_s1.jpg and
        // 7001011234_2005-03-14_s5.jpg.
        Scan scan{std::string(kNamePatterns[i % std::size(kNamePatterns)]) + "_" + prefix +
                      std::to_string(i + 1) + ".jpg",
                  randomBytes(random, sizes[i])};
        // Framed as a JPEG, which the command line and the watch take; what is too short for both markers
        // stays as it is.
        if (scan.bytes.size() >= 4) {
            // Both markers overwrite bytes already there, so the scan keeps the size asked for;
            // one of 4 bytes becomes just FF D8 FF D9.
            scan.bytes.replace(0, 2, "\xFF\xD8");
            scan.bytes.replace(scan.bytes.size() - 2, 2, "\xFF\xD9");
        }
        writeBytes(folder / scan.name, scan.bytes);
        scans.push_back(std::move(scan));
    }
    return scans;
}

std::vector<StoredRow> readRows(testsupport::SqlProbe& probe) {
    db::Statement statement(probe.database());
    statement.prepare(probe.transaction(),
                      "select ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT from ATTACHMENTS order by ID");
    statement.execute(probe.transaction());
    db::CursorGuard cursor(statement);
    std::vector<StoredRow> rows;
    while (statement.fetch()) {
        StoredRow row;
        row.id = static_cast<std::int32_t>(statement.value(0).integer());
        // A null name is left as an empty string, whereas a null size or BLOB stays an empty
        // optional that the checks can tell from 0 or an empty BLOB.
        if (!statement.isNull(1)) row.name = statement.value(1).bytes;
        if (!statement.isNull(2)) row.fileSize = static_cast<std::int32_t>(statement.value(2).integer());
        if (!statement.isNull(3))
            row.blob = db::readBlob(probe.database(), probe.transaction(), statement.value(3).blobId());
        rows.push_back(std::move(row));
    }
    cursor.close();
    return rows;
}

std::int64_t countRows(testsupport::SqlProbe& probe) {
    return probe.scalar("select count(*) from ATTACHMENTS").integer();
}

DatabaseTemplate::DatabaseTemplate() = default;

fs::path DatabaseTemplate::copyTo(const fs::path& folder) const {
    const fs::path copy = folder / "practice.fdb";
    // Rows added to the source beforehand, as by addAttachments, are carried into each later copy.
    // An earlier practice.fdb in the folder is replaced.
    fs::copy_file(source_.file(), copy, fs::copy_options::overwrite_existing);
    return copy;
}

// Leaves the password empty, which validateDatabase takes as the sign to remove ISC_PASSWORD from
// gfix's environment.
db::ConnectionSettings embeddedSettings() {
    db::ConnectionSettings settings;
    settings.userName = "ZELMORAN";
    return settings;
}

std::unique_ptr<testsupport::SqlProbe> embeddedProbe(const fs::path& file) {
    return std::make_unique<testsupport::SqlProbe>(embeddedSettings(), file.string());
}

Validation validateDatabase(const fs::path& file) {
    return validateDatabase(file.string(), embeddedSettings());
}

Validation validateDatabase(const std::string& connectionName, const db::ConnectionSettings& account) {
    ChildOptions options;
    options.arguments = {"-v", "-full", "-n", connectionName};
    // The password travels in the environment, never on a command line.
    options.environment = {{"ISC_USER", account.userName}};
    if (account.password.empty()) {
        // Otherwise gfix could inherit a password from the test's own environment.
        options.unsetEnvironment = {"ISC_PASSWORD"};
    } else {
        options.environment.emplace_back("ISC_PASSWORD", account.password);
    }
    const testsupport::ChildExit result = testsupport::runChild("gfix", options, 300s);
    Validation validation;
    // A failed gfix run counts as an error even when it printed nothing, so an empty errors string
    // also means that it exited with 0.
    if (!result.exitedWith(0)) validation.errors = "gfix: " + result.summary() + "\n";
    // gfix sums up as "Summary of validation errors" and one line per kind: "Number of <kind>
    // <errors|warnings>\t: <n>".
    std::istringstream lines(result.out + result.err);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.find("Summary of validation errors") != std::string::npos) continue;
        // The count follows the last colon: "Number of record level warnings\t: 3" adds 3 to the
        // warnings. A line about warnings without a colon falls to the errors, as does any other
        // text not skipped above, so unexpected output cannot pass unnoticed.
        const auto colon = line.rfind(':');
        if (line.find("warnings") != std::string::npos && colon != std::string::npos) {
            validation.warnings += std::atoi(line.c_str() + colon + 1);
        } else {
            validation.errors += line + "\n";
        }
    }
    return validation;
}

std::int32_t insertAttachment(testsupport::SqlProbe& probe, const std::string& name,
                              const std::optional<std::string>& content) {
    // Drawing from the generator first gives the key to both the insert and the caller. Generators
    // stand outside transactions, so a number drawn is not given back if the insert fails.
    const auto id = static_cast<std::int32_t>(
        probe.scalar("select gen_id(GEN_ATTACHMENT, 1) from rdb$database").integer());
    db::Statement statement(probe.database());
    statement.prepare(probe.transaction(),
                      "insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, PACIENT_ID, "
                      "PREGLED_ID, CREATION_DATE, CREATION_TIME) values (?, ?, ?, ?, 1, 12, ?, ?)");
    statement.bindInt32(0, id);
    statement.bindText(1, name);
    statement.bindInt32(2, static_cast<std::int32_t>(content ? content->size() : 0));
    if (content) {
        // The BLOB is written in the same transaction as the insert, and before it, because the
        // row stores only the BLOB's id.
        statement.bindBlob(3, db::writeBlob(probe.database(), probe.transaction(), *content));
    } else {
        statement.bindNull(3);
    }
    statement.bindDate(4, db::toIscDate(db::makeDateTime(2005, 3, 14)));
    statement.bindTime(5, db::toIscTime(db::makeTime(10, 15, 30)));
    statement.execute(probe.transaction());
    // Committed here so that other connections, such as the one of a driver started later, can see
    // the row.
    probe.commit();
    return id;
}

std::vector<Original> addAttachments(const fs::path& database, const std::vector<std::size_t>& sizes,
                                     std::uint64_t seed) {
    // These two describe rows the database must already hold; they are not inserted here. The
    // second has no content, which lets the checks cover a null BLOB.
    std::vector<Original> originals = {{1, "7001011234_2005-03-14_1.jpg", std::string("JPEG1")},
                                       {2, "8502029876_2006-06-06_1.jpg", std::nullopt}};
    std::mt19937_64 random(seed);
    auto probe = embeddedProbe(database);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The same name twice: the key keeps their files apart.
        const std::string name =
            i == 1 ? originals.back().name : "9003035555_2007-07-07_" + std::to_string(i) + ".jpg";
        const std::string content = randomBytes(random, sizes[i]);
        originals.push_back({insertAttachment(*probe, name, content), name, content});
    }
    return originals;
}

ExtractionState checkNothingLost(const fs::path& database, const fs::path& folder,
                                 const std::vector<Original>& originals) {
    auto probe = embeddedProbe(database);
    return checkNothingLost(*probe, folder, originals);
}

ExtractionState checkNothingLost(testsupport::SqlProbe& probe, const fs::path& folder,
                                 const std::vector<Original>& originals) {
    ExtractionState state;
    std::map<std::int32_t, StoredRow> rows;
    // Keyed by ID, since names may repeat among the rows.
    for (StoredRow& row : readRows(probe)) rows[row.id] = std::move(row);
    std::set<std::string> targets;
    for (const Original& original : originals) {
        // The key leads the target's name: row 1 belongs in 1_7001011234_2005-03-14_1.jpg. Two
        // rows with the same ORIGINAL_FILENAME thus have different targets.
        const std::string fileName = std::to_string(original.id) + "_" + original.name;
        targets.insert(fileName);
        const fs::path target = folder / fileName;
        const bool fileThere = fs::is_regular_file(target);
        // A row that has vanished makes at() throw, which ends the check at once rather than
        // adding a failed expectation.
        const StoredRow& row = rows.at(original.id);
        // The target was already noted above, so a file wrongly written for an empty row fails
        // here but is not counted as a stray as well.
        if (!original.content) {
            EXPECT_FALSE(fileThere) << target;
            EXPECT_FALSE(row.blob) << "row " << original.id;
            continue;
        }
        if (fileThere) {
            ++state.filesWritten;
            EXPECT_TRUE(readFile(target) == *original.content) << "partial or wrong file " << target;
        }
        // Compared as optionals: a null BLOB equals neither the scan nor "A" and so fails the
        // expectation below.
        const bool whole = row.blob == original.content;
        const bool replaced = row.blob == std::optional<std::string>("A");
        EXPECT_TRUE(whole || replaced) << "row " << original.id << " holds neither its scan nor \"A\"";
        // A scan whose own content is "A" counts as whole, not as replaced, because its BLOB
        // cannot show whether the extraction reached it.
        if (replaced && !whole) {
            ++state.rowsReplaced;
            EXPECT_TRUE(fileThere) << "row " << original.id << " gave up its scan but " << target
                                   << " is missing";
        }
        // A null FILE_SIZE fails too, as an empty optional never equals a number.
        EXPECT_EQ(row.fileSize, static_cast<std::int32_t>(original.content->size())) << "row " << original.id;
    }
    // Looks at the folder's direct entries only; a subfolder counts as one stray. The folder must
    // exist, or the iterator throws.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!targets.count(entry.path().filename().string())) ++state.strayFiles;
    }
    return state;
}

// For 200 steps in 4000 ms, the wait between steps is drawn from 0 to 8000 / 201 = 39 ms, and at
// the ends from 0 to 4000 ms. In a 1000 ms run the first bound would be 9 ms, so the floor of 20
// applies. Both bounds are inclusive, as is the range of steps from 0 to 200.
KillMoments::KillMoments(std::size_t steps, std::chrono::milliseconds run, std::uint64_t seed)
    : random_(seed),
      lastStep_(steps),
      steps_(0, steps),
      betweenSteps_(0, std::max<long>(20, 2 * run.count() / static_cast<long>(steps + 1))),
      atTheEnds_(0, std::max<long>(20, run.count())) {}

KillMoment KillMoments::next() {
    KillMoment moment;
    // A quarter of the moments go after the last step: the end of a run is
    // short, but its commit is where all or nothing is decided.
    moment.steps = random_() % 4 == 0 ? lastStep_ : steps_(random_);
    const bool atAnEnd = moment.steps == 0 || moment.steps == lastStep_;
    moment.extra = std::chrono::milliseconds(atAnEnd ? atTheEnds_(random_) : betweenSteps_(random_));
    return moment;
}

// Both overloads end here; stepsIn is given the whole output so far at each poll, so it must count
// from the beginning and not just what is new.
bool runAndKill(const std::string& program, const ChildOptions& options, const KillMoment& moment,
                const std::function<std::size_t(const std::string&)>& stepsIn) {
    testsupport::ChildProcess child(program, options);
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    // Waiting ends when the steps are reached, the program ends, or 300 s have passed. Checking
    // running() keeps a run that fails early from holding the test until the deadline.
    while (child.running() && stepsIn(child.outSoFar()) < moment.steps &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(moment.extra);
    // Must be read before the kill, after which an ended run and a killed one would look the same.
    const bool ended = !child.running();
    child.kill(SIGKILL);
    const testsupport::ChildExit result = child.wait(60s);
    // The exit of a killed run is not judged, since SIGKILL leaves it no chance to end with 0.
    if (ended) {
        EXPECT_TRUE(result.exitedWith(0)) << result.summary();
    }
    return ended;
}

bool runAndKill(const ChildOptions& options, const KillMoment& moment) {
    return runAndKill(kDriver, options, moment,
                      [](const std::string& out) { return linesWith(out, "progress|").size(); });
}

int killTrials(const DatabaseTemplate& practice, const std::string& what, const std::string& step,
               std::size_t steps, std::chrono::milliseconds run,
               const std::function<ChildOptions(const fs::path&, const fs::path&)>& optionsFor,
               const std::function<void(const fs::path&, const fs::path&, bool)>& afterKill) {
    const int trials = kSanitized ? 8 : 20;
    // One generator serves all trials, so each continues the sequence and a reported seed brings
    // back the same series of moments.
    KillMoments moments(steps, run, testSeed());
    report(what + " kill trials", std::to_string(trials) + ", seed " + std::to_string(testSeed()) +
                                      ", full run " + std::to_string(run.count()) + " ms in " +
                                      std::to_string(steps) + " steps");
    int orphanPages = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const KillMoment moment = moments.next();
        SCOPED_TRACE("trial " + std::to_string(trial) + ", killed " + std::to_string(moment.extra.count()) +
                     " ms after " + step + " " + std::to_string(moment.steps));
        // Made anew in each pass, so files left by one killed run cannot reach the next trial's
        // checks.
        const testsupport::TempDir place;
        const fs::path database = practice.copyTo(place.path());
        const bool endedBeforeTheKill = runAndKill(optionsFor(database, place.path()), moment);
        // Validated before afterKill, which may open or change the database, so that gfix judges
        // what the kill left.
        const Validation validation = validateDatabase(database);
        EXPECT_EQ(validation.errors, "");
        orphanPages += validation.warnings;
        afterKill(database, place.path(), endedBeforeTheKill);
    }
    return orphanPages;
}

// Matches only at the start of a line and keeps the order: "progress|3" with prefix "progress|"
// gives "3". A last line without its newline is included, so output still being written may give a
// shortened value.
std::vector<std::string> linesWith(const std::string& output, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

bool hasLine(const std::string& output, const std::string& line) {
    // The first test finds the line at the very start of the output, the second anywhere later.
    // Both want the closing newline, so neither a longer line that begins the same way nor an
    // unfinished one matches.
    return output.rfind(line + "\n", 0) == 0 || output.find("\n" + line + "\n") != std::string::npos;
}

long peakResidentKb(const std::string& output) {
    const auto values = linesWith(output, "peak-rss-kb|");
    if (values.empty()) return -1;
    // If the driver reported several times, the last value counts.
    return std::strtol(values.back().c_str(), nullptr, 10);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    // Copied into a string because setenv may invalidate what getenv returned. The optional keeps
    // a variable that was unset apart from one that was empty, so the destructor knows whether to
    // restore or remove it.
    if (const char* previous = std::getenv(name)) previous_ = previous;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void report(const std::string& name, const std::string& value) {
    std::printf("[figure] %s: %s\n", name.c_str(), value.c_str());
    // Stdout is buffered when it goes to a file or pipe; flushing puts the figure in the log even
    // if the test process dies later.
    std::fflush(stdout);
}

}  // namespace reliability
