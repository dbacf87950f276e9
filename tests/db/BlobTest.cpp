#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/Blob.h"
#include "db/Statement.h"
#include "tests/support/Connected.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"

namespace {

using dbtest::Connected;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;

struct BlobCase {
    const char* name;
    std::size_t size;
    std::size_t readChunk;  // what the reader asks for at a time
};

class BlobTest : public testing::TestWithParam<Access> {
  protected:
    TestDatabase database{DatabaseOptions{GetParam(), 3, false}};
};

// Lengths around the 16-bit segment limit and the stream buffer, read back in
// pieces larger and smaller than a segment: a short read taken for the end, or a
// length cut to 16 bits, loses bytes here.
TEST_P(BlobTest, RoundTripsEveryByte) {
    const std::vector<BlobCase> cases = {
        {"empty", 0, 1000},
        {"one byte", 1, 256 * 1024},
        {"one segment", db::kMaxBlobSegment, 256 * 1024},
        {"one byte over a segment", db::kMaxBlobSegment + 1, 256 * 1024},
        {"one byte over a segment, read in small pieces", db::kMaxBlobSegment + 1, 1000},
        {"three segments and some", 3 * db::kMaxBlobSegment + 7, 100000},
        {"one byte over the stream buffer", 256 * 1024 + 1, 256 * 1024},
    };
    Connected c(database);
    c.begin();
    std::vector<ISC_QUAD> ids;
    for (const BlobCase& blob : cases)
        ids.push_back(db::writeBlob(c.dbMain, c.traMain, testsupport::sampleContent(0, blob.size)));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        db::BlobReader reader(c.dbMain, c.traMain, ids[i]);
        EXPECT_EQ(reader.totalLength(), cases[i].size);
        std::string bytes;
        std::vector<char> buffer(cases[i].readChunk);
        for (std::size_t got; (got = reader.read(buffer.data(), buffer.size())) > 0;)
            bytes.append(buffer.data(), got);
        EXPECT_EQ(bytes.size(), cases[i].size);
        EXPECT_TRUE(bytes == testsupport::sampleContent(0, cases[i].size));
    }
}

// A BLOB stored in a row, as another connection reads it.
TEST_P(BlobTest, StoredBlobReachesAnotherConnection) {
    const std::string content = testsupport::sampleContent(0, db::kMaxBlobSegment + 1);
    Connected c(database);
    c.begin();
    db::Statement insert(c.dbMain);
    insert.prepare(c.traMain, "insert into ATTACHMENTS (ID, ATTACHMENT) values (7, ?)");
    insert.bindBlob(0, db::writeBlob(c.dbMain, c.traMain, content));
    insert.execute(c.traMain);
    c.traMain.commit();

    testsupport::SqlProbe probe(database);
    const auto stored = probe.blob("select ATTACHMENT from ATTACHMENTS where ID = 7");
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(*stored == content);
}

// Segments of unequal lengths, as a file streamed through a buffer that is no
// multiple of the segment leaves them: a short segment is no end, and every
// byte arrives in order, through a one-segment buffer and a larger one.
TEST_P(BlobTest, SegmentsOfUnequalLengthsReadWhole) {
    const std::size_t pieces[] = {4, db::kMaxBlobSegment, 1, db::kMaxBlobSegment, 100, 3};
    std::string content;
    Connected c(database);
    c.begin();
    db::BlobWriter writer(c.dbMain, c.traMain);
    for (const std::size_t piece : pieces) {
        const std::string bytes = testsupport::sampleContent(static_cast<unsigned>(content.size()), piece);
        writer.write(bytes.data(), bytes.size());
        content += bytes;
    }
    const ISC_QUAD id = writer.finish();

    for (const std::size_t bufferSize : {db::kMaxBlobSegment, std::size_t{256 * 1024}}) {
        SCOPED_TRACE(bufferSize);
        std::string bytes;
        std::vector<char> buffer(bufferSize);
        const std::uint64_t total = db::readBlob(
            c.dbMain, c.traMain, id, [&](const char* data, std::size_t size) { bytes.append(data, size); },
            buffer);
        EXPECT_EQ(total, content.size());
        EXPECT_TRUE(bytes == content);
    }
    EXPECT_TRUE(db::readBlob(c.dbMain, c.traMain, id) == content);
}

INSTANTIATE_TEST_SUITE_P(Access, BlobTest, testing::Values(Access::Embedded, Access::Server),
                         testsupport::accessName);

}  // namespace
