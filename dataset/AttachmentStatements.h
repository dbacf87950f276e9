#pragma once

namespace dataset {

// The statements of the attachment data set, as the window's form holds them.
inline constexpr const char* kSelectSql = "select * from ATTACHMENTS";

inline constexpr const char* kInsertSql =
    "insert into ATTACHMENTS\n"
    "  (ID, ORIGINAL_FILENAME, ATTACHMENT, FILE_SIZE, PACIENT_ID, PREGLED_ID, CREATION_DATE, CREATION_TIME, "
    "DESCRIPTION, VARNOTELIX_ID)\n"
    "values\n"
    "  (:ID, :ORIGINAL_FILENAME, :ATTACHMENT, :FILE_SIZE, :PACIENT_ID, :PREGLED_ID, :CREATION_DATE, "
    ":CREATION_TIME, :DESCRIPTION, :VARNOTELIX_ID)\n";

inline constexpr const char* kModifySql =
    "update ATTACHMENTS\n"
    "set\n"
    "  ORIGINAL_FILENAME = :ORIGINAL_FILENAME,\n"
    "  ATTACHMENT = :ATTACHMENT,\n"
    "  FILE_SIZE = :FILE_SIZE,\n"
    "  PACIENT_ID = :PACIENT_ID, \n"
    "  PREGLED_ID = :PREGLED_ID, \n"
    "  CREATION_DATE = :CREATION_DATE, \n"
    "  CREATION_TIME = :CREATION_TIME, \n"
    "  DESCRIPTION = :DESCRIPTION, \n"
    "  VARNOTELIX_ID = :VARNOTELIX_ID\n"
    "where\n"
    "  ID = :OLD_ID";

inline constexpr const char* kRefreshSql =
    "Select \n"
    "  ID,\n"
    "  PACIENT_ID,\n"
    "  PREGLED_ID,\n"
    "  CREATION_DATE,\n"
    "  CREATION_TIME,\n"
    "  ORIGINAL_FILENAME,\n"
    "  DESCRIPTION,\n"
    "  ATTACHMENT,\n"
    "  FILE_SIZE\n"
    "from ATTACHMENTS \n"
    "where\n"
    "  ID = :ID";

inline constexpr const char* kDeleteSql =
    "delete from ATTACHMENTS\n"
    "where\n"
    "  ID = :OLD_ID";

// Not one of the form's: the extraction's claim of the row whose file it is about to write.
// The lock keeps every other transaction from changing the row until this one ends, and
// the row comes as committed now, whatever the cursor read earlier, with its BLOB's length.
// The BLOB's bytes may follow, in columns of their own.
inline constexpr const char* kClaimColumns = "select ID, FILE_SIZE, ATTACHMENT, octet_length(ATTACHMENT)";
inline constexpr const char* kClaimFrom = "\nfrom ATTACHMENTS where ID = :ID with lock";

// Not one of the form's: what a run needs to know of the table's size without reading it.
inline constexpr const char* kCountSql = "select count(*) from ATTACHMENTS";

inline constexpr const char* kGenerator = "GEN_ATTACHMENT";

}  // namespace dataset
