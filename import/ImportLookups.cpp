/*
 * Finds the patient, examination, creation date and creation time for a file from the pieces of
 * its name. The same questions exist in three forms: separate queries, a PSQL body posted together
 * with the new row, and a block that also brings the sharing count and a stored BLOB. The forms
 * must change together, or a dry run and an import would disagree. The patient comes first in
 * each, because the examination and the time are searched by its id. An EGN too long for its
 * column becomes a FileRefused on all three paths.
 */
#include "import/ImportLookups.h"

#include <stdexcept>

#include "dataset/SqlToValue.h"
#include "db/DbError.h"
#include "import/FileRefusal.h"

namespace import {

namespace {

// There is no order here, so when several patients share the EGN the server decides which one is
// taken.
constexpr const char* kPatientLookup = "select first 1 id from pacient where egn = ?";
// Takes the latest examination that is not after the file's date: with examinations on the 3rd and
// the 10th, a file of the 8th gets the one of the 3rd.
constexpr const char* kExaminationLookup =
    "select first 1 id from pregled where pacient_id = ? and start_date <= cast(? as date) "
    "order by start_date desc";
// The value is the parameter itself; practica only decides whether a row comes back. When it has
// none, the PSQL form gives 1858-11-17, the server's day zero.
constexpr const char* kCreationDateLookup = "select cast(? as date) from practica";
// An examination stored without a time counts as midnight, so a null there does not become a null
// result.
constexpr const char* kCreationTimeLookup =
    "select coalesce(start_time, cast('00:00:00.000' as time)) from pregled "
    "where pacient_id = ? and start_date <= cast(? as date) order by start_date desc";
constexpr const char* kPatientCount = "select cast(count(*) as integer) from pacient where egn = ?";
// A stored row's BLOB, brought with the answer when it holds at most 60,000 bytes (a text holds at most
// 32,765 of them: two pieces).
constexpr const char* kStoredOutputs =
    "STORED_FOUND integer, STORED_BLOB type of column ATTACHMENTS.ATTACHMENT, "
    "PIECE_1 varchar(30000) character set octets, PIECE_2 varchar(30000) character set octets";
// The loop runs at most once, and a row that is gone leaves STORED_FOUND at the 0 set before. A
// BLOB of 45,000 bytes comes as pieces of 30,000 and 15,000; a larger one leaves both pieces null
// and is reached through STORED_BLOB.
constexpr const char* kStoredRow =
    "  if (STORED_ID is not null) then\n"
    "    for select first 1 ATTACHMENT,\n"
    "        case when octet_length(ATTACHMENT) <= 60000 then\n"
    "          cast(substring(ATTACHMENT from 1 for 30000) as varchar(30000) character set octets) end,\n"
    "        case when octet_length(ATTACHMENT) <= 60000 then\n"
    "          cast(substring(ATTACHMENT from 30001 for 30000) as varchar(30000) character set octets) end\n"
    "      from ATTACHMENTS where ID = :STORED_ID into :STORED_BLOB, :PIECE_1, :PIECE_2 do STORED_FOUND = "
    "1;\n";
// The same inside a block, which names its parameter.
constexpr const char* kPatientCountInBlock =
    "select cast(count(*) as integer) from pacient where egn = :EGN_PIECE";

// Each look-up takes the first row as SqlToValue does; CREATION_TIME keeps whole seconds as a date/time value
// does.
constexpr const char* kServerLookups = R"(
  FOUND = 0;
  for select first 1 id from pacient where egn = :EGN_PIECE into :PACIENT_ID do begin FOUND = 1; leave; end
  if (FOUND = 0) then PACIENT_ID = 0;
  else if (PACIENT_ID is null) then begin REFUSED = 1; suspend; exit; end
  FOUND = 0;
  for select first 1 id from pregled where pacient_id = :PACIENT_ID and start_date <= :DATE_PIECE
      order by start_date desc into :PREGLED_ID do begin FOUND = 1; leave; end
  if (FOUND = 0) then PREGLED_ID = 0;
  else if (PREGLED_ID is null) then begin REFUSED = 2; suspend; exit; end
  FOUND = 0;
  for select :DATE_PIECE from practica into :CREATION_DATE do begin FOUND = 1; leave; end
  if (FOUND = 0) then CREATION_DATE = date '1858-11-17';
  else if (CREATION_DATE is null) then begin REFUSED = 3; suspend; exit; end
  FOUND = 0;
  for select coalesce(start_time, cast('00:00:00.000' as time)) from pregled
      where pacient_id = :PACIENT_ID and start_date <= :DATE_PIECE order by start_date desc
      into :CREATION_TIME do begin FOUND = 1; leave; end
  if (FOUND = 0) then CREATION_TIME = time '00:00:00';
  else if (CREATION_TIME is null) then begin REFUSED = 4; suspend; exit; end
  CREATION_TIME = cast(substring(cast(CREATION_TIME as varchar(13)) from 1 for 8) as time);)";

// The EGN piece reaches the server as PACIENT.EGN's type, the look-ups' only text; the request that
// also inserts the row holds a name too, refused before the row when too long. A truncation is then an
// EGN longer than the column, which no patient has: refused as the file's own, in every run, as the
// window fails such a file too, where the server refuses its look-up.
template <class LookUp>
auto refusingLongEgn(const ImportNameParts& pieces, LookUp lookUp) {
    try {
        return lookUp();
    } catch (const db::DbError& refused) {
        // Only a truncation is turned into a refusal of the file; any other database error goes on
        // unchanged, so it is not blamed on the file.
        if (refused.mentions(isc_string_truncation)) throw FileRefused(egnTooLongReason(pieces));
        throw;
    }
}

}  // namespace

