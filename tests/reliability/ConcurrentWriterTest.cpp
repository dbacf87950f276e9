#include <gtest/gtest.h>

#include <QProgressBar>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/reliability/WindowUnderTest.h"
#include "tests/support/AttachmentRows.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::SqlProbe;
using testsupport::TestDatabase;

// A table of many rows, far more than travel to the client at once; every
// hundredth row holds a scan, "scan <ID>".
constexpr int kRows = 3000;
constexpr int kScanEvery = 100;

// Another workstation adds rows with scans of their own and commits them.
void insertRows(SqlProbe& other) {
    other.execute(
        "execute block as declare i integer = 0; begin\n"
        "  while (i < 50) do begin\n"
        "    insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, PACIENT_ID,\n"
        "                             CREATION_DATE, CREATION_TIME)\n"
        "    values (gen_id(GEN_ATTACHMENT, 1), 'other.jpg', 5, 'other', 1, date '2006-06-06', time "
        "'09:00:00');\n"
        "    i = i + 1;\n"
        "  end\n"
        "end");
    other.commit();
}

// The bar as the run moves it: its maximum and every position it took.
struct BarWatch {
    explicit BarWatch(WindowUnderTest& window)
        : bar(window.form.findChild<QProgressBar*>(QStringLiteral("pbInfo"))) {
        QObject::connect(bar, &QProgressBar::valueChanged, [this](int position) {
            positions.push_back(position);
            highest = std::max(highest, position);
            if (position == actAt && action) std::exchange(action, nullptr)();
        });
    }
    QProgressBar* bar;
    std::vector<int> positions;
    int highest = 0;
    int actAt = 0;
    std::function<void()> action;
};

class ConcurrentWriterTest : public testing::TestWithParam<Access> {
  protected:
    void SetUp() override { testsupport::addManyRows(database, kRows, kScanEvery); }

    TestDatabase database{DatabaseOptions{GetParam()}};
    testsupport::TempDir place;
};

// Rows that another workstation commits while the import goes on change
// neither the bar's maximum, the number of rows when the run began, nor what
// the import stores: every file once, the other rows as they were committed.
TEST_P(ConcurrentWriterTest, AnImportCountsTheRowsItFoundAndStoresEveryFileOnce) {
    const std::vector<Scan> scans = writeScans(place.path() / "scans", {1000, 2000, 3000, 4000}, testSeed());
    const ScopedEnvironment logFolder("HOME", place.path().string());
    WindowUnderTest window(database.settings());
    window.setPaths(database.connectionName(), (place.path() / "scans").string());
    BarWatch watch(window);
    SqlProbe other(database);
    watch.actAt = 1;
    watch.action = [&] { insertRows(other); };

    window.import();

    EXPECT_EQ(window.takeBoxes(), std::vector<std::string>{"message: Импортирането приключи успешно"});
    EXPECT_EQ(watch.bar->maximum(), kRows);
    EXPECT_EQ(watch.positions, (std::vector<int>{1, 2, 3, 4, 0}));
    std::map<std::string, int> stored;
    for (const StoredRow& row : readRows(other)) ++stored[row.name];
    for (const Scan& scan : scans) EXPECT_EQ(stored[scan.name], 1) << scan.name;
    EXPECT_EQ(stored["other.jpg"], 50);
    EXPECT_EQ(countRows(other), kRows + 50 + static_cast<std::int64_t>(scans.size()));
}

// The run over a fresh copy of the many rows, writing into a folder of its
// own, while another workstation does `change` when the bar stands at 10.
struct ExtractionScene {
    ExtractionScene(Access access, std::function<void(SqlProbe&)> change)
        : database(DatabaseOptions{access}),
          window(setUp(database).settings()),
          watch(window),
          other(database) {
        window.setPaths(database.connectionName(), out.path().string() + "/");
        watch.actAt = 10;
        watch.action = [this, change] { change(other); };
        window.extract();
    }
    static const TestDatabase& setUp(const TestDatabase& database) {
        testsupport::addManyRows(database, kRows, kScanEvery);
        return database;
    }
    // The files written, by ID.
    std::map<int, std::string> files() const {
        std::map<int, std::string> written;
        for (const auto& entry : fs::directory_iterator(out.path())) {
            const std::string name = entry.path().filename().string();
            written[std::stoi(name.substr(0, name.find('_')))] = readFile(entry.path());
        }
        return written;
    }

    TestDatabase database;
    testsupport::TempDir out;
    WindowUnderTest window;
    BarWatch watch;
    SqlProbe other;
};

