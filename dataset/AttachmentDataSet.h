#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dataset/AttachmentField.h"
#include "dataset/AttachmentStatements.h"
#include "dataset/FieldHost.h"
#include "dataset/GeneratorStatement.h"
#include "dataset/InsertBlock.h"
#include "dataset/MappedStatement.h"
#include "dataset/PendingBlob.h"
#include "db/Blob.h"
#include "db/Database.h"
#include "db/SqlValue.h"
#include "db/Statement.h"
#include "db/Transaction.h"

namespace dataset {

// How many bytes of a name ORIGINAL_FILENAME keeps (cutText): what an import stores.
inline constexpr std::size_t kOriginalFilenameSize = 100;

// The one view of ATTACHMENTS (setAttachments): walks the table's rows forward
// as the server delivers them, appends new rows and writes edited ones back,
// with the key drawn from GEN_ATTACHMENT. Only the current row is held, with
// a BLOB's identity, never its content; whatever the size of the table, a run
// costs the memory of one row. Must be destroyed before its connection and
// transaction.
class AttachmentDataSet final : public db::Client, private FieldHost {
  public:
    enum class State { Closed, Browse, Insert, Edit };

    AttachmentDataSet(db::Database& database, db::Transaction& transaction);
    ~AttachmentDataSet();
    AttachmentDataSet(const AttachmentDataSet&) = delete;
    AttachmentDataSet& operator=(const AttachmentDataSet&) = delete;

    // Attaches and starts the transaction when needed, prepares the select,
    // binds the fields and delivers the first row. When already open, only a
    // row left being edited or inserted is dropped. The statements that change
    // rows are prepared when first needed, and every statement is kept for
    // the next opening while the attachment lasts: over a slow link each
    // preparation is a wait for the server.
    void open();
    // As open(), delivering no row: for a run that only adds rows, or walks the
    // table with statements of its own, the same checks of the table and no read.
    void openWithoutRows();
    bool isOpen() const noexcept { return state_ != State::Closed; }
    State state() const noexcept { return state_; }

    // The rows of ATTACHMENTS as the transaction sees them now, counted by the
    // server: no row travels.
    std::size_t countRows();
    // Back to the first row. The walk goes forward only: unless the opening's
    // first row is still the current one, the select runs again.
    void first();
    void next();  // on the last row: past the end, the last row staying current
    bool eof() const noexcept { return eof_; }

    // Locks the current row for the transaction and shows it as committed
    // now. A cursor may hand over a row as it stood when it was read: ahead
    // of the walk over the server, and on Firebird 4 (read consistency) as it
    // stood when the select began. False when the row is no longer there.
    // Over a server, a BLOB of the length `lengthSeen` (the one the caller
    // read, 0 when it read none) comes with the claim, up to
    // kLargestTakenContent bytes: no wait for its opening and its segments.
    bool claimCurrentRow(std::uint64_t lengthSeen = 0);
    // The length of the BLOB that the last claim found, told with it; nothing when it found none.
    std::optional<std::uint64_t> claimedBlobLength() const noexcept { return claimedLength_; }
    // The bytes of that BLOB, when they came with the claim; given once.
    std::optional<std::string> takeClaimedContent() noexcept { return std::exchange(claimedContent_, {}); }

    void insert();  // a new row, every column null
    void edit();    // the current row; its values become the old values
    void post();
    void cancel();

    // Posts the new row as post() does, in one request to the server, where
    // `lookups` give some of its columns from `inputs`. Not taken when the row
    // cannot go that way (no new content to store, an ID or a required column
    // missing, a failure while reading the content) and nothing has reached
    // the server: the caller then looks the columns up itself and posts.
    struct LookedUpPost {
        bool taken = false;
        std::int32_t refused = 0;  // the look-ups' refusal: the row stays new and unsent
    };
    LookedUpPost postLookedUp(const ServerLookups& lookups, const std::vector<std::string>& inputs);

    // Prepares now what posting a new row through `lookups` needs, so that the
    // first row waits for nothing but its own request. What cannot be
    // prepared now is left to that row, which then fails as it would have.
    void prepareInserts(const ServerLookups& lookups);

