#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dataset/AttachmentDataSet.h"
#include "tests/support/Files.h"
#include "tests/support/SqlProbe.h"
#include "tests/support/TestDatabase.h"

namespace testsupport {

// One ATTACHMENTS row as a test puts it there; the columns a posted row needs
// besides these get fixed values.
struct Attachment {
    std::int32_t id = 0;
    std::optional<std::string> name;  // ORIGINAL_FILENAME
    std::optional<std::int32_t> fileSize;
    std::optional<std::string> content;  // ATTACHMENT
};

// Inserts a row through the data set, as the window posts one: the name,
// FILE_SIZE 1, "A" as its BLOB, patient 1, created 2005-03-14 10:15:30.
void postRow(dataset::AttachmentDataSet& rows, const std::string& name);

// Inserts the rows in the probe's transaction.
void addAttachments(SqlProbe& probe, const std::vector<Attachment>& rows);
// Inserts the rows and commits.
void addAttachments(const TestDatabase& database, const std::vector<Attachment>& rows);

// Adds rows 3 to lastId after the fixture's two through isql, in one block
// (fast enough for thousands): named "row<ID>.jpg", FILE_SIZE 10, patient 1,
// created 2005-03-14 10:15:30; each row whose ID is a multiple of scanEvery
// holds the BLOB "scan <ID>", the others none. The generator is left at lastId.
void addManyRows(const TestDatabase& database, std::int32_t lastId, std::int32_t scanEvery);

// Each row's BLOB as a connection of its own sees it (what is committed), by ID.
std::map<std::int32_t, std::optional<std::string>> committedBlobs(const TestDatabase& database);

// Each row's committed BLOB told against the content the row was given:
// "A" (the one byte that replaces an extracted BLOB), "whole", "null", or its
// length when it is something else.
std::map<std::int32_t, std::string> blobStates(const TestDatabase& database,
                                               const std::vector<Attachment>& given);

// The columns other than the BLOB, as one text per row, by ID.
std::map<std::int32_t, std::string> otherColumns(const TestDatabase& database);

}  // namespace testsupport
