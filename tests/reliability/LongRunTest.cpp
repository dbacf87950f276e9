#include <gtest/gtest.h>

#include <cstdio>

#include "tests/reliability/ReliabilitySupport.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

struct RunShape {
    const char* name;
    std::size_t files;
    std::size_t averageSize;  // sizes are spread from half of it to one and a half
};

// QUORVANE_LONG_RUNS=full gives the runs to make by hand; the default ones
// fit into the time of the test suite; a sanitized build only checks that
// the runs complete, its resident memory saying nothing.
std::vector<RunShape> longRuns() {
    const char* wanted = std::getenv("QUORVANE_LONG_RUNS");
    if (wanted != nullptr && std::string(wanted) == "full")
        return {{"10,000 small files", 10000, 50 * 1024}, {"2 GiB of scans", 256, 8 << 20}};
    if (kSanitized) return {{"300 small files", 300, 50 * 1024}, {"30 MiB of scans", 10, 3 << 20}};
    return {{"2,000 small files", 2000, 50 * 1024}, {"300 MiB of scans", 75, 4 << 20}};
}

// The memory that a run may take beyond a 100-file run, far below the data
// of either long run: over a server, room for the rows that the data set
// keeps (without content); embedded, also for the engine's page cache, which
// fills up to its size as the database grows.
long allowedGrowthKb(bool embedded) { return embedded ? 32 * 1024 : 8 * 1024; }

struct Measured {
    double seconds = 0;
    std::uint64_t bytes = 0;
    long peakKb = -1;
};

// Imports a folder of that shape through the driver, embedded or over the
// server, and checks that every file arrived.
Measured importFolder(const DatabaseTemplate& practice, const RunShape& shape, const PrivateServer* server) {
    const testsupport::TempDir place;
    const fs::path database = practice.copyTo(place.path());
    const std::string connection = server ? server->connectionName(database) : database.string();
    const fs::path folder = place.path() / "scans";
    std::vector<std::size_t> sizes;
    std::mt19937_64 random(testSeed());
    std::uniform_int_distribution<std::size_t> size(shape.averageSize / 2, shape.averageSize * 3 / 2);
    for (std::size_t i = 0; i < shape.files; ++i) sizes.push_back(size(random));
    const std::vector<Scan> scans = writeScans(folder, sizes, testSeed());
    Measured measured;
    for (const Scan& scan : scans) measured.bytes += scan.bytes.size();

    const DriverHome home = server ? DriverHome(server->settings()) : DriverHome("");
    const auto started = std::chrono::steady_clock::now();
    const auto result =
        testsupport::runChild(kDriver, home.options({"import", connection, folder.string()}), 3600s);
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(result.exitedWith(0)) << result.summary();
    EXPECT_TRUE(hasLine(result.out, kImportFinished)) << result.out;
    measured.peakKb = peakResidentKb(result.out);

    auto probe = server ? std::make_unique<testsupport::SqlProbe>(server->settings(), connection)
                        : embeddedProbe(database);
    EXPECT_EQ(countRows(*probe), static_cast<std::int64_t>(2 + scans.size()));
    const auto total =
        probe->row("select sum(FILE_SIZE), sum(octet_length(ATTACHMENT)) from ATTACHMENTS where ID > 2");
    EXPECT_TRUE(total && static_cast<std::uint64_t>((*total)[0].integer()) == measured.bytes &&
                static_cast<std::uint64_t>((*total)[1].integer()) == measured.bytes)
        << "the rows' sizes or contents do not add up to the folder's " << measured.bytes << " bytes";
    // A few whole contents, the first and last files and some between.
    for (std::size_t i : {std::size_t{0}, scans.size() / 3, scans.size() / 2, scans.size() - 1}) {
        EXPECT_TRUE(probe->blob("select ATTACHMENT from ATTACHMENTS where ORIGINAL_FILENAME = ?",
                                {scans[i].name}) == scans[i].bytes)
            << scans[i].name;
    }
    return measured;
}

void reportRun(const RunShape& shape, const char* access, const Measured& measured, long baselineKb) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu files, %.1f MiB in %.1f s (%.1f MB/s, %.0f files/s), peak RSS %ld KiB (%+ld KiB)",
                  shape.files, static_cast<double>(measured.bytes) / (1 << 20), measured.seconds,
                  static_cast<double>(measured.bytes) / 1e6 / measured.seconds,
                  static_cast<double>(shape.files) / measured.seconds, measured.peakKb,
                  measured.peakKb - baselineKb);
    report(std::string("import ") + access + ", " + shape.name + (kSanitized ? " (sanitized build)" : ""),
           line);
}

class LongRunTest : public testing::TestWithParam<bool> {};

// The program's own peak memory does not grow with the bytes imported, and
// with the number of files only by the rows that the data set keeps.
TEST_P(LongRunTest, PeakMemoryStaysFlatHoweverManyFilesAndBytes) {
    const bool embedded = GetParam();
    const char* access = embedded ? "embedded" : "over the server";
    std::unique_ptr<PrivateServer> server = embedded ? nullptr : std::make_unique<PrivateServer>();
    const DatabaseTemplate practice;
    const RunShape baselineShape{"100 files", 100, 50 * 1024};
    const Measured baseline = importFolder(practice, baselineShape, server.get());
    ASSERT_GT(baseline.peakKb, 0);
    reportRun(baselineShape, access, baseline, baseline.peakKb);

    for (const RunShape& shape : longRuns()) {
        SCOPED_TRACE(shape.name);
        const Measured measured = importFolder(practice, shape, server.get());
        reportRun(shape, access, measured, baseline.peakKb);
        if (!kSanitized) {
            EXPECT_LT(measured.peakKb - baseline.peakKb, allowedGrowthKb(embedded));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Access, LongRunTest, testing::Bool(), [](const auto& testCase) {
    return std::string(testCase.param ? "Embedded" : "Server");
});

}  // namespace
}  // namespace reliability
