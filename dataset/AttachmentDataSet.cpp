#include "dataset/AttachmentDataSet.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "dataset/AttachmentStatements.h"
#include "dataset/ColumnKind.h"
#include "dataset/NamedParameters.h"
#include "dataset/TakenContent.h"
#include "dataset/WholeNumber.h"
#include "db/DbError.h"

namespace dataset {

namespace {

const std::string kPrefix = "setAttachments: ";
constexpr const char* kNoInsertQuery = "Cannot insert into dataset. (No insert query)";
constexpr const char* kNoUpdateQuery = "Cannot update. (No update query)";

// Whole segments: a buffer of 256 KiB would end each fill with a 4-byte segment, one more wait for the
// server.
constexpr std::size_t kFileBuffer = 4 * db::kMaxBlobSegment;

// Held bytes of up to this many go to the server as the text of the request's parameter.
constexpr std::size_t kSentAsText = 32767;

// The claim's column of the BLOB's length; its bytes, when asked, follow it.
constexpr std::size_t kClaimLength = 3;

// A BLOB committed now that is longer than the columns hold brings null in them.
std::string claimSql(std::size_t pieces, std::uint64_t piece) {
    std::string sql = kClaimColumns;
    if (pieces > 0) sql += ",\n  " + contentColumnsWhileTheyHold("ATTACHMENT", pieces, piece);
    return sql + kClaimFrom;
}

}  // namespace

AttachmentDataSet::AttachmentDataSet(db::Database& database, db::Transaction& transaction)
    : setAttachmentsID(*this, "ID", FieldKind::Integer, 0, true),
      setAttachmentsORIGINAL_FILENAME(*this, "ORIGINAL_FILENAME", FieldKind::String, kOriginalFilenameSize,
                                      false),
      setAttachmentsFILE_SIZE(*this, "FILE_SIZE", FieldKind::Integer, 0, true),
      setAttachmentsATTACHMENT(*this, "ATTACHMENT", true),
      setAttachmentsPACIENT_ID(*this, "PACIENT_ID", FieldKind::Integer, 0, true),
      setAttachmentsPREGLED_ID(*this, "PREGLED_ID", FieldKind::Integer, 0, false),
      setAttachmentsCREATION_DATE(*this, "CREATION_DATE", FieldKind::Date, 0, true),
      setAttachmentsCREATION_TIME(*this, "CREATION_TIME", FieldKind::Time, 0, true),
      setAttachmentsDESCRIPTION(*this, "DESCRIPTION", FieldKind::String, 400, false),
      setAttachmentsVARNOTELIX_ID(*this, "VARNOTELIX_ID", FieldKind::String, 50, false),
      database_(database),
      transaction_(transaction) {
    columns_.fill(db::Statement::npos);
    database_.addClient(this);
    transaction_.addClient(this);
}

AttachmentDataSet::~AttachmentDataSet() {
    close();
    transaction_.removeClient(this);
    database_.removeClient(this);
}

std::array<const Field*, AttachmentDataSet::kFieldCount> AttachmentDataSet::fields() const noexcept {
    return {&setAttachmentsID,
            &setAttachmentsORIGINAL_FILENAME,
            &setAttachmentsFILE_SIZE,
            &setAttachmentsATTACHMENT,
            &setAttachmentsPACIENT_ID,
            &setAttachmentsPREGLED_ID,
            &setAttachmentsCREATION_DATE,
            &setAttachmentsCREATION_TIME,
            &setAttachmentsDESCRIPTION,
            &setAttachmentsVARNOTELIX_ID};
}

std::size_t AttachmentDataSet::columnOf(const Field& field) const noexcept {
    const auto all = fields();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i] == &field) return columns_[i];
    }
    return db::Statement::npos;
}

void AttachmentDataSet::open() { openWith(true); }

void AttachmentDataSet::openWithoutRows() { openWith(false); }