    Field setAttachmentsID;
    Field setAttachmentsORIGINAL_FILENAME;
    Field setAttachmentsFILE_SIZE;
    BlobField setAttachmentsATTACHMENT;
    Field setAttachmentsPACIENT_ID;
    Field setAttachmentsPREGLED_ID;
    Field setAttachmentsCREATION_DATE;
    Field setAttachmentsCREATION_TIME;
    Field setAttachmentsDESCRIPTION;
    Field setAttachmentsVARNOTELIX_ID;

    void release() override {
        close();
        discardStatements();
    }
    // The current row's BLOB as stored, opened on the server; nothing when it is null.
    std::optional<db::BlobReader> openStoredBlob() const;

  private:
    struct EditBuffer {
        Row values;
        Row old;  // empty for a new row not yet inserted
        std::optional<PendingBlob> blob;
        bool stored = false;  // a new row whose insert succeeded
    };

    static constexpr std::size_t kFieldCount = 10;

    // In the order of columns_.
    std::array<const Field*, kFieldCount> fields() const noexcept;
    std::size_t columnOf(const Field& field) const noexcept;
    void requireOpen() const;
    bool editing() const noexcept { return state_ == State::Insert || state_ == State::Edit; }
    const db::SqlValue* valueAt(std::size_t column) const noexcept;

    const db::SqlValue* currentValue(const Field& field) const noexcept override;
    void requireEditing() const override;
    void assign(const Field& field, db::SqlValue value) override;
    void setPendingBlob(std::optional<PendingBlob> blob) override;
    const std::optional<PendingBlob>* pendingBlob() const noexcept override;
    BlobCopy copyCurrentBlob(const std::function<void(const char*, std::size_t)>& sink) const override;
    std::uint64_t currentBlobLength() const override;
    // New content given to the row being edited, or null.
    const PendingBlob* heldBlob() const noexcept;
    // Made once: a buffer made per file would cost its allocation and its zeroing every time.
    std::span<char> streamBuffer() const;

    // A statement that changes or rereads rows, prepared when first needed.
    struct LazyStatement {
        std::string namedSql;
        std::optional<MappedStatement> mapped;
        bool forbidden = false;  // the user lacks the right to run it
    };

    void openWith(bool rows);
    // Prepared, or nothing when the user lacks the right to run it.
    std::optional<db::Statement> prepareUnlessForbidden(const std::string& sql);
    MappedStatement* prepared(LazyStatement& lazy);
    void discardStatements() noexcept;
    void bindFields();
    bool fetchOne();
    void runSelect();
    void close() noexcept override;
    std::int32_t drawGeneratorValue();
    void requiredCheck(const EditBuffer& buffer, const std::vector<std::string>& lookedUp = {});
    InsertBlock& insertBlock(const ServerLookups& lookups);
    Row rowToSend(EditBuffer& buffer);
    void refresh(Row& values);
    void finishPost(Row values);

    db::Database& database_;
    db::Transaction& transaction_;
    // Each field's column among the select's, while open.
    std::array<std::size_t, kFieldCount> columns_;
    mutable std::unique_ptr<char[]> streamBuffer_;
    State state_ = State::Closed;
    std::optional<db::Statement> select_;
    LazyStatement insert_{kInsertSql, {}};
    LazyStatement modify_{kModifySql, {}};
    LazyStatement refresh_{kRefreshSql, {}};
    // By the number of columns that bring the BLOB's bytes.
    std::map<std::size_t, LazyStatement> claims_;
    std::optional<std::uint64_t> claimedLength_;
    std::optional<std::string> claimedContent_;
    std::optional<db::Statement> generator_;
    std::optional<InsertBlock> block_;
    const ServerLookups* blockLookups_ = nullptr;
    bool selectExhausted_ = true;
    // The row the fields show while browsing: the cursor's, or the one posted last.
    std::optional<Row> current_;
    // The current row is the first that the select delivered.
    bool onFirstRow_ = false;
    bool eof_ = true;
    std::optional<EditBuffer> editing_;
};

}  // namespace dataset
