/*
 * Decides whether a file is refused and words the reason, once before its row is started and once
 * after the look-ups. An empty result lets the file go on.
 */
#include "import/FileRefusal.h"

#include "import/JpegCheck.h"
#include "import/NameLength.h"

namespace import {

std::optional<std::string> refusalBeforeRow(const FolderEntry& entry, const std::string& path,
                                            const runs::ImportRules& rules) {
    // The name is checked in every run and before the JPEG check, so a name that is too long is
    // reported first.
    if (auto tooLong = nameTooLong(entry.name)) return tooLong;
    if (rules.wholeJpegsOnly) return jpegProblem(path, entry.size);
    return std::nullopt;
}

std::string noPatientReason(const ImportNameParts& pieces) {
    return "no patient with EGN " + pieces.EgnPiece;
}

std::string egnTooLongReason(const ImportNameParts& pieces) {
    return noPatientReason(pieces) + " (longer than PACIENT.EGN holds)";
}

std::optional<std::string> refusalOfLookUp(const LookedUp& found, const ImportNameParts& pieces,
                                           const runs::ImportRules& rules) {
    // Patient 0 stands for no match, and is accepted unless the rules require a patient.
    if (rules.patientRequired && found.patient == 0) return noPatientReason(pieces);
    return std::nullopt;
}

}  // namespace import
