#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>

#include "fileio/FileError.h"
#include "fileio/FileReader.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/TempDir.h"

namespace {

using fileio::FileError;
using fileio::FileReader;
using testsupport::sampleContent;
using testsupport::TempDir;
using testsupport::writeBytes;

std::string readAll(const FileReader& reader, std::span<char> buffer) {
    std::string bytes;
    const std::uint64_t given =
        reader.writeTo([&](const char* data, std::size_t size) { bytes.append(data, size); }, buffer);
    EXPECT_EQ(given, bytes.size());
    return bytes;
}

// Through a buffer smaller than the file, and again from the start: a post
// that is tried again sends the whole file again.
TEST(FileReader, GivesTheWholeFileEveryTime) {
    const TempDir folder;
    const auto path = folder.path() / "1_a.jpg";
    const std::string content = sampleContent(1, 1000);
    writeBytes(path, content);
    std::array<char, 64> buffer{};

    const FileReader reader(path.string());

    EXPECT_EQ(reader.size(), content.size());
    EXPECT_EQ(readAll(reader, buffer), content);
    EXPECT_EQ(readAll(reader, buffer), content);
}

struct RefusedCase {
    const char* label;
    std::string (*make)(const std::filesystem::path& folder);
};

class FileReaderRefusalTest : public testing::TestWithParam<RefusedCase> {};

// A FIFO must be refused at once: waiting for a writer would hang the import.
TEST_P(FileReaderRefusalTest, IsToldAsAFileThatCannotBeOpened) {
    const TempDir folder;
    const std::string path = GetParam().make(folder.path());
    try {
        const FileReader reader(path);
        ADD_FAILURE() << "opened " << path;
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::Open);
        EXPECT_EQ(std::string(error.what()), "Cannot open file " + path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FileReaderRefusalTest,
    testing::Values(RefusedCase{"Missing",
                                [](const auto& folder) { return (folder / "missing.jpg").string(); }},
                    RefusedCase{"Directory", [](const auto& folder) { return folder.string(); }},
                    RefusedCase{"Fifo",
                                [](const auto& folder) {
                                    const std::string path = (folder / "pipe.jpg").string();
                                    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                                    return path;
                                }}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
