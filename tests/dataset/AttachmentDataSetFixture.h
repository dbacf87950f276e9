#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dataset/AttachmentDataSet.h"
#include "tests/support/Files.h"
#include "tests/support/TestDatabase.h"

// What the data set's tests share: the fixture of the tests that run once by
// each way to the database, and the steps many of them take.
namespace datasettest {

using dataset::AttachmentDataSet;
using testsupport::Access;
using testsupport::DatabaseOptions;
using testsupport::TestDatabase;
using testsupport::writeBytes;

using State = AttachmentDataSet::State;

inline const std::string kGeneratorNow = "select gen_id(GEN_ATTACHMENT, 0) from rdb$database";

std::vector<std::int32_t> walkIds(AttachmentDataSet& set);

// Every column of a new row but the key, as the import fills them.
void fillNewRow(AttachmentDataSet& set, const std::filesystem::path& file, const std::string& name);

// The BLOB copied into a new file at the path, with the length told from the same opening.
dataset::BlobField::Copy copyInto(const dataset::BlobField& blob, const std::filesystem::path& path);

class AttachmentDataSetTest : public testing::TestWithParam<Access> {
  protected:
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = database.folder() / name;
        writeBytes(path, bytes);
        return path;
    }

    TestDatabase database{DatabaseOptions{GetParam()}};
};

}  // namespace datasettest