void AttachmentDataSet::openWith(bool rows) {
    if (isOpen()) {
        // A run stopped at its post leaves that row being edited. The next
        // run's first move would post it: an extraction's "A" over a scan
        // stored since. Dropped, the row keeps what the table holds.
        cancel();
        return;
    }
    database_.connect();
    transaction_.start();
    try {
        if (!select_ || !select_->prepared()) {
            // Prepared under an attachment that is gone: every statement goes with it.
            discardStatements();
            select_.emplace(database_);
            select_->prepare(transaction_, kSelectSql);
            bindFields();
        }
        state_ = State::Browse;
        if (rows) {
            runSelect();
        } else {
            selectExhausted_ = true;
            current_.reset();
            eof_ = true;
            onFirstRow_ = false;
        }
    } catch (...) {
        close();
        throw;
    }
}

std::optional<db::Statement> AttachmentDataSet::prepareUnlessForbidden(const std::string& sql) {
    db::Statement statement(database_);
    try {
        statement.prepare(transaction_, sql);
    } catch (const db::DbError& error) {
        // Without the right to run it, only this operation is unavailable.
        if (error.code() == isc_no_priv) return std::nullopt;
        throw;
    }
    return statement;
}

MappedStatement* AttachmentDataSet::prepared(LazyStatement& lazy) {
    if (lazy.forbidden) return nullptr;
    if (!lazy.mapped || !lazy.mapped->statement().prepared()) {
        const NamedParameters parameters = parseNamedParameters(lazy.namedSql);
        std::optional<db::Statement> statement = prepareUnlessForbidden(parameters.sql);
        if (!statement) {
            lazy.forbidden = true;
            return nullptr;
        }
        lazy.mapped.emplace(std::move(*statement), parameters.names, *select_);
    }
    return &*lazy.mapped;
}

void AttachmentDataSet::bindFields() {
    const auto all = fields();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Field* field = all[i];
        const std::size_t column = select_->findColumn(field->fieldName());
        if (column == db::Statement::npos)
            throw db::DbError(kPrefix + "Field '" + field->fieldName() + "' not found");
        const db::ColumnInfo& info = select_->column(column);
        if (!fits(field->kind(), info)) {
            throw db::DbError(kPrefix + "Type mismatch for field '" + field->fieldName() + "', expecting: " +
                              fieldKindName(field->kind()) + " actual: " + columnKindName(info));
        }
        columns_[i] = column;
    }
}

void AttachmentDataSet::runSelect() {
    select_->execute(transaction_);
    selectExhausted_ = false;
    current_.reset();
    eof_ = !fetchOne();
    onFirstRow_ = !eof_;
}

// The cursor's next row becomes the current one; the one before is let go.
bool AttachmentDataSet::fetchOne() {
    if (selectExhausted_ || !select_) return false;
    if (!select_->fetch()) {
        selectExhausted_ = true;
        select_->closeCursor();
        return false;
    }
    Row row;
    row.reserve(select_->columnCount());
    for (std::size_t i = 0; i < select_->columnCount(); ++i) row.push_back(select_->value(i));
    current_ = std::move(row);
    return true;
}

void AttachmentDataSet::requireOpen() const {
    if (!isOpen()) throw db::DbError(kPrefix + "Cannot perform this operation on a closed dataset");
}

std::size_t AttachmentDataSet::countRows() {
    requireOpen();
    db::Statement count(database_);
    count.prepare(transaction_, kCountSql);
    return static_cast<std::size_t>(firstWholeNumber(count, transaction_, "The row count gave no value"));
}

void AttachmentDataSet::first() {
    requireOpen();
    post();
    if (onFirstRow_) return;
    runSelect();
}

void AttachmentDataSet::next() {
    requireOpen();
    post();
    onFirstRow_ = false;
    eof_ = !fetchOne();
}

void AttachmentDataSet::insert() {
    requireOpen();
    if (prepared(insert_) == nullptr) throw db::DbError(kNoInsertQuery);
    post();
    EditBuffer buffer;
    buffer.values.assign(select_->columnCount(), db::SqlValue::makeNull());
    editing_.emplace(std::move(buffer));
    state_ = State::Insert;
}

void AttachmentDataSet::edit() {
    requireOpen();
    if (editing()) return;
    if (prepared(modify_) == nullptr) throw db::DbError(kNoUpdateQuery);
    if (!current_) throw db::DbError(kPrefix + "Cannot edit: there is no current row");
    EditBuffer buffer;
    buffer.values = *current_;
    buffer.old = *current_;
    editing_.emplace(std::move(buffer));
    state_ = State::Edit;
}

