#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace verify {

enum class Outcome {
    Ok,         // stored (verify) or extracted (verify-extracted) as it should be
    Differs,    // rows of the file's name are stored, none holds the file's bytes
    Missing,    // no row of the file's name (verify); no file for the row (verify-extracted)
    Short,      // the extracted file has another size than the row's FILE_SIZE
    Extracted,  // verify: a row of the file's name holds the placeholder "A" instead of the file's bytes
};

// "ok", "differs", "missing", "short", "extracted".
const char* outcomeName(Outcome outcome) noexcept;

// What one entry of a verification came to.
struct Verdict {
    // The bare file name (verify) or ORIGINAL_FILENAME, empty when null (verify-extracted); bytes as
    // they are, not necessarily UTF-8.
    std::string name;
    // verify: the row holding the file's bytes (Ok), or the row the reason speaks of (Differs), none
    // when Missing. verify-extracted: the row's ID, none when null.
    std::optional<std::int32_t> id;
    std::string path;  // the file looked at
    Outcome outcome = Outcome::Missing;
    // verify: the file's size as the folder search reports it. verify-extracted: FILE_SIZE, none when null.
    std::optional<std::int64_t> size;
    // Empty for Ok; otherwise a short English sentence such as "row 12 differs at byte offset 4096".
    std::string reason;
};

}  // namespace verify
