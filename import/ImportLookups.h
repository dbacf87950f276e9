#pragma once

namespace import {

// The import's four look-ups, shared with the dry run so that both ask the
// server the same questions. Every piece of a file name reaches the server as
// a parameter.
inline constexpr const char* kPatientLookup = "select first 1 id from pacient where egn = ?";
inline constexpr const char* kExaminationLookup =
    "select first 1 id from pregled where pacient_id = ? and start_date <= cast(? as date) "
    "order by start_date desc";
inline constexpr const char* kCreationDateLookup = "select cast(? as date) from practica";
inline constexpr const char* kCreationTimeLookup =
    "select coalesce(start_time, cast('00:00:00.000' as time)) from pregled "
    "where pacient_id = ? and start_date <= cast(? as date) order by start_date desc";

// How many patients share the identity number; the patient look-up takes one of them.
inline constexpr const char* kPatientCount = "select cast(count(*) as integer) from pacient where egn = ?";

}  // namespace import