bool AttachmentDataSet::claimCurrentRow(std::uint64_t lengthSeen) {
    requireOpen();
    if (editing()) throw db::DbError(kPrefix + "Cannot claim a row being edited");
    if (!current_) throw db::DbError(kPrefix + "Cannot claim: there is no current row");
    database_.requireConnected();
    transaction_.requireActive();
    const std::uint64_t piece = pieceSize(database_.pageSize());
    // Embedded, a request costs no wait, and cutting the bytes into columns costs the engine more than
    // reading the BLOB.
    const std::size_t pieces = database_.throughServer() ? pieceCount(lengthSeen, piece) : 0;
    LazyStatement& lazy = claims_[pieces];
    if (lazy.namedSql.empty()) lazy.namedSql = claimSql(pieces, piece);
    // Without the right to lock the row, there is none to change it either.
    MappedStatement* claim = prepared(lazy);
    if (claim == nullptr) throw db::DbError(kNoUpdateQuery);
    db::Statement& statement = claim->statement();
    claim->bind(*current_, nullptr);
    claimedLength_.reset();
    claimedContent_.reset();
    const bool found = statement.executeSingleton(transaction_);
    if (!found) return false;
    claim->copyResult(*current_);
    if (statement.isNull(kClaimLength)) return true;
    claimedLength_ = static_cast<std::uint64_t>(statement.value(kClaimLength).integer());
    // Null when the BLOB committed now is longer than the columns hold: it is then read through its opening.
    if (pieces > 0 && !statement.isNull(kClaimLength + 1)) {
        std::string& content = claimedContent_.emplace();
        content.reserve(static_cast<std::size_t>(*claimedLength_));
        for (std::size_t column = kClaimLength + 1; column < statement.columnCount(); ++column)
            content += statement.value(column).bytes;
    }
    return true;
}

void AttachmentDataSet::cancel() {
    if (!editing()) return;
    // A new row whose insert went through but was not read back leaves the
    // data set only; the row current before it is current again.
    editing_.reset();
    state_ = State::Browse;
}

void AttachmentDataSet::post() {
    if (!editing()) return;
    EditBuffer& buffer = *editing_;
    const std::size_t idColumn = columnOf(setAttachmentsID);
    if (state_ == State::Insert && buffer.values[idColumn].null) {
        buffer.values[idColumn] = db::SqlValue::fromInt32(drawGeneratorValue());
    }
    requiredCheck(buffer);
    database_.requireConnected();
    transaction_.requireActive();

    Row values = rowToSend(buffer);
    if (state_ == State::Insert && !buffer.stored) {
        MappedStatement* insert = prepared(insert_);
        if (insert == nullptr) throw db::DbError(kNoInsertQuery);
        insert->bind(values, nullptr);
        insert->statement().execute(transaction_);
        buffer.stored = true;
        // Posting again after a failed read-back writes the stored row over.
        buffer.old = values;
    } else {
        MappedStatement* modify = prepared(modify_);
        if (modify == nullptr) throw db::DbError(kNoUpdateQuery);
        modify->bind(values, &buffer.old);
        modify->statement().execute(transaction_);
    }
    refresh(values);
    finishPost(std::move(values));
}

InsertBlock& AttachmentDataSet::insertBlock(const ServerLookups& lookups) {
    if (!block_ || blockLookups_ != &lookups) {
        if (block_) block_->discard();
        block_.emplace(database_, transaction_, lookups, *select_);
        blockLookups_ = &lookups;
    }
    return *block_;
}

void AttachmentDataSet::prepareInserts(const ServerLookups& lookups) {
    requireOpen();
    if (prepared(insert_) == nullptr) return;
    try {
        insertBlock(lookups).prepare(true);
    } catch (const db::DbError& refused) {
        if (refused.isConnectionLost()) throw;
    }
}