// Each row's scan as the table was made: "JPEG1" for the fixture's first row.
std::optional<std::string> scanOf(int id) {
    if (id == 1) return "JPEG1";
    if (id >= 3 && id % 100 == 0) return "scan " + std::to_string(id);
    return std::nullopt;
}

// Rows that another workstation commits while the extraction walks the
// table may reach its cursor: the walk stops at the rows counted when it
// began, so the bar never runs past its end, every row counted is walked
// once and the rows that came later are left for the next run.
TEST_P(ConcurrentWriterTest, AnExtractionWalksTheRowsItCounted) {
    ExtractionScene scene(GetParam(), insertRows);

    EXPECT_EQ(scene.window.takeBoxes(), std::vector<std::string>{"message: Изваждането приключи успешно"});
    EXPECT_EQ(scene.watch.bar->maximum(), kRows);
    EXPECT_EQ(scene.watch.highest, kRows);
    EXPECT_EQ(scene.watch.positions.size(), static_cast<std::size_t>(kRows) + 1) << "one step a row, then 0";
    std::map<int, std::string> expected;
    for (int id = 1; id <= kRows; ++id)
        if (const auto scan = scanOf(id)) expected[id] = *scan;
    EXPECT_EQ(scene.files(), expected);
    for (const StoredRow& row : readRows(scene.other)) {
        if (row.name == "other.jpg") {
            EXPECT_EQ(row.blob, "other") << "a row that came during the walk is left for the next run";
        } else if (row.blob) {
            EXPECT_EQ(*row.blob, "A") << row.id;
        }
    }
}

// Rows extracted elsewhere during the walk.
constexpr int kFirstExtractedElsewhere = 1500;
constexpr int kLastExtractedElsewhere = 2500;

// Another workstation extracts rows ahead of the walk into its own folder
// and commits: no scan is written a second time. The cursor may hand over
// such a row as it stood before: over the server, rows travel in batches
// read ahead of the walk, and on Firebird 4 (ReadConsistency = 1) a
// read-committed cursor sees the table as it stood when the select began.
// Firebird 4 still reads that row's old BLOB, and the claim before the write
// finds the "A": the run completes and writes no file for it. Firebird 3
// cannot read the old BLOB over the server, and the run stops there with the
// server's text, its own changes uncommitted; embedded, it reads each row as
// committed and completes.
TEST_P(ConcurrentWriterTest, AnExtractionNeverWritesAScanAnotherWorkstationExtracted) {
    ExtractionScene scene(GetParam(), [](SqlProbe& other) {
        other.execute(
            "update ATTACHMENTS set ATTACHMENT = 'A' where ID between ? and ? and ATTACHMENT is not null",
            {kFirstExtractedElsewhere, kLastExtractedElsewhere});
        other.commit();
    });

    const std::vector<std::string> boxes = scene.window.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const bool completed = boxes[0] == "message: Изваждането приключи успешно";
    if (!completed) {
        EXPECT_TRUE(boxes[0].starts_with("error: BLOB not found")) << boxes[0];
    }
    EXPECT_LE(scene.watch.highest, kRows);
    const std::map<int, std::string> files = scene.files();
    for (const auto& [id, bytes] : files) {
        // A row extracted elsewhere holds the placeholder, which is never written out as a scan.
        EXPECT_FALSE(id >= kFirstExtractedElsewhere && id <= kLastExtractedElsewhere) << id;
        EXPECT_EQ(bytes, *scanOf(id)) << id;
    }
    std::size_t scansHere = 0;
    for (const StoredRow& row : readRows(scene.other)) {
        const auto scan = scanOf(row.id);
        if (!scan) continue;
        const bool elsewhere = row.id >= kFirstExtractedElsewhere && row.id <= kLastExtractedElsewhere;
        if (!elsewhere) ++scansHere;
        // Nothing the run changed is committed unless it completed.
        const bool extractedHere = completed && files.contains(row.id);
        EXPECT_EQ(row.blob, elsewhere || extractedHere ? "A" : *scan) << row.id;
    }
    const bool firebird4 = scene.other.scalar(
                               "select substring(rdb$get_context('SYSTEM', 'ENGINE_VERSION') from 1 for 2) "
                               "from rdb$database") == dataset::SingleValue("4.");
    if (GetParam() == Access::Embedded || firebird4) {
        EXPECT_TRUE(completed);
        EXPECT_EQ(files.size(), scansHere);
    }
}

INSTANTIATE_TEST_SUITE_P(Access, ConcurrentWriterTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
}  // namespace reliability
