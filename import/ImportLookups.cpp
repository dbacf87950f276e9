#include "import/ImportLookups.h"

#include "dataset/SqlToValue.h"

namespace import {

namespace {

constexpr const char* kPatientLookup = "select first 1 id from pacient where egn = ?";
constexpr const char* kExaminationLookup =
    "select first 1 id from pregled where pacient_id = ? and start_date <= cast(? as date) "
    "order by start_date desc";
constexpr const char* kCreationDateLookup = "select cast(? as date) from practica";
constexpr const char* kCreationTimeLookup =
    "select coalesce(start_time, cast('00:00:00.000' as time)) from pregled "
    "where pacient_id = ? and start_date <= cast(? as date) order by start_date desc";
constexpr const char* kPatientCount = "select cast(count(*) as integer) from pacient where egn = ?";

}  // namespace

ImportLookups::ImportLookups(dataset::SqlStatement& sqlValue)
    : sqlValue_(sqlValue),
      patient_(kPatientLookup),
      examination_(kExaminationLookup),
      creationDate_(kCreationDateLookup),
      creationTime_(kCreationTimeLookup),
      patientCount_(kPatientCount) {}

LookedUp ImportLookups::lookUp(const ImportNameParts& pieces) {
    using dataset::SqlToValue;
    LookedUp found;
    found.patient = dataset::toInteger(SqlToValue(sqlValue_, patient_, {pieces.EgnPiece}));
    found.examination =
        dataset::toInteger(SqlToValue(sqlValue_, examination_, {found.patient, pieces.DatePiece}));
    found.creationDate = dataset::toDateTime(SqlToValue(sqlValue_, creationDate_, {pieces.DatePiece}));
    found.creationTime =
        dataset::toDateTime(SqlToValue(sqlValue_, creationTime_, {found.patient, pieces.DatePiece}));
    return found;
}

std::int32_t ImportLookups::patientsSharing(const std::string& egnPiece) {
    return dataset::toInteger(dataset::SqlToValue(sqlValue_, patientCount_, {egnPiece}));
}

}  // namespace import