AttachmentDataSet::LookedUpPost AttachmentDataSet::postLookedUp(const ServerLookups& lookups,
                                                                const std::vector<std::string>& inputs) {
    if (state_ != State::Insert) return {};
    EditBuffer& buffer = *editing_;
    if (buffer.stored || !buffer.blob || !buffer.values[columnOf(setAttachmentsID)].null) return {};
    try {
        std::vector<std::string> drawnThere = lookups.columns;
        drawnThere.push_back(setAttachmentsID.fieldName());
        requiredCheck(buffer, drawnThere);
    } catch (const db::DbError&) {
        return {};  // post() fails it as it always has, after the look-ups and the key
    }
    database_.requireConnected();
    transaction_.requireActive();
    // Whoever may insert may post in one request. The data set's own read-back is prepared only when
    // the block's fails: whoever may read the table, as the select does, may run it.
    if (prepared(insert_) == nullptr) return {};

    Row values = buffer.values;
    std::optional<std::string> content;
    try {
        // Read before anything is sent: a file that cannot be read whole goes the usual way, which tells why.
        if (buffer.blob->size() <= kLargestInlineContent) {
            content.emplace();
            content->reserve(static_cast<std::size_t>(buffer.blob->size()));
            buffer.blob->writeTo(
                [&](const char* data, std::size_t size) {
                    if (content->size() + size > kLargestInlineContent) throw std::length_error("grew");
                    content->append(data, size);
                },
                streamBuffer());
        } else {
            db::BlobWriter writer(database_, transaction_);
            buffer.blob->writeTo([&](const char* data, std::size_t size) { writer.write(data, size); },
                                 streamBuffer());
            values[columnOf(setAttachmentsATTACHMENT)] = db::SqlValue::fromBlob(writer.finish());
        }
    } catch (const db::DbError&) {
        throw;
    } catch (...) {
        return {};
    }

    const InsertBlock::Outcome outcome =
        insertBlock(lookups).run(values, inputs, content ? &*content : nullptr);
    if (outcome.refused != 0) return {true, outcome.refused};
    buffer.stored = true;
    buffer.old = values;
    // The data set's own read-back tells why the block's could not be done; the row stays stored.
    if (outcome.readBackFailed) refresh(values);
    finishPost(std::move(values));
    return {true, 0};
}

void AttachmentDataSet::finishPost(Row values) {
    if (editing_->stored) {
        // A new row goes after every row of the table: the walk has nothing left to give after it.
        selectExhausted_ = true;
        select_->closeCursor();
        onFirstRow_ = false;
    }
    current_ = std::move(values);
    eof_ = false;
    editing_.reset();
    state_ = State::Browse;
}

std::int32_t AttachmentDataSet::drawGeneratorValue() {
    database_.requireConnected();
    transaction_.requireActive();
    if (!generator_ || !generator_->prepared()) {
        generator_.emplace(database_);
        generator_->prepare(transaction_, generatorStatement(kGenerator, 1, database_.sqlDialect()));
    }
    // Taken as a 32-bit integer, as the key column is one.
    return static_cast<std::int32_t>(
        firstWholeNumber(*generator_, transaction_, "The generator gave no value"));
}

void AttachmentDataSet::requiredCheck(const EditBuffer& buffer, const std::vector<std::string>& lookedUp) {
    const auto all = fields();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Field* field = all[i];
        if (!field->required()) continue;
        if (std::find(lookedUp.begin(), lookedUp.end(), field->fieldName()) != lookedUp.end()) continue;
        const bool null = field == &setAttachmentsATTACHMENT && buffer.blob ? buffer.blob->size() == 0
                                                                            : buffer.values[columns_[i]].null;
        if (null) throw db::DbError("Field '" + field->fieldName() + "' must have a value");
    }
}

Row AttachmentDataSet::rowToSend(EditBuffer& buffer) {
    Row values = buffer.values;
    if (buffer.blob) {
        const std::size_t column = columnOf(setAttachmentsATTACHMENT);
        const std::string* bytes = buffer.blob->bytes();
        if (buffer.blob->size() == 0) {
            values[column] = db::SqlValue::makeNull();
        } else if (bytes != nullptr && bytes->size() <= kSentAsText && prepared(refresh_) != nullptr) {
            // The server makes the BLOB of the text with the request: no wait to create it, none to write
            // it. The read-back then gives the row the BLOB as stored.
            values[column] = db::SqlValue::fromText(*bytes);
        } else {
            db::BlobWriter writer(database_, transaction_);
            buffer.blob->writeTo([&](const char* data, std::size_t size) { writer.write(data, size); },
                                 streamBuffer());
            values[column] = db::SqlValue::fromBlob(writer.finish());
        }
    }
    return values;
}

