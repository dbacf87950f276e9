/*
 * Puts known rows into ATTACHMENTS and known bytes into files for the verify tests. Rows are
 * written with one prepared insert in one transaction, so they become visible together at the
 * commit.
 */
#include "tests/verify/StoredRows.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/Blob.h"
#include "db/Statement.h"
#include "tests/support/SqlProbe.h"

namespace verifytest {

void storeRows(const testsupport::TestDatabase& database, const std::vector<StoredRow>& rows) {
    testsupport::SqlProbe probe(database);
    db::Statement insert(probe.database());
    insert.prepare(probe.transaction(),
                   "insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, PACIENT_ID, "
                   "CREATION_DATE, CREATION_TIME) values (?, ?, ?, ?, 1, '2005-03-14', '10:15:30')");
    // The statement is reused, so each pass binds all four parameters, null included, and no value
    // stays over from the row before.
    for (const StoredRow& row : rows) {
        insert.bindInt32(0, row.id);
        row.name ? insert.bindText(1, *row.name) : insert.bindNull(1);
        row.fileSize ? insert.bindInt32(2, *row.fileSize) : insert.bindNull(2);
        if (row.content) {
            insert.bindBlob(3, db::writeBlob(probe.database(), probe.transaction(), *row.content));
        } else {
            insert.bindNull(3);
        }
        insert.execute(probe.transaction());
    }
    probe.commit();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing first flushes the buffer, so the check also catches a failed last write.
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

std::string sampleBytes(unsigned seed, std::size_t size) {
    std::string bytes(size, '\0');
    // Without i / 251 the bytes would repeat every 256: for seed 0, index 0 gives 0, and index 256
    // gives 1792 + 1, masked to 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251 + seed * 31) & 0xFF);
    return bytes;
}

}  // namespace verifytest
