#include "db/Statement.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "db/Database.h"
#include "db/DbError.h"
#include "db/Transaction.h"

namespace db {

namespace {

// Room for the usual statement; a wider one is described again.
constexpr std::size_t kInitialVariables = 16;
constexpr std::size_t kAlignment = 8;

std::size_t storageSize(const XSQLVAR& var) {
    const auto length = static_cast<std::size_t>(static_cast<unsigned short>(var.sqllen));
    return (var.sqltype & ~1) == SQL_VARYING ? length + sizeof(short) : length;
}

std::size_t alignUp(std::size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

void resizeBytes(std::vector<std::max_align_t>& buffer, std::size_t bytes) {
    buffer.assign((std::max<std::size_t>(bytes, 1) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t),
                  std::max_align_t{});
}

std::int64_t littleEndian(const char* bytes, std::size_t length) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length && i < 8; ++i) {
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    if (length > 0 && length < 8 && (static_cast<unsigned char>(bytes[length - 1]) & 0x80) != 0) {
        value |= ~std::uint64_t{0} << (8 * length);
    }
    return static_cast<std::int64_t>(value);
}

std::size_t itemLength(const char* at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1])
                                                                            << 8);
}

bool sameName(const std::string& a, const std::string& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto upper = [](char c) {
                   return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
               };
               return upper(x) == upper(y);
           });
}

}  // namespace

void Statement::Descriptor::allocate(std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    resizeBytes(storage_, sizeof(XSQLDA) + (count - 1) * sizeof(XSQLVAR));
    get()->version = SQLDA_VERSION1;
    get()->sqln = static_cast<ISC_SHORT>(count);
}

Statement::Statement(Database& database) : database_(&database) {}

Statement::~Statement() { discard(); }

Statement::Statement(Statement&& other) noexcept
    : database_(other.database_),
      handle_(std::exchange(other.handle_, 0)),
      prepared_(std::exchange(other.prepared_, false)),
      cursorOpen_(std::exchange(other.cursorOpen_, false)),
      type_(other.type_),
      sql_(std::move(other.sql_)),
      columns_(std::move(other.columns_)),
      output_(std::move(other.output_)),
      rowBuffer_(std::move(other.rowBuffer_)),
      rowIndicators_(std::move(other.rowIndicators_)),
      input_(std::move(other.input_)),
      parameters_(std::move(other.parameters_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        Statement old(std::move(*this));
        database_ = other.database_;
        handle_ = std::exchange(other.handle_, 0);
        prepared_ = std::exchange(other.prepared_, false);
        cursorOpen_ = std::exchange(other.cursorOpen_, false);
        type_ = other.type_;
        sql_ = std::move(other.sql_);
        columns_ = std::move(other.columns_);
        output_ = std::move(other.output_);
        rowBuffer_ = std::move(other.rowBuffer_);
        rowIndicators_ = std::move(other.rowIndicators_);
        input_ = std::move(other.input_);
        parameters_ = std::move(other.parameters_);
    }
    return *this;
}

void Statement::check(const ISC_STATUS* status) { database_->check(status); }

void Statement::reset() noexcept {
    prepared_ = false;
    cursorOpen_ = false;
    type_ = 0;
    columns_.clear();
    parameters_.clear();
}

void Statement::prepare(Transaction& transaction, const std::string& sql) {
    database_->requireConnected();
    transaction.requireActive();
    closeCursor();
    reset();
    sql_ = sql;
    const ClientApi& api = database_->api();
    if (handle_ == 0) {
        ISC_STATUS_ARRAY status;
        api.isc_dsql_allocate_statement(status, database_->handle(), &handle_);
        check(status);
    }
    describeColumns(transaction, sql);
    describeParameters();

    const char items[] = {isc_info_sql_stmt_type, isc_info_end};
    const std::vector<char> answer = info(items, sizeof items, 16);
    if (answer.size() >= 3 && answer[0] == isc_info_sql_stmt_type) {
        const std::size_t length = std::min(itemLength(&answer[1]), answer.size() - 3);
        type_ = static_cast<int>(littleEndian(&answer[3], length));
    }
    prepared_ = true;
}

