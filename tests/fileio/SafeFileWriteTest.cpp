#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "fileio/FileError.h"
#include "fileio/SafeFileWrite.h"
#include "tests/support/AttachmentRows.h"
#include "tests/support/FailureOf.h"
#include "tests/support/TempDir.h"

namespace {

using fileio::FileError;
constexpr auto failureOf = testsupport::failureOf<std::exception>;
using testsupport::entriesOf;
using testsupport::readBytes;
using testsupport::sampleContent;
using testsupport::TempDir;
using testsupport::writeBytes;

// Gives its content in pieces of a few bytes, failing where told to.
class PieceSource final : public fileio::ByteSource {
  public:
    explicit PieceSource(std::string content) : content_(std::move(content)) {}

    std::function<void()> failAfterFirstPiece;
    std::function<void()> refuseLength;
    // Called after every piece and when the length is checked, with the folder as it stands then.
    std::function<void()> watch;

    std::uint64_t writeTo(const fileio::ByteSink& sink) override {
        constexpr std::size_t kPiece = 7;
        for (std::size_t at = 0; at < content_.size(); at += kPiece) {
            sink(content_.data() + at, std::min(kPiece, content_.size() - at));
            if (watch) watch();
            if (failAfterFirstPiece) failAfterFirstPiece();
        }
        return content_.size();
    }
    void checkLength(std::uint64_t given, std::uint64_t held) override {
        checked = {given, held};
        if (watch) watch();
        if (refuseLength) refuseLength();
    }

    std::pair<std::uint64_t, std::uint64_t> checked;

  private:
    std::string content_;
};

struct NameCase {
    const char* label;
    std::string name;
};

class SafeFileWriteNameTest : public testing::TestWithParam<NameCase> {};

// The name reaches the file system byte for byte, and so does the content.
TEST_P(SafeFileWriteNameTest, TheFileStandsWithTheWholeContentUnderItsName) {
    const TempDir folder;
    const std::string content = sampleContent(3, 100'000);
    const std::string target = (folder.path() / GetParam().name).string();
    PieceSource source(content);

    fileio::writeFileSafely(target, source);

    EXPECT_EQ(readBytes(target), content);
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{GetParam().name});
    EXPECT_EQ(source.checked, std::make_pair(std::uint64_t{content.size()}, std::uint64_t{content.size()}));
}

INSTANTIATE_TEST_SUITE_P(Names, SafeFileWriteNameTest,
                         testing::Values(NameCase{"Plain", "1_scan.jpg"},
                                         NameCase{"Cyrillic", "1_снимка.jpg"},
                                         NameCase{"NotUtf8", std::string("1_\xff\xfe\x80\xc0.jpg")}),
                         [](const auto& test) { return std::string(test.param.label); });

// Until the file is whole on disk nothing stands at the target: the bytes go to
// one temporary file in the same folder, which holds all of them when the
// length is checked.
TEST(SafeFileWrite, WhileTheBytesAreWrittenOneTemporaryFileStandsAndNoTarget) {
    const TempDir folder;
    const std::string content = sampleContent(4, 60);
    const std::string target = (folder.path() / "1_a.jpg").string();
    PieceSource source(content);
    std::set<std::string> temporaryNames;
    int looks = 0;
    source.watch = [&] {
        ++looks;
        const std::set<std::string> entries = entriesOf(folder.path());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_NE(*entries.begin(), "1_a.jpg");
        temporaryNames.insert(*entries.begin());
    };
    source.refuseLength = [&] { EXPECT_EQ(readBytes(folder.path() / *temporaryNames.begin()), content); };

    fileio::writeFileSafely(target, source);

    EXPECT_EQ(looks, 10) << "nine pieces and the length check";
    EXPECT_EQ(temporaryNames.size(), 1u);
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{"1_a.jpg"});
}

// An extracted file is made as any new file is, not kept to its owner as a
// temporary file usually is.
TEST(SafeFileWrite, TheFileHasTheModeOfANewFile) {
    const TempDir folder;
    const std::string target = (folder.path() / "1_a.jpg").string();
    const mode_t previous = ::umask(022);
    PieceSource source("JPEG");
    fileio::writeFileSafely(target, source);
    ::umask(previous);

    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

struct FailureCase {
    const char* label;
    bool oldFile;  // a file stands at the target before
    std::function<void(PieceSource&)> arrange;
    std::function<std::string(const std::string& target)> failure;
};

class SafeFileWriteFailureTest : public testing::TestWithParam<FailureCase> {};

// Whatever fails, the target keeps what it held and no temporary file is left.
TEST_P(SafeFileWriteFailureTest, LeavesTheTargetAsItWasAndNoTemporaryFile) {
    const FailureCase& failure = GetParam();
    const TempDir folder;
    const std::string target = (folder.path() / "1_a.jpg").string();
    if (failure.oldFile) writeBytes(target, "old scan");
    PieceSource source(sampleContent(5, 1000));
    failure.arrange(source);

    EXPECT_EQ(failureOf([&] { fileio::writeFileSafely(target, source); }), failure.failure(target));

    EXPECT_EQ(readBytes(target), failure.oldFile ? std::optional<std::string>("old scan") : std::nullopt);
    EXPECT_EQ(entriesOf(folder.path()).size(), failure.oldFile ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SafeFileWriteFailureTest,
    testing::Values(
        // Never over an entry made since the caller looked.
        FailureCase{"AFileStandsThere", true, [](PieceSource&) {},
                    [](const std::string& target) { return "Cannot create file " + target; }},
        // The source's own failure goes to the caller as it is.
        FailureCase{"TheSourceFails", false,
                    [](PieceSource& source) {
                        source.failAfterFirstPiece = [] { throw std::runtime_error("the BLOB is gone"); };
                    },
                    [](const std::string&) { return std::string("the BLOB is gone"); }},
        FailureCase{"TheSourceRefusesTheLength", true,
                    [](PieceSource& source) {
                        source.refuseLength = [] {
                            throw FileError::withText(FileError::Kind::Write, "the file would be short");
                        };
                    },
                    [](const std::string&) { return std::string("the file would be short"); }}),
    [](const auto& test) { return std::string(test.param.label); });

// Limits the size of a file this process writes, as a full disk does, until the object goes.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        const rlimit limit{bytes, previous_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// The file takes the first bytes, then no more: a short write, then a failed one.
TEST(SafeFileWrite, AWriteThatStopsHalfWayIsToldWithItsReasonAndLeavesNothing) {
    const TempDir folder;
    const std::string target = (folder.path() / "1_a.jpg").string();
    PieceSource source(sampleContent(7, 1000));
    std::string failure;
    {
        const FileSizeLimit limit(500);
        failure = failureOf([&] { fileio::writeFileSafely(target, source); });
    }
    EXPECT_EQ(failure, "Cannot write file " + target + ": File too large");
    EXPECT_EQ(entriesOf(folder.path()), std::set<std::string>{});
}

TEST(SafeFileWrite, AFolderThatIsNotThereIsToldAsTheFileNotMade) {
    const TempDir folder;
    const std::string target = (folder.path() / "gone" / "1_a.jpg").string();
    PieceSource source("JPEG");
    EXPECT_EQ(failureOf([&] { fileio::writeFileSafely(target, source); }), "Cannot create file " + target);
}

}  // namespace