// Both variants are built once and live until the program ends, so the returned reference stays
// valid.
const dataset::ServerLookups& serverLookups(bool patientRequired) {
    // The date piece reaches the server as a date parameter, as the look-ups' does, so a piece that
    // is no date fails there the same way.
    static const dataset::ServerLookups lookups{
        {"EGN_PIECE type of column PACIENT.EGN", "DATE_PIECE date"},
        {"PACIENT_ID", "PREGLED_ID", "CREATION_DATE", "CREATION_TIME"},
        "declare FOUND integer;",
        kServerLookups};
    // The added test sits behind the whole shared body, so a null result, refused with 1 to 4, is
    // reported before a missing patient.
    static const dataset::ServerLookups forPatients{
        lookups.inputs, lookups.columns, lookups.declarations,
        lookups.body + "\n  if (PACIENT_ID = 0) then begin REFUSED = " + std::to_string(kNoPatientRefusal) +
            "; suspend; exit; end"};
    return patientRequired ? forPatients : lookups;
}

// Look-ups 1 and 2 give integers, 3 and 4 a date and a time, so the number selects which
// conversion is made to fail.
void lookUpRefusal(std::int32_t lookUp) {
    // The conversion of its null result fails as the look-up's own does.
    if (lookUp <= 2) (void)dataset::toInteger(dataset::SingleValue());
    (void)dataset::toDateTime(dataset::SingleValue());
    // Keeps the [[noreturn]] promise even if a conversion accepted the null.
    throw std::logic_error("a null look-up result was taken");
}

OneRequest postInOneRequest(dataset::AttachmentDataSet& set, const ImportNameParts& pieces,
                            bool patientRequired) {
    const auto sent = refusingLongEgn(pieces, [&] {
        return set.postLookedUp(serverLookups(patientRequired), {pieces.EgnPiece, pieces.DatePiece});
    });
    // Tested before the general case: lookUpRefusal() would treat 5 as a null date and report a
    // conversion failure instead of a missing patient.
    if (sent.refused == kNoPatientRefusal) return OneRequest::NoPatient;
    if (sent.refused != 0) lookUpRefusal(sent.refused);
    return sent.taken ? OneRequest::Posted : OneRequest::NotSent;
}

ImportLookups::ImportLookups(dataset::SqlStatement& sqlValue)
    : sqlValue_(sqlValue),
      patient_(kPatientLookup),
      examination_(kExaminationLookup),
      creationDate_(kCreationDateLookup),
      creationTime_(kCreationTimeLookup),
      patientCount_(kPatientCount) {}

