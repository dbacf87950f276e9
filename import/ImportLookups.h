#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dataset/AttachmentDataSet.h"
#include "dataset/InsertBlock.h"
#include "dataset/SqlStatement.h"
#include "db/DateTime.h"
#include "import/SplitImportFileName.h"

namespace import {

// What the look-ups give the row of a file.
struct LookedUp {
    std::int32_t patient = 0;      // 0 when no patient has the identity number
    std::int32_t examination = 0;  // 0 when the patient has no examination on or before the date
    db::DateTime creationDate;
    db::DateTime creationTime;
};

// The import's four look-ups, shared with the dry run so that both ask the
// server the same questions in the same order. Every piece of a file name
// reaches the server as a parameter. They run in the statement's transaction.
class ImportLookups {
  public:
    explicit ImportLookups(dataset::SqlStatement& sqlValue);

    // Throws db::DbError when the server refuses one, as it does a date piece that is no date.
    LookedUp lookUp(const ImportNameParts& pieces);
    // How many patients share the identity number; the patient look-up takes one of them.
    std::int32_t patientsSharing(const std::string& egnPiece);
    // A stored row's BLOB as the dry run's request brings it: its bytes when it holds at most 60,000,
    // else its identity; not found when the row is gone, null when it has none.
    struct StoredContent {
        bool found = false;
        bool null = true;
        std::optional<std::string> bytes;
        ISC_QUAD blob{};
    };
    // lookUp() and, when a patient is found, patientsSharing(), in one request to the server (the dry run's
    // questions), with the BLOB of the stored row given, if any. Throws as they do.
    LookedUp lookUpWithSharing(const ImportNameParts& pieces, std::int32_t& sharing,
                               std::optional<std::int32_t> storedRow = std::nullopt,
                               StoredContent* content = nullptr);

  private:
    dataset::SqlStatement& sqlValue_;
    // The texts as the statement object looks them up, made once per run instead of once per file.
    const std::string patient_;
    const std::string examination_;
    const std::string creationDate_;
    const std::string creationTime_;
    const std::string patientCount_;
    std::optional<db::Statement> together_;
};

// The same four look-ups as PSQL, for the request that also inserts the row:
// inputs EGN_PIECE and DATE_PIECE, bound as text as the look-ups bind them.
// They ask the same questions in the same order and give what the look-ups
// would, a row not found giving the zero value; a null result refuses the row
// with the number of its look-up (1 to 4), which lookUpRefusal() turns into
// the look-up's own failure.
// With patientRequired, a row whose patient look-up gives 0 is refused too, once
// all four have run, with kNoPatientRefusal.
const dataset::ServerLookups& serverLookups(bool patientRequired = false);
inline constexpr std::int32_t kNoPatientRefusal = 5;
[[noreturn]] void lookUpRefusal(std::int32_t lookUp);

enum class OneRequest {
    NotSent,  // the row cannot go that way; nothing was sent
    Posted,
    NoPatient,  // refused for patient 0, as patientRequired asks; nothing was inserted
};
// Posts the data set's new row with these look-ups in one request, failing as the look-ups would.
OneRequest postInOneRequest(dataset::AttachmentDataSet& set, const ImportNameParts& pieces,
                            bool patientRequired = false);

}  // namespace import