void Statement::describeColumns(Transaction& transaction, const std::string& sql) {
    const ClientApi& api = database_->api();
    output_.allocate(kInitialVariables);
    ISC_STATUS_ARRAY status;
    // The length field is 16 bits wide. A length of 0 tells the library that the
    // text ends at its terminating zero, so a longer text must hold no other.
    if (sql.size() > 0xFFFF && sql.find('\0') != std::string::npos)
        throw DbError("A statement text longer than 65535 bytes holds a zero byte");
    const auto length = static_cast<unsigned short>(sql.size() <= 0xFFFF ? sql.size() : 0);
    api.isc_dsql_prepare(status, transaction.handle(), &handle_, length, sql.c_str(), database_->sqlDialect(),
                         output_.get());
    check(status);
    const auto count = static_cast<std::size_t>(output_.get()->sqld);
    if (count > static_cast<std::size_t>(output_.get()->sqln)) {
        output_.allocate(count);
        api.isc_dsql_describe(status, &handle_, SQLDA_VERSION1, output_.get());
        check(status);
    }

    std::size_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += alignUp(storageSize(output_.var(i)));
    resizeBytes(rowBuffer_, total);
    rowIndicators_.assign(count, 0);
    auto* base = reinterpret_cast<char*>(rowBuffer_.data());
    std::size_t offset = 0;
    columns_.clear();
    for (std::size_t i = 0; i < count; ++i) {
        XSQLVAR& var = output_.var(i);
        var.sqldata = base + offset;
        var.sqlind = &rowIndicators_[i];
        offset += alignUp(storageSize(var));
        ColumnInfo column;
        column.name.assign(var.aliasname, static_cast<std::size_t>(std::max<short>(var.aliasname_length, 0)));
        column.type = static_cast<short>(var.sqltype & ~1);
        column.scale = var.sqlscale;
        column.subtype = var.sqlsubtype;
        column.length = var.sqllen;
        column.nullable = (var.sqltype & 1) != 0;
        columns_.push_back(std::move(column));
    }
}

void Statement::describeParameters() {
    const ClientApi& api = database_->api();
    input_.allocate(kInitialVariables);
    ISC_STATUS_ARRAY status;
    api.isc_dsql_describe_bind(status, &handle_, SQLDA_VERSION1, input_.get());
    check(status);
    const auto count = static_cast<std::size_t>(input_.get()->sqld);
    if (count > static_cast<std::size_t>(input_.get()->sqln)) {
        input_.allocate(count);
        api.isc_dsql_describe_bind(status, &handle_, SQLDA_VERSION1, input_.get());
        check(status);
    }
    parameters_.assign(count, ParameterSlot{});
    for (std::size_t i = 0; i < count; ++i) bindNull(i);
}

bool Statement::returnsRows() const noexcept {
    return type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd;
}

const ColumnInfo& Statement::column(std::size_t index) const { return columns_.at(index); }

std::size_t Statement::findColumn(const std::string& name) const noexcept {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (sameName(columns_[i].name, name)) return i;
    }
    return npos;
}

void Statement::bindRaw(std::size_t index, short type, short scale, short subtype, const void* bytes,
                        std::size_t size) {
    if (index >= parameters_.size()) throw DbError("Parameter index out of range");
    if (type == SQL_TEXT && size > 0x7FFF)
        throw DbError("The text of a parameter is longer than 32767 bytes");
    ParameterSlot& slot = parameters_[index];
    resizeBytes(slot.data, size);
    if (size > 0) std::memcpy(slot.data.data(), bytes, size);
    slot.indicator = 0;
    XSQLVAR& var = input_.var(index);
    var.sqltype = static_cast<ISC_SHORT>(type | 1);
    var.sqlscale = scale;
    var.sqlsubtype = subtype;
    var.sqllen = static_cast<ISC_SHORT>(size);
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(slot.data.data());
    var.sqlind = &slot.indicator;
}

void Statement::bindNull(std::size_t index) {
    if (index >= parameters_.size()) throw DbError("Parameter index out of range");
    ParameterSlot& slot = parameters_[index];
    XSQLVAR& var = input_.var(index);
    // The library may still look at the data of a null, so it gets room of the described size.
    resizeBytes(slot.data, storageSize(var));
    slot.indicator = -1;
    var.sqltype = static_cast<ISC_SHORT>(var.sqltype | 1);
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(slot.data.data());
    var.sqlind = &slot.indicator;
}

void Statement::bindInt32(std::size_t index, std::int32_t value) {
    const ISC_LONG data = value;
    bindRaw(index, SQL_LONG, 0, 0, &data, sizeof data);
}

void Statement::bindText(std::size_t index, const std::string& bytes) {
    bindRaw(index, SQL_TEXT, 0, 0, bytes.data(), bytes.size());
}

void Statement::bindBlob(std::size_t index, const ISC_QUAD& id) {
    bindRaw(index, SQL_BLOB, 0, 0, &id, sizeof id);
}

