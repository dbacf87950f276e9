#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "fileio/FileError.h"
#include "import/JpegCheck.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::jpegContent;

struct FramingCase {
    const char* label;
    std::string bytes;
    std::optional<std::string> problemStart;  // none: a whole JPEG
};

constexpr const char* kNotJpeg = "not a JPEG file";
constexpr const char* kNotWhole = "not a whole JPEG";

// The tail is read back from the end in pieces of 4 KiB: padding of about that length puts the
// end-of-image marker at a piece's edge or in the piece before the last.
std::vector<FramingCase> framingCases() {
    const std::string scan = jpegContent(1, 20'000);
    // A JFIF header (APP0) that nothing follows: what a scanner leaves when it stops after the header.
    const std::string header =
        std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
    return {
        {"a scan", scan, std::nullopt},
        {"the two markers alone", "\xFF\xD8\xFF\xD9", std::nullopt},
        {"zero padding after the end", scan + std::string(100, '\0'), std::nullopt},
        {"padding that puts the marker's two bytes in two tail pieces", scan + std::string(4095, '\0'),
         std::nullopt},
        {"padding of a whole tail piece", scan + std::string(4096, '\0'), std::nullopt},
        {"padding longer than two tail pieces", scan + std::string(9000, '\0'), std::nullopt},
        {"a text file", "just some words.txt\n", kNotJpeg},
        {"no bytes", "", kNotJpeg},
        {"one byte", "\xFF", kNotJpeg},
        {"the start marker reversed", "\xD8\xFF" + scan.substr(2), kNotJpeg},
        {"the start-of-image marker alone", "\xFF\xD8", kNotWhole},
        {"an empty JPEG header", header, kNotWhole},
        {"a scan without its last 10 bytes", scan.substr(0, scan.size() - 10), kNotWhole},
        {"a scan without its last byte", scan.substr(0, scan.size() - 1), kNotWhole},
        {"a byte that is not zero after the end", scan + "\x01", kNotWhole},
        {"the end byte without its marker byte",
         scan.substr(0, scan.size() - 2) + std::string("\x00\xD9\x00", 3), kNotWhole},
        {"the start marker doubling as the end", std::string("\xFF\xD8\xD9", 3), kNotWhole},
        {"a start marker, then only zeros", "\xFF\xD8" + std::string(5000, '\0'), kNotWhole},
    };
}

TEST(JpegCheckTest, TellsAWholeJpegFromOtherBytes) {
    const testsupport::TempDir folder;
    const auto path = (folder.path() / "x_2005-03-14_1.jpg").string();
    for (const FramingCase& c : framingCases()) {
        SCOPED_TRACE(c.label);
        testsupport::writeBytes(path, c.bytes);
        const auto problem = import::jpegProblem(path, c.bytes.size());
        ASSERT_EQ(problem.has_value(), c.problemStart.has_value()) << problem.value_or("");
        if (problem) {
            EXPECT_TRUE(problem->starts_with(*c.problemStart)) << *problem;
        }
    }
}

// A FIFO would block an open that waits for its writer; a file still written is not yet what the
// listing saw.
TEST(JpegCheckTest, WhatCannotBeReadIsAFileError) {
    const testsupport::TempDir folder;
    const auto fifo = (folder.path() / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(import::jpegProblem(fifo, 0), fileio::FileError);
    EXPECT_THROW(import::jpegProblem((folder.path() / "gone.jpg").string(), 0), fileio::FileError);
    const auto growing = (folder.path() / "growing.jpg").string();
    testsupport::writeBytes(growing, jpegContent(2, 1000) + "more");
    EXPECT_THROW(import::jpegProblem(growing, 1000), fileio::FileChanged);
}

}  // namespace
