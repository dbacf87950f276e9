#include "dataset/AttachmentDataSet.h"

#include <utility>

#include "dataset/AsciiUpper.h"
#include "dataset/AttachmentStatements.h"
#include "dataset/ColumnKind.h"
#include "dataset/GeneratorStatement.h"
#include "db/Blob.h"
#include "db/DbError.h"

namespace dataset {

namespace {

const std::string kPrefix = "setAttachments: ";

constexpr std::size_t kUnbound = static_cast<std::size_t>(-1);

constexpr std::size_t kFileBuffer = 256 * 1024;

std::int64_t wholeNumber(const db::SqlValue& value) {
    if (value.type == SQL_FLOAT || value.type == SQL_DOUBLE || value.type == SQL_D_FLOAT) {
        return static_cast<std::int64_t>(value.floating());
    }
    return value.integer();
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
    columns_.fill(kUnbound);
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
    return kUnbound;
}

void AttachmentDataSet::open() {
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
        select_.emplace(database_);
        select_->prepare(transaction_, kSelectSql);
        // Checked before the other statements are prepared: a missing column is
        // then told as the data set's own failure, not as one of a statement
        // that names it.
        bindFields();
        delete_ = prepareOptional(kDeleteSql);
        insert_ = prepareOptional(kInsertSql);
        modify_ = prepareOptional(kModifySql);
        refresh_ = prepareOptional(kRefreshSql);
        state_ = State::Browse;
        runSelect();
    } catch (...) {
        close();
        throw;
    }
}

std::optional<AttachmentDataSet::Prepared> AttachmentDataSet::prepareOptional(const std::string& sql) {
    Prepared prepared{parseNamedParameters(sql), db::Statement(database_), {}, {}};
    try {
        prepared.statement.prepare(transaction_, prepared.parameters.sql);
    } catch (const db::DbError& error) {
        // Without the right to run it, only this operation is unavailable.
        if (error.code() == isc_no_priv) return std::nullopt;
        throw;
    }
    for (const std::string& name : prepared.parameters.names) {
        std::string column = upperAscii(name);
        const bool oldValue = column.starts_with("OLD_");
        bool fromOld = false;
        if ((oldValue || column.starts_with("NEW_")) &&
            select_->findColumn(column.substr(4)) != db::Statement::npos) {
            column.erase(0, 4);
            fromOld = oldValue;
        }
        prepared.sources.push_back({select_->findColumn(column), fromOld});
    }
    for (std::size_t i = 0; i < prepared.statement.columnCount(); ++i)
        prepared.resultColumns.push_back(select_->findColumn(prepared.statement.column(i).name));
    return prepared;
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
    count.execute(transaction_);
    db::CursorGuard cursor(count);
    if (!count.fetch()) throw db::DbError("The row count gave no value");
    const auto rows = static_cast<std::size_t>(wholeNumber(count.value(0)));
    cursor.close();
    return rows;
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
    if (!insert_) throw db::DbError("Cannot insert into dataset. (No insert query)");
    post();
    EditBuffer buffer;
    buffer.values.assign(select_->columnCount(), db::SqlValue::makeNull());
    editing_.emplace(std::move(buffer));
    state_ = State::Insert;
}

void AttachmentDataSet::edit() {
    requireOpen();
    if (state_ == State::Insert || state_ == State::Edit) return;
    if (!modify_) throw db::DbError("Cannot update. (No update query)");
    if (!current_) throw db::DbError(kPrefix + "Cannot edit: there is no current row");
    EditBuffer buffer;
    buffer.values = *current_;
    buffer.old = *current_;
    editing_.emplace(std::move(buffer));
    state_ = State::Edit;
}

void AttachmentDataSet::cancel() {
    if (state_ != State::Insert && state_ != State::Edit) return;
    // A new row whose insert went through but was not read back leaves the
    // data set only; the row current before it is current again.
    editing_.reset();
    state_ = State::Browse;
}

void AttachmentDataSet::post() {
    if (state_ != State::Insert && state_ != State::Edit) return;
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
        if (!insert_) throw db::DbError("Cannot insert into dataset. (No insert query)");
        bindParameters(*insert_, values, nullptr);
        insert_->statement.execute(transaction_);
        buffer.stored = true;
        // Posting again after a db::failed read-back writes the stored row over.
        buffer.old = values;
    } else {
        if (!modify_) throw db::DbError("Cannot update. (No update query)");
        bindParameters(*modify_, values, &buffer.old);
        modify_->statement.execute(transaction_);
    }
    refresh(values);
    finishPost(std::move(values));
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
    generator_->execute(transaction_);
    db::CursorGuard cursor(*generator_);
    if (!generator_->fetch()) throw db::DbError("The generator gave no value");
    // Taken as a 32-bit integer, as the key column is one.
    const auto value = static_cast<std::int32_t>(wholeNumber(generator_->value(0)));
    cursor.close();
    return value;
}