void Statement::bindDate(std::size_t index, ISC_DATE date) {
    bindRaw(index, SQL_TYPE_DATE, 0, 0, &date, sizeof date);
}

void Statement::bindTime(std::size_t index, ISC_TIME time) {
    bindRaw(index, SQL_TYPE_TIME, 0, 0, &time, sizeof time);
}

void Statement::bind(std::size_t index, const SqlValue& value) {
    if (value.null) {
        bindNull(index);
    } else {
        bindRaw(index, value.type, value.scale, value.subtype, value.bytes.data(), value.bytes.size());
    }
}

XSQLDA* Statement::inputDescriptor() noexcept { return parameters_.empty() ? nullptr : input_.get(); }

void Statement::execute(Transaction& transaction) {
    if (!prepared_) throw DbError("The statement is not prepared");
    database_->requireConnected();
    transaction.requireActive();
    closeCursor();
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_execute(status, transaction.handle(), &handle_, SQLDA_VERSION1,
                                      inputDescriptor());
    check(status);
    cursorOpen_ = returnsRows();
}

bool Statement::fetch() {
    if (!cursorOpen_) throw DbError("The statement has no open cursor");
    ISC_STATUS_ARRAY status;
    const ISC_STATUS result =
        database_->api().isc_dsql_fetch(status, &handle_, SQLDA_VERSION1, output_.get());
    if (result == 100) return false;
    check(status);
    return true;
}

void Statement::closeCursor() {
    if (!cursorOpen_) return;
    cursorOpen_ = false;
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_free_statement(status, &handle_, DSQL_close);
    check(status);
}

std::vector<char> Statement::info(const char* items, std::size_t itemCount, std::size_t answerSize) {
    std::vector<char> answer(answerSize, 0);
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_sql_info(status, &handle_, static_cast<short>(itemCount), items,
                                       static_cast<short>(answer.size()), answer.data());
    check(status);
    return answer;
}

std::int64_t Statement::rowsAffected() {
    int counted = 0;
    switch (type_) {
        case isc_info_sql_stmt_insert:
            counted = isc_info_req_insert_count;
            break;
        case isc_info_sql_stmt_update:
            counted = isc_info_req_update_count;
            break;
        case isc_info_sql_stmt_delete:
            counted = isc_info_req_delete_count;
            break;
        default:
            return -1;
    }
    const char items[] = {isc_info_sql_records, isc_info_end};
    const std::vector<char> answer = info(items, sizeof items, 64);
    if (answer.size() < 3 || answer[0] != isc_info_sql_records) return 0;
    const std::size_t end = std::min(answer.size(), 3 + itemLength(&answer[1]));
    for (std::size_t at = 3; at + 3 <= end;) {
        const auto item = static_cast<unsigned char>(answer[at]);
        if (item == isc_info_end) break;
        const std::size_t length = itemLength(&answer[at + 1]);
        if (at + 3 + length > end) break;
        if (item == counted) return littleEndian(&answer[at + 3], length);
        at += 3 + length;
    }
    return 0;
}

bool Statement::isNull(std::size_t index) const {
    if (index >= columns_.size()) throw DbError("Column index out of range");
    const XSQLVAR& var = output_.var(index);
    return (var.sqltype & 1) != 0 && *var.sqlind < 0;
}

SqlValue Statement::value(std::size_t index) const {
    const ColumnInfo& column = columns_.at(index);
    const XSQLVAR& var = output_.var(index);
    SqlValue result;
    result.type = column.type == SQL_VARYING ? static_cast<short>(SQL_TEXT) : column.type;
    result.scale = column.scale;
    result.subtype = column.subtype;
    if (isNull(index)) return result;
    result.null = false;
    if (column.type == SQL_VARYING) {
        unsigned short length = 0;
        std::memcpy(&length, var.sqldata, sizeof length);
        result.bytes.assign(var.sqldata + sizeof length, length);
    } else {
        result.bytes.assign(var.sqldata, storageSize(var));
    }
    return result;
}

void Statement::release() {
    if (handle_ == 0) return;
    reset();
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_free_statement(status, &handle_, DSQL_drop);
    handle_ = 0;
    check(status);
}

void Statement::discard() noexcept {
    if (handle_ != 0 && database_->connected()) {
        ISC_STATUS_ARRAY status;
        database_->api().isc_dsql_free_statement(status, &handle_, DSQL_drop);
    }
    forget();
}

void Statement::forget() noexcept {
    handle_ = 0;
    reset();
}

CursorGuard::~CursorGuard() {
    try {
        statement_.closeCursor();
    } catch (const DbError&) {
    }
}

}  // namespace db