void AttachmentDataSet::refresh(Row& values) {
    MappedStatement* refresh = prepared(refresh_);
    if (refresh == nullptr) return;
    db::Statement& statement = refresh->statement();
    refresh->bind(values, nullptr);
    statement.execute(transaction_);
    db::CursorGuard cursor(statement);
    if (statement.fetch()) refresh->copyResult(values);
    cursor.close();
}

const db::SqlValue* AttachmentDataSet::valueAt(std::size_t column) const noexcept {
    const Row* row = nullptr;
    if (editing_) {
        row = &editing_->values;
    } else if (isOpen() && current_) {
        row = &*current_;
    }
    return row != nullptr && column < row->size() ? &(*row)[column] : nullptr;
}

void AttachmentDataSet::requireEditing() const {
    if (!editing()) throw db::DbError("Not in edit mode");
}

const db::SqlValue* AttachmentDataSet::currentValue(const Field& field) const noexcept {
    return valueAt(columnOf(field));
}

void AttachmentDataSet::assign(const Field& field, db::SqlValue value) {
    requireEditing();
    editing_->values.at(columnOf(field)) = std::move(value);
}

const std::optional<PendingBlob>* AttachmentDataSet::pendingBlob() const noexcept {
    return editing_ ? &editing_->blob : nullptr;
}

void AttachmentDataSet::setPendingBlob(std::optional<PendingBlob> blob) {
    requireEditing();
    editing_->blob = std::move(blob);
}

const PendingBlob* AttachmentDataSet::heldBlob() const noexcept {
    return editing_ && editing_->blob ? &*editing_->blob : nullptr;
}

std::optional<db::BlobReader> AttachmentDataSet::openStoredBlob() const {
    const db::SqlValue* value = currentValue(setAttachmentsATTACHMENT);
    if (value == nullptr || value->null) return std::nullopt;
    return std::optional<db::BlobReader>(std::in_place, database_, transaction_, value->blobId());
}

BlobCopy AttachmentDataSet::copyCurrentBlob(const std::function<void(const char*, std::size_t)>& sink) const {
    if (const PendingBlob* held = heldBlob()) {
        const std::uint64_t length = held->size();
        return {length, held->writeTo(sink, streamBuffer())};
    }
    std::optional<db::BlobReader> reader = openStoredBlob();
    if (!reader) return {};
    const std::uint64_t length = reader->totalLength();
    // One segment at a time: the sink (a file write) then copies bytes that
    // are still in the processor's cache, which costs a third of copying a
    // whole 256 KiB buffer after it has been filled.
    return {length, db::readBlob(*reader, sink, streamBuffer().first(db::kMaxBlobSegment))};
}

std::uint64_t AttachmentDataSet::currentBlobLength() const {
    if (const PendingBlob* held = heldBlob()) return held->size();
    std::optional<db::BlobReader> reader = openStoredBlob();
    return reader ? reader->totalLength() : 0;
}

std::span<char> AttachmentDataSet::streamBuffer() const {
    if (!streamBuffer_) streamBuffer_ = std::make_unique_for_overwrite<char[]>(kFileBuffer);
    return {streamBuffer_.get(), kFileBuffer};
}

void AttachmentDataSet::close() noexcept {
    // The prepared statements stay for the next opening: a statement outlives the transaction it was
    // prepared in, and a forced close leaves them reading as not prepared. Only the cursor goes, while
    // its transaction is still there.
    try {
        if (select_) select_->closeCursor();
    } catch (...) {
        discardStatements();
    }
    editing_.reset();
    current_.reset();
    onFirstRow_ = false;
    eof_ = true;
    selectExhausted_ = true;
    state_ = State::Closed;
}

void AttachmentDataSet::discardStatements() noexcept {
    // The statement objects stay until the next opening: a call on one of them
    // may be on the stack when the connection is closed by force.
    const auto discard = [](LazyStatement& lazy) {
        if (lazy.mapped) lazy.mapped->statement().discard();
        lazy.forbidden = false;
    };
    for (LazyStatement* lazy : {&insert_, &modify_, &refresh_}) discard(*lazy);
    for (auto& [pieces, lazy] : claims_) discard(lazy);
    if (select_) select_->discard();
    if (generator_) generator_->discard();
    if (block_) block_->discard();
    columns_.fill(db::Statement::npos);
}

}  // namespace dataset