void AttachmentDataSet::requiredCheck(const EditBuffer& buffer) {
    const auto all = fields();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Field* field = all[i];
        if (!field->required()) continue;
        const bool null = field == &setAttachmentsATTACHMENT && buffer.blob ? buffer.blob->size() == 0
                                                                            : buffer.values[columns_[i]].null;
        if (null) throw db::DbError("Field '" + field->fieldName() + "' must have a value");
    }
}

AttachmentDataSet::Row AttachmentDataSet::rowToSend(EditBuffer& buffer) {
    Row values = buffer.values;
    if (buffer.blob) {
        const std::size_t column = columnOf(setAttachmentsATTACHMENT);
        if (buffer.blob->size() == 0) {
            values[column] = db::SqlValue::makeNull();
        } else {
            db::BlobWriter writer(database_, transaction_);
            buffer.blob->writeTo([&](const char* data, std::size_t size) { writer.write(data, size); },
                                 streamBuffer());
            values[column] = db::SqlValue::fromBlob(writer.finish());
        }
    }
    return values;
}

void AttachmentDataSet::bindParameters(Prepared& prepared, const Row& values, const Row* old) {
    for (std::size_t i = 0; i < prepared.sources.size(); ++i) {
        const ParameterSource& from = prepared.sources[i];
        const Row* source = from.old ? old : &values;
        if (from.column == db::Statement::npos || source == nullptr || source->empty()) {
            prepared.statement.bindNull(i);
        } else {
            prepared.statement.bind(i, (*source)[from.column]);
        }
    }
}

void AttachmentDataSet::refresh(Row& values) {
    if (!refresh_) return;
    db::Statement& statement = refresh_->statement;
    bindParameters(*refresh_, values, nullptr);
    statement.execute(transaction_);
    db::CursorGuard cursor(statement);
    if (statement.fetch()) {
        for (std::size_t i = 0; i < refresh_->resultColumns.size(); ++i) {
            const std::size_t column = refresh_->resultColumns[i];
            if (column != db::Statement::npos) values[column] = statement.value(i);
        }
    }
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
    if (state_ != State::Insert && state_ != State::Edit) throw db::DbError("Not in edit mode");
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

std::uint64_t AttachmentDataSet::writeCurrentBlob(const std::function<void(const char*, std::size_t)>& sink,
                                                  std::uint64_t* length) const {
    if (editing_ && editing_->blob) {
        if (length != nullptr) *length = editing_->blob->size();
        return editing_->blob->writeTo(sink, streamBuffer());
    }
    const db::SqlValue* value = currentValue(setAttachmentsATTACHMENT);
    if (value == nullptr || value->null) {
        if (length != nullptr) *length = 0;
        return 0;
    }
    db::BlobReader reader(database_, transaction_, value->blobId());
    if (length != nullptr) *length = reader.totalLength();
    // One segment at a time: the sink (a file write) then copies bytes that
    // are still in the processor's cache, which costs a third of copying a
    // whole 256 KiB buffer after it has been filled.
    return db::readBlob(reader, sink, streamBuffer().first(db::kMaxBlobSegment));
}

std::span<char> AttachmentDataSet::streamBuffer() const {
    if (!streamBuffer_) streamBuffer_ = std::make_unique_for_overwrite<char[]>(kFileBuffer);
    return {streamBuffer_.get(), kFileBuffer};
}

std::uint64_t AttachmentDataSet::currentBlobLength() const {
    if (editing_ && editing_->blob) return editing_->blob->size();
    const db::SqlValue* value = currentValue(setAttachmentsATTACHMENT);
    if (value == nullptr || value->null) return 0;
    db::BlobReader reader(database_, transaction_, value->blobId());
    return reader.totalLength();
}

void AttachmentDataSet::close() noexcept {
    // The statement objects stay until the next opening: a call on one of them
    // may be on the stack when the connection is closed by force.
    for (auto* prepared : {&delete_, &insert_, &modify_, &refresh_}) {
        if (*prepared) (*prepared)->statement.discard();
    }
    if (select_) select_->discard();
    if (generator_) generator_->discard();
    columns_.fill(kUnbound);
    editing_.reset();
    current_.reset();
    onFirstRow_ = false;
    eof_ = true;
    selectExhausted_ = true;
    state_ = State::Closed;
}

}  // namespace dataset