// Makes four separate requests. With patient 0 the later ones still run, so a date piece that is
// no date fails for an unknown patient too.
LookedUp ImportLookups::lookUp(const ImportNameParts& pieces) {
    using dataset::SqlToValue;
    LookedUp found;
    // Only this query carries the EGN, so only it needs the truncation turned into a refusal.
    found.patient = dataset::toInteger(
        refusingLongEgn(pieces, [&] { return SqlToValue(sqlValue_, patient_, {pieces.EgnPiece}); }));
    found.examination =
        dataset::toInteger(SqlToValue(sqlValue_, examination_, {found.patient, pieces.DatePiece}));
    found.creationDate = dataset::toDateTime(SqlToValue(sqlValue_, creationDate_, {pieces.DatePiece}));
    found.creationTime =
        dataset::toDateTime(SqlToValue(sqlValue_, creationTime_, {found.patient, pieces.DatePiece}));
    return found;
}

LookedUp ImportLookups::lookUpWithSharing(const ImportNameParts& pieces, std::int32_t& sharing,
                                          std::optional<std::int32_t> storedRow, StoredContent* content) {
    db::Database& database = *sqlValue_.database();
    db::Transaction& transaction = *sqlValue_.transaction();
    // The block is prepared for the first file and reused afterwards; later calls change only the
    // three parameters.
    if (!together_ || !together_->prepared()) {
        // The variant without the patient rule is used, so an unknown patient still gets a full
        // answer with patient 0.
        const dataset::ServerLookups& lookups = serverLookups();
        std::string inputs;
        // Gives "EGN_PIECE type of column PACIENT.EGN = ?, DATE_PIECE date = ?". The order of the
        // inputs fixes parameters 0 and 1, and STORED_ID follows as 2.
        for (const std::string& input : lookups.inputs)
            inputs += (inputs.empty() ? "" : ", ") + input + " = ?";
        together_.emplace(database);
        // The order of the returned columns fixes the indexes read below, from 0 for REFUSED to 9
        // for PIECE_2. The flags and the count are set to 0 first because PSQL variables start as
        // null.
        together_->prepare(
            transaction, "execute block (" + inputs +
                             ", STORED_ID integer = ?)\nreturns (REFUSED integer, PACIENT_ID integer, "
                             "PREGLED_ID integer, CREATION_DATE date, CREATION_TIME time, SHARING integer, " +
                             kStoredOutputs + ")\nas\n" + lookups.declarations +
                             "\nbegin\n  REFUSED = 0;\n  SHARING = 0;\n  STORED_FOUND = 0;\n" + lookups.body +
                             "\n  if (PACIENT_ID <> 0) then SHARING = (" + kPatientCountInBlock + ");\n" +
                             kStoredRow + "  suspend;\nend");
    }
    together_->bindText(0, pieces.EgnPiece);
    together_->bindText(1, pieces.DatePiece);
    if (storedRow) {
        together_->bindInt32(2, *storedRow);
    } else {
        // A null id makes the block skip the stored row, so STORED_FOUND stays 0.
        together_->bindNull(2);
    }
    refusingLongEgn(pieces, [&] { together_->executeReturning(transaction); });
    // Must be read before the other columns: a refused block returns at once and leaves the later
    // ones unset.
    if (const auto refused = static_cast<std::int32_t>(together_->value(0).integer()); refused != 0)
        lookUpRefusal(refused);
    LookedUp found;
    found.patient = static_cast<std::int32_t>(together_->value(1).integer());
    found.examination = static_cast<std::int32_t>(together_->value(2).integer());
    found.creationDate = db::fromIscDate(together_->value(3).date());
    found.creationTime = db::fromIscTime(together_->value(4).time());
    sharing = static_cast<std::int32_t>(together_->value(5).integer());
    if (content != nullptr) {
        *content = {};
        content->found = together_->value(6).integer() != 0;
        content->null = together_->isNull(7);
        if (content->found && !content->null) {
            content->blob = together_->value(7).blobId();
            // Both pieces depend on the same length test and are null together, so checking the
            // first is enough. At 60,000 bytes each holds 30,000; above that, bytes stays empty
            // and the caller has only the identity.
            if (!together_->isNull(8)) content->bytes = together_->value(8).bytes + together_->value(9).bytes;
        }
    }
    return found;
}

// Asks for the count in a request of its own, for use beside lookUp(). lookUpWithSharing() brings
// the same count, but leaves it at 0 without asking when no patient was found.
std::int32_t ImportLookups::patientsSharing(const std::string& egnPiece) {
    return dataset::toInteger(dataset::SqlToValue(sqlValue_, patientCount_, {egnPiece}));
}

}  // namespace import
