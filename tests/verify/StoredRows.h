#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestDatabase.h"

namespace verifytest {

// One ATTACHMENTS row as a test stores it; the other columns get fixed values.
struct StoredRow {
    std::int32_t id = 0;
    std::optional<std::string> name;  // ORIGINAL_FILENAME
    std::optional<std::int32_t> fileSize;
    std::optional<std::string> content;  // ATTACHMENT
};

// Inserts the rows through a connection of its own and commits.
void storeRows(const testsupport::TestDatabase& database, const std::vector<StoredRow>& rows);

void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Bytes that differ from place to place and from seed to seed, so a lost, repeated or swapped piece shows.
std::string sampleBytes(unsigned seed, std::size_t size);

}  // namespace verifytest
