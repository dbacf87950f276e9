#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "db/ConnectionSettings.h"
#include "tests/reliability/PrivateServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DriverHome.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"

namespace reliability {

using namespace std::chrono_literals;
using testsupport::DriverHome;
using testsupport::readFile;
using testsupport::writeBytes;

inline const std::string kDriver = QUORVANE_BINARY_DIR "/tests/reliability/reliability_driver";
inline constexpr const char* kImportFinished = "message|Импортирането приключи успешно";
inline constexpr const char* kExtractionFinished = "message|Изваждането приключи успешно";

// Built with AddressSanitizer: runs are several times slower and resident
// memory says nothing, so the long tests run a shorter variant.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The seed of every randomised test: QUORVANE_RELIABILITY_SEED, else a fixed one.
std::uint64_t testSeed();

// Incompressible bytes, the same for the same generator state.
std::string randomBytes(std::mt19937_64& random, std::size_t size);

// Image files named "<identity number>_<date>_<n>.jpg" after the fixture's
// patients, with seeded contents framed as JPEGs (FF D8 ... FF D9) when they hold 4 bytes or more.
struct Scan {
    std::string name;
    std::string bytes;
};
std::vector<Scan> writeScans(const std::filesystem::path& folder, const std::vector<std::size_t>& sizes,
                             std::uint64_t seed, const std::string& prefix = "s");

// One row of ATTACHMENTS as stored.
struct StoredRow {
    std::int32_t id = 0;
    std::string name;
    std::optional<std::int32_t> fileSize;
    std::optional<std::string> blob;
};
std::vector<StoredRow> readRows(testsupport::SqlProbe& probe);
std::int64_t countRows(testsupport::SqlProbe& probe);

// A practice database made once by isql-fb, copied file by file for each
// trial: making one takes seconds, copying a closed one a few milliseconds.
class DatabaseTemplate {
  public:
    DatabaseTemplate();
    const testsupport::TestDatabase& source() const noexcept { return source_; }
    // A copy in the folder, named practice.fdb; its path.
    std::filesystem::path copyTo(const std::filesystem::path& folder) const;

  private:
    testsupport::TestDatabase source_;
};

db::ConnectionSettings embeddedSettings();
// An embedded connection to a database file.
std::unique_ptr<testsupport::SqlProbe> embeddedProbe(const std::filesystem::path& file);

// What gfix finds when it validates every page and record. Orphan pages
// (allocated by a transaction that died with its process, lost space but no
// damage) are warnings; anything else is an error.
struct Validation {
    std::string errors;  // empty when the database is sound
    int warnings = 0;
};
Validation validateDatabase(const std::filesystem::path& file);
// The same through a server: the connection name and its account.
Validation validateDatabase(const std::string& connectionName, const db::ConnectionSettings& account);

// Inserts a row with the content as its BLOB (no BLOB when nothing) and
// commits; the key is drawn from GEN_ATTACHMENT. Gives the key.
std::int32_t insertAttachment(testsupport::SqlProbe& probe, const std::string& name,
                              const std::optional<std::string>& content);

// A row of ATTACHMENTS with the content a test gave it (none for a null BLOB).
struct Original {
    std::int32_t id;
    std::string name;
    std::optional<std::string> content;
};
// The fixture's two rows, followed by one new row per size with seeded
// content; two of the new rows share their ORIGINAL_FILENAME.
std::vector<Original> addAttachments(const std::filesystem::path& database,
                                     const std::vector<std::size_t>& sizes, std::uint64_t seed);

// What an extraction left: files at target paths, rows whose BLOB became
// "A", and entries of the folder that are no target.
struct ExtractionState {
    int filesWritten = 0;
    int rowsReplaced = 0;
    int strayFiles = 0;
};
// Expects that every scan is whole in its BLOB or byte for byte in its file
// (or both), that no file at a target path is partial, that a row without
// content has no file, and that FILE_SIZE still tells the scan's size. Reads
// the committed state through a connection of its own.
ExtractionState checkNothingLost(const std::filesystem::path& database, const std::filesystem::path& folder,
                                 const std::vector<Original>& originals);
// The same through a connection that is already there (one through a server).
ExtractionState checkNothingLost(testsupport::SqlProbe& probe, const std::filesystem::path& folder,
                                 const std::vector<Original>& originals);

// A moment of a run: once the driver has shown progress `steps` times (after
// that many files or rows; 0 is before the first), and `extra` later.
struct KillMoment {
    std::size_t steps = 0;
    std::chrono::milliseconds extra{0};
};
// Picks moments spread over a run that shows progress `steps` times and lasts
// `run`: any number of steps (a quarter of them after the last), then up to
// two steps' time more, or up to the whole run's time before the first step
// and after the last, so that kills land while the program starts and
// connects, inside a file, between files, and while it commits, disconnects
// and ends.
class KillMoments {
  public:
    KillMoments(std::size_t steps, std::chrono::milliseconds run, std::uint64_t seed);
    KillMoment next();

  private:
    std::mt19937_64 random_;
    std::size_t lastStep_;
    std::uniform_int_distribution<std::size_t> steps_;
    std::uniform_int_distribution<long> betweenSteps_;
    std::uniform_int_distribution<long> atTheEnds_;
};
// Starts the program and kills it with SIGKILL once `stepsIn` counts
// moment.steps in what it has written and moment.extra has passed since.
// Gives whether the run had ended by itself before; a run that did must have
// ended well.
bool runAndKill(const std::string& program, const testsupport::ChildOptions& options,
                const KillMoment& moment, const std::function<std::size_t(const std::string&)>& stepsIn);
// The same for the driver, whose options must ask for --progress: a step is
// one of its progress lines.
bool runAndKill(const testsupport::ChildOptions& options, const KillMoment& moment);

// The trials of a kill test, on a run of the driver that shows progress
// `steps` times and lasts `run` (`what` names the run, "import", and `step`
// one of its steps, "file", in the report and the trace): each on a fresh
// copy of the template in a folder of its own, the driver started with
// `optionsFor(database, place)` and killed at the next moment, the database
// validated (no error; orphan pages are counted), and then
// `afterKill(database, place, endedBeforeTheKill)`. Gives the orphan pages in all.
int killTrials(
    const DatabaseTemplate& practice, const std::string& what, const std::string& step, std::size_t steps,
    std::chrono::milliseconds run,
    const std::function<testsupport::ChildOptions(const std::filesystem::path& database,
                                                  const std::filesystem::path& place)>& optionsFor,
    const std::function<void(const std::filesystem::path& database, const std::filesystem::path& place,
                             bool endedBeforeTheKill)>& afterKill);

// The lines of the driver's output that begin with the prefix, without it.
std::vector<std::string> linesWith(const std::string& output, const std::string& prefix);
bool hasLine(const std::string& output, const std::string& line);
// The driver's peak resident memory in KiB, or -1 when it did not say.
long peakResidentKb(const std::string& output);

// Sets an environment variable of this process for its lifetime (the import
// writes its log into $HOME), then puts back what was there.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A figure for the report, on stdout in a form easy to find in the test log.
void report(const std::string& name, const std::string& value);

}  // namespace reliability
