/*
 * Fills the ATTACHMENTS table with known rows and reads it back in forms that tests can compare.
 * Rows go in through the dataset, through a prepared statement or in bulk through an isql script.
 * The reading functions each open a probe of their own, so they report what has been committed,
 * keyed by ID. Blob content and the remaining columns are read separately, so a test can check a
 * change to one while the other stays as it was.
 */
#include "tests/support/AttachmentRows.h"

#include "db/Blob.h"
#include "db/DateTime.h"
#include "db/Statement.h"

namespace testsupport {

namespace {

// The four parameters are bound by position from 0: ID, name, size, blob. The other columns are
// the same in each row.
const char* const kInsert =
    "insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, PACIENT_ID, PREGLED_ID, "
    "CREATION_DATE, CREATION_TIME, DESCRIPTION) values (?, ?, ?, ?, 1, 12, '2005-03-14', '10:15:30', '')";

}  // namespace

// The content is the single byte "A", which agrees with the size of 1 and which blobStates reports
// under its own name. No ID is set here.
void postRow(dataset::AttachmentDataSet& rows, const std::string& name) {
    rows.insert();
    rows.setAttachmentsORIGINAL_FILENAME.setText(name);
    rows.setAttachmentsFILE_SIZE.setInteger(1);
    rows.setAttachmentsATTACHMENT.setText("A");
    rows.setAttachmentsPACIENT_ID.setInteger(1);
    rows.setAttachmentsCREATION_DATE.setDate(db::makeDateTime(2005, 3, 14));
    rows.setAttachmentsCREATION_TIME.setTime(db::makeDateTime(2005, 3, 14, 10, 15, 30));
    rows.post();
}

// Leaves the commit to the caller, who may add more work to the probe's transaction. The statement
// is prepared once and run per row, so an absent value is bound as null explicitly.
void addAttachments(SqlProbe& probe, const std::vector<Attachment>& rows) {
    db::Statement insert(probe.database());
    insert.prepare(probe.transaction(), kInsert);
    for (const Attachment& row : rows) {
        insert.bindInt32(0, row.id);
        if (row.name) {
            insert.bindText(1, *row.name);
        } else {
            insert.bindNull(1);
        }
        if (row.fileSize) {
            insert.bindInt32(2, *row.fileSize);
        } else {
            insert.bindNull(2);
        }
        if (row.content) {
            // The blob is written first, in the same transaction, because the row holds only its
            // id.
            insert.bindBlob(3, db::writeBlob(probe.database(), probe.transaction(), *row.content));
        } else {
            insert.bindNull(3);
        }
        insert.execute(probe.transaction());
    }
}

void addAttachments(const TestDatabase& database, const std::vector<Attachment>& rows) {
    SqlProbe probe(database);
    addAttachments(probe, rows);
    probe.commit();
}

// Inserts IDs 3 to lastId, with content only where scanEvery divides the ID: lastId 10 and
// scanEvery 4 give 'scan 4' and 'scan 8', and null elsewhere. scanEvery must not be 0, since mod
// divides by it. The generator ends at lastId, so generated IDs follow the inserted ones.
void addManyRows(const TestDatabase& database, std::int32_t lastId, std::int32_t scanEvery) {
    database.isql(
        "set term ^;\n"
        "execute block as declare id integer = 3; begin\n"
        "  while (id <= " +
        std::to_string(lastId) +
        ") do begin\n"
        "    insert into ATTACHMENTS (ID, ORIGINAL_FILENAME, FILE_SIZE, ATTACHMENT, PACIENT_ID,\n"
        "                             CREATION_DATE, CREATION_TIME)\n"
        "    values (:id, 'row' || :id || '.jpg', 10, iif(mod(:id, " +
        std::to_string(scanEvery) +
        ") = 0, 'scan ' || :id, null), 1,\n"
        "            date '2005-03-14', time '10:15:30');\n"
        "    id = id + 1;\n"
        "  end\n"
        "end^\n"
        "set term ;^\n"
        "set generator GEN_ATTACHMENT to " +
        std::to_string(lastId) + ";\n");
}

std::map<std::int32_t, std::optional<std::string>> committedBlobs(const TestDatabase& database) {
    SqlProbe probe(database);
    db::Statement select(probe.database());
    select.prepare(probe.transaction(), "select ID, ATTACHMENT from ATTACHMENTS");
    select.execute(probe.transaction());
    db::CursorGuard cursor(select);
    std::map<std::int32_t, std::optional<std::string>> blobs;
    while (select.fetch()) {
        const auto id = static_cast<std::int32_t>(select.value(0).integer());
        const db::SqlValue blob = select.value(1);
        // A null column stays distinct from an empty blob, which becomes an empty string.
        blobs[id] = blob.null
                        ? std::nullopt
                        : std::optional(db::readBlob(probe.database(), probe.transaction(), blob.blobId()));
    }
    cursor.close();
    return blobs;
}

// Sums up each stored blob in a word; "whole" means it equals the content given for that ID.
std::map<std::int32_t, std::string> blobStates(const TestDatabase& database,
                                               const std::vector<Attachment>& given) {
    std::map<std::int32_t, std::string> states;
    for (const auto& [id, blob] : committedBlobs(database)) {
        const Attachment* row = nullptr;
        for (const Attachment& candidate : given)
            if (candidate.id == id) row = &candidate;
        if (!blob) {
            // The order matters: content given as "A" is reported as "A", not "whole".
            states[id] = "null";
        } else if (*blob == "A") {
            states[id] = "A";
        } else if (row != nullptr && blob == row->content) {
            states[id] = "whole";
        } else {
            // Also reached for an ID that was not given: five bytes there read "5 other bytes".
            states[id] = std::to_string(blob->size()) + " other bytes";
        }
    }
    return states;
}

std::map<std::int32_t, std::string> otherColumns(const TestDatabase& database) {
    SqlProbe probe(database);
    db::Statement select(probe.database());
    select.prepare(probe.transaction(),
                   "select ID, ORIGINAL_FILENAME, FILE_SIZE, PACIENT_ID, PREGLED_ID, CREATION_DATE, "
                   "CREATION_TIME, DESCRIPTION, VARNOTELIX_ID from ATTACHMENTS");
    select.execute(probe.transaction());
    db::CursorGuard cursor(select);
    std::map<std::int32_t, std::string> rows;
    while (select.fetch()) {
        std::string text;
        for (std::size_t i = 0; i < select.columnCount(); ++i) {
            const db::SqlValue value = select.value(i);
            // The marker keeps null apart from an empty text.
            text += value.null ? std::string("<null>") : value.bytes;
            text += '|';
        }
        rows[static_cast<std::int32_t>(select.value(0).integer())] = text;
    }
    cursor.close();
    return rows;
}

}  // namespace testsupport
