#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <system_error>

#include "tests/reliability/WindowUnderTest.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConnectionFailed = "message: Не може да бъде осъществена връзка с базата";

// Something typed as the database path, and what owns it.
struct HostilePath {
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::TestDatabase> database;
    std::string path;
};

std::unique_ptr<HostilePath> practiceAltered(const std::string& sql) {
    auto hostile = std::make_unique<HostilePath>();
    hostile->database = std::make_unique<testsupport::TestDatabase>(testsupport::DatabaseOptions{});
    hostile->database->isql(sql);
    hostile->path = hostile->database->file().string();
    return hostile;
}

std::unique_ptr<HostilePath> fileHolding(const std::string& bytes) {
    auto hostile = std::make_unique<HostilePath>();
    hostile->path = (hostile->dir.path() / "practice.gdb").string();
    writeBytes(hostile->path, bytes);
    return hostile;
}

// The practice database's path padded to the number of bytes that the
// function gives for the path's own length. The padding is of three-byte
// characters: an edit holds at most 32767 characters, not bytes.
std::unique_ptr<HostilePath> practicePadded(const std::function<std::size_t(std::size_t)>& length) {
    auto hostile = std::make_unique<HostilePath>();
    hostile->database = std::make_unique<testsupport::TestDatabase>(testsupport::DatabaseOptions{});
    hostile->path = hostile->database->file().string();
    const std::size_t bytes = length(hostile->path.size());
    while (hostile->path.size() + 3 <= bytes) hostile->path += "\xE2\x82\xAC";  // the euro sign
    hostile->path.resize(bytes, '/');
    return hostile;
}

struct DatabaseCase {
    const char* name;
    std::function<std::unique_ptr<HostilePath>()> make;
    // The one box of the import: the connection's failure (the fixed text
    // with the server's message behind it), or the error box with this text.
    const char* errorBox;
    // The connection's failure when it is the system's own, not the server's.
    const char* connectionFailure = nullptr;
};

void PrintTo(const DatabaseCase& value, std::ostream* out) { *out << value.name; }

class HostileDatabaseTest : public testing::TestWithParam<DatabaseCase> {};

// A path that is no practice database fails with the system's texts, changes
// nothing there, and leaves a window that goes on working: a connection that
// failed leaves nothing attached, so an extraction from a good database
// follows; a database that attached but could not be opened stays attached
// (a run that stops after connecting leaves its connection), so another path
// is refused until the program ends, which then closes it.
TEST_P(HostileDatabaseTest, FailsWithTheSystemsTextAndTheWindowGoesOn) {
    const DatabaseCase& hostileCase = GetParam();
    const auto hostile = hostileCase.make();
    std::error_code tooLong;
    const bool isFile = fs::is_regular_file(hostile->path, tooLong);
    const std::string before = isFile && !hostile->database ? readFile(hostile->path) : "";
    const testsupport::TempDir home;
    const ScopedEnvironment logFolder("HOME", home.path().string());
    const DatabaseTemplate practice;
    const testsupport::TempDir place;
    const fs::path good = practice.copyTo(place.path());

    WindowUnderTest window;
    window.setPaths(hostile->path, place.path().string());
    window.import();
    const auto boxes = window.takeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const bool attached = hostileCase.errorBox != nullptr;
    if (attached) {
        EXPECT_EQ(boxes[0], "error: " + std::string(hostileCase.errorBox)) << boxes[0];
    } else {
        ASSERT_EQ(boxes[0].rfind(kConnectionFailed, 0), 0u) << boxes[0];
        const std::string serverMessage = boxes[0].substr(std::string(kConnectionFailed).size());
        EXPECT_FALSE(serverMessage.empty() || serverMessage[0] == ' ' || serverMessage[0] == '\n')
            << boxes[0];
        if (hostileCase.connectionFailure != nullptr) {
            EXPECT_EQ(serverMessage, hostileCase.connectionFailure);
        }
    }
    EXPECT_FALSE(fs::exists(home.path() / "error_log_file.txt"));
    if (!before.empty()) {
        EXPECT_TRUE(readFile(hostile->path) == before) << "the file was changed";
    }

    window.setPaths(good.string(), place.path().string() + "/");
    window.extract();
    EXPECT_EQ(window.takeBoxes(),
              std::vector<std::string>{attached ? std::string(kConnectionFailed) +
                                                      "Cannot perform operation -- DB is currently open"
                                                : "message: Изваждането приключи успешно"});
}

const std::string kNotADatabase = [] {
    std::mt19937_64 random(7);
    return randomBytes(random, 64 * 1024);
}();

INSTANTIATE_TEST_SUITE_P(
    Paths, HostileDatabaseTest,
    testing::Values(
        DatabaseCase{"Directory",
                     [] {
                         auto hostile = std::make_unique<HostilePath>();
                         hostile->path = hostile->dir.path().string();
                         return hostile;
                     },
                     nullptr},
        DatabaseCase{"MissingFile",
                     [] {
                         auto hostile = std::make_unique<HostilePath>();
                         hostile->path = (hostile->dir.path() / "missing.gdb").string();
                         return hostile;
                     },
                     nullptr},
        DatabaseCase{"EmptyFile", [] { return fileHolding(""); }, nullptr},
        DatabaseCase{"NotADatabase", [] { return fileHolding(kNotADatabase); }, nullptr},
        DatabaseCase{"TextFile", [] { return fileHolding("select * from ATTACHMENTS;\n"); }, nullptr},
        DatabaseCase{"PathLongerThanA16BitLength",
                     [] { return practicePadded([](std::size_t) { return std::size_t{32768}; }); }, nullptr,
                     "The database name is longer than 32767 bytes"},
        // Its length cut to 16 bits is that of the database's path, which it begins with.
        DatabaseCase{"PathWhose16BitLengthIsThatOfADatabase",
                     [] { return practicePadded([](std::size_t path) { return 65536 + path; }); }, nullptr,
                     "The database name is longer than 32767 bytes"},
        DatabaseCase{"WithoutAttachments", [] { return practiceAltered("drop table ATTACHMENTS;"); },
                     "Dynamic SQL Error\r\nTable unknown\r\nATTACHMENTS\r\nAt line 1, "
                     "column 15."},
        DatabaseCase{
            "FileSizeOfAnotherKind",
            [] { return practiceAltered("alter table ATTACHMENTS alter FILE_SIZE type varchar(20);"); },
            "setAttachments: Type mismatch for field 'FILE_SIZE', expecting: Integer actual: String."},
        DatabaseCase{"AttachmentOfAnotherKind",
                     [] {
                         return practiceAltered(
                             "alter table ATTACHMENTS drop ATTACHMENT;\n"
                             "alter table ATTACHMENTS add ATTACHMENT varchar(100);");
                     },
                     "setAttachments: Type mismatch for field 'ATTACHMENT', expecting: Blob actual: String."},
        DatabaseCase{"WithoutAttachmentColumn",
                     [] { return practiceAltered("alter table ATTACHMENTS drop ATTACHMENT;"); },
                     "setAttachments: Field 'ATTACHMENT' not found."}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace reliability
