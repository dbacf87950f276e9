/*
 * Drives a DSQL statement through the client library, from preparing and binding to running it and
 * reading rows. Preparation must come first: it sizes rowBuffer_ and points the output descriptor
 * into it, so that executions and fetches write a row there and value reads it back. The input
 * descriptor points into the parameter slots in the same way, and the bind methods fill those. A
 * statement has one cursor at most, which is closed before the statement is prepared or run again.
 * Failures go through check, except where freeing ignores them or a status merely means that no
 * row is left.
 */
#include "db/Statement.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "db/AsciiUpper.h"
#include "db/Database.h"
#include "db/DbError.h"
#include "db/InfoAnswer.h"
#include "db/Transaction.h"

namespace db {

namespace {

// Room for the usual statement; a wider one is described again.
constexpr std::size_t kInitialVariables = 16;
constexpr std::size_t kAlignment = 8;
// What isc_dsql_fetch gives past the last row.
constexpr ISC_STATUS kNoMoreRows = 100;

// The bytes a variable takes in the row buffer. The lowest bit of the type is the null flag and is
// masked off. A VARCHAR has a two-byte length before its text, so one of 10 bytes takes 12.
// Without the cast to unsigned short, a length above 32767 would count as negative and become a
// huge size.
std::size_t storageSize(const XSQLVAR& var) {
    const auto length = static_cast<std::size_t>(static_cast<unsigned short>(var.sqllen));
    return (var.sqltype & ~1) == SQL_VARYING ? length + sizeof(short) : length;
}

// Rounds up to a multiple of kAlignment: 12 gives (12 + 7) / 8 * 8 = 16, and 16 stays 16.
std::size_t alignUp(std::size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

// Allocates whole max_align_t elements, zeroed, so that the start is aligned for any ordinary
// type. Zero bytes still get one element, which keeps data() a usable pointer. The old contents go
// and the storage may move, so callers set their pointers into it afterwards.
void resizeBytes(std::vector<std::max_align_t>& buffer, std::size_t bytes) {
    buffer.assign((std::max<std::size_t>(bytes, 1) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t),
                  std::max_align_t{});
}

// The Handle's way of freeing a statement; the status is ignored, as nothing can be thrown from
// here.
void dropStatement(const ClientApi& api, FB_API_HANDLE* handle) noexcept {
    ISC_STATUS_ARRAY status;
    api.isc_dsql_free_statement(status, handle, DSQL_drop);
}

// The failure of an EXECUTE BLOCK as its statements would have failed one by one: the server tells
// the places of the failure as one text, a line each, the block's own (its outermost frame) last.
// That line goes; `kept` holds the rest for as long as the status is read.
void dropBlockPlace(ISC_STATUS* status, std::string& kept) {
    int end = 0;
    int trace = -1;
    // An isc_arg_cstring item takes three entries, the others two. The walk leaves trace at the
    // last stack trace and end at the closing isc_arg_end.
    for (int i = 0; i < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        if (status[i] == isc_arg_gds && status[i + 1] == isc_stack_trace && status[i + 2] == isc_arg_string)
            trace = i;
        i += status[i] == isc_arg_cstring ? 3 : 2;
        end = i;
    }
    if (trace < 0) return;
    kept = reinterpret_cast<const char*>(status[trace + 3]);
    // Of "first\nsecond" only "first" stays, and the status then points into kept, which must
    // outlive it.
    const auto lastLine = kept.rfind('\n');
    if (lastLine != std::string::npos) {
        kept.erase(lastLine);
        status[trace + 3] = reinterpret_cast<ISC_STATUS>(kept.c_str());
        return;
    }
    // A single line was the block's own place, so its four entries are cut out by moving the rest
    // down, isc_arg_end included. With the trace at 2 and the end at 6, entry 6 moves to 2 and
    // closes the status there.
    std::copy(status + trace + 4, status + end + 1, status + trace);
}

// Compares the first 13 characters after leading white space. A text of white space alone must be
// ruled out first, as substr throws on npos.
bool isBlock(const std::string& sql) {
    const auto start = sql.find_first_not_of(" \t\r\n");
    return start != std::string::npos && upperAscii(sql.substr(start, 13)) == "EXECUTE BLOCK";
}

}  // namespace

// An XSQLDA already contains one XSQLVAR, so only count - 1 are added: room for 16 is the
// structure and 15 more. The zeroed storage makes sqld 0 until the library fills it in.
void Statement::Descriptor::allocate(std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    resizeBytes(storage_, sizeof(XSQLDA) + (count - 1) * sizeof(XSQLVAR));
    get()->version = SQLDA_VERSION1;
    get()->sqln = static_cast<ISC_SHORT>(count);
}

Statement::Statement(Database& database) : database_(&database), handle_(dropStatement) {}

void Statement::check(const ISC_STATUS* status) { database_->check(status); }

// Keeps the handle, which the next prepare uses again. The descriptors keep pointers that may be
// stale, and prepared_ being false stops an execution from using them.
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
    // The cursor must be closed before reset, which clears cursorOpen_ and would leave it open on
    // the server with nothing here to tell.
    closeCursor();
    reset();
    sql_ = sql;
    const ClientApi& api = database_->api();
    if (!handle_) {
        ISC_STATUS_ARRAY status;
        api.isc_dsql_allocate_statement(status, database_->handle(),
                                        handle_.receive(api, database_->attachment()));
        check(status);
    }
    prepareText(transaction, sql);
    describeColumns();
    describeParameters();

    const std::vector<char> answer = info(isc_info_sql_stmt_type, 16);
    type_ = static_cast<int>(
        InfoAnswer(answer.data(), answer.size()).integer(isc_info_sql_stmt_type).value_or(0));
    // Set last, so that a step that throws leaves the statement unprepared while an allocated
    // handle stays for the next try.
    prepared_ = true;
}

void Statement::prepareText(Transaction& transaction, const std::string& sql) {
    // The length field is 16 bits wide. A length of 0 tells the library that the
    // text ends at its terminating zero, so a longer text must hold no other.
    if (sql.size() > 0xFFFF && sql.find('\0') != std::string::npos)
        throw DbError("A statement text longer than 65535 bytes holds a zero byte");
    const auto length = static_cast<unsigned short>(sql.size() <= 0xFFFF ? sql.size() : 0);
    // The output descriptor is filled on the way: a statement of up to its room needs no describe.
    output_.allocate(kInitialVariables);
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_prepare(status, transaction.handle(), handle_.get(), length, sql.c_str(),
                                      database_->sqlDialect(), output_.get());
    check(status);
}

void Statement::describeColumns() {
    const ClientApi& api = database_->api();
    ISC_STATUS_ARRAY status;
    // The preparation has already filled the descriptor; the server is asked again only when there
    // are more than 16 columns.
    output_.fit([&](XSQLDA* descriptor) {
        api.isc_dsql_describe(status, handle_.get(), SQLDA_VERSION1, descriptor);
        check(status);
    });
    const std::size_t count = output_.count();

    std::size_t total = 0;
    // The whole size is added up before the buffer is allocated, since growing it later would
    // invalidate the sqldata pointers set below. Columns of 4 and 12 bytes take 8 and 16, so they
    // start at 0 and 8 in a buffer of at least 24.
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
        // The length is passed along because the name need not end in a zero byte; a negative one
        // would turn into a huge size, so it counts as 0.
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
    const auto describe = [&](XSQLDA* descriptor) {
        ISC_STATUS_ARRAY status;
        api.isc_dsql_describe_bind(status, handle_.get(), SQLDA_VERSION1, descriptor);
        check(status);
    };
    // The preparation describes only the output, so this first call is always needed; fit repeats
    // it when there are more than 16 parameters.
    describe(input_.get());
    input_.fit(describe);
    const std::size_t count = input_.count();
    parameters_.assign(count, ParameterSlot{});
    // Each parameter starts as null, so one that is never bound reaches the server as null and not
    // as a pointer to nothing. The slots are all created first because the descriptor points into
    // them.
    for (std::size_t i = 0; i < count; ++i) bindNull(i);
}

bool Statement::returnsRows() const noexcept {
    return type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd;
}

bool Statement::returnsOneRow() const noexcept {
    return type_ == isc_info_sql_stmt_exec_procedure && !columns_.empty();
}

const ColumnInfo& Statement::column(std::size_t index) const { return columns_.at(index); }

// Where several columns share a name, the first one is found.
std::size_t Statement::findColumn(const std::string& name) const noexcept {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (sameNameAscii(columns_[i].name, name)) return i;
    }
    return npos;
}

// Copies the value into the parameter's slot, so the caller's bytes need not outlive the call. The
// descriptor takes on the type of the value in place of the described one, and the server
// converts.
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
    // The added bit marks the variable as nullable, which makes the library look at the indicator.
    var.sqltype = static_cast<ISC_SHORT>(type | 1);
    var.sqlscale = scale;
    var.sqlsubtype = subtype;
    var.sqllen = static_cast<ISC_SHORT>(size);
    // Taken only now, as resizeBytes may have moved the slot's storage.
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(slot.data.data());
    var.sqlind = &slot.indicator;
}

// Keeps the type and length that the descriptor holds at the moment, which are those of the last
// value once bindRaw has run.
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

// The checks come before closeCursor, so a call that is refused leaves an open cursor as it was.
void Statement::readyToExecute(Transaction& transaction) {
    if (!prepared_) throw DbError("The statement is not prepared");
    database_->requireConnected();
    transaction.requireActive();
    closeCursor();
}

void Statement::execute(Transaction& transaction) {
    readyToExecute(transaction);
    ISC_STATUS_ARRAY status;
    if (returnsOneRow()) {
        // The row comes back with the answer to the execution itself: no fetch, no cursor.
        database_->api().isc_dsql_execute2(status, transaction.handle(), handle_.get(), SQLDA_VERSION1,
                                           inputDescriptor(), output_.get());
    } else {
        database_->api().isc_dsql_execute(status, transaction.handle(), handle_.get(), SQLDA_VERSION1,
                                          inputDescriptor());
    }
    check(status);
    // Set after check, so that a failed execution leaves no cursor to fetch from or close.
    cursorOpen_ = returnsRows();
}

void Statement::executeReturning(Transaction& transaction) {
    readyToExecute(transaction);
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_execute2(status, transaction.handle(), handle_.get(), SQLDA_VERSION1,
                                       inputDescriptor(), columns_.empty() ? nullptr : output_.get());
    // Declared outside the if because the status may point into it until check has read the
    // message.
    std::string places;
    if (failed(status) && isBlock(sql_)) dropBlockPlace(status, places);
    check(status);
}

bool Statement::executeSingleton(Transaction& transaction) {
    readyToExecute(transaction);
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_execute2(status, transaction.handle(), handle_.get(), SQLDA_VERSION1,
                                       inputDescriptor(), output_.get());
    // The server's word for a singleton select that found no row.
    if (status[0] == isc_arg_gds && status[1] == isc_stream_eof) return false;
    check(status);
    return true;
}

// The text is not compared: a statement already prepared is returned even when sql differs, so
// each kept must serve one text only. If prepare throws, kept holds an unprepared statement, and
// the next call makes a new one.
Statement& keptPrepared(std::optional<Statement>& kept, Database& database, Transaction& transaction,
                        const std::string& sql) {
    if (!kept || !kept->prepared() || &kept->database() != &database) {
        kept.emplace(database);
        kept->prepare(transaction, sql);
    }
    return *kept;
}

bool Statement::fetch() {
    if (!cursorOpen()) throw DbError("The statement has no open cursor");
    ISC_STATUS_ARRAY status;
    const ISC_STATUS result =
        database_->api().isc_dsql_fetch(status, handle_.get(), SQLDA_VERSION1, output_.get());
    // Tested before check, because the end of the rows is not a failure. The cursor stays open
    // until closeCursor or the next run.
    if (result == kNoMoreRows) return false;
    check(status);
    return true;
}

void Statement::closeCursor() {
    if (!cursorOpen()) return;
    // Cleared before the call, so a close that fails is not tried again, for instance by a
    // CursorGuard after its close() has thrown. DSQL_close ends only the cursor and keeps the
    // statement prepared, unlike DSQL_drop.
    cursorOpen_ = false;
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_free_statement(status, handle_.get(), DSQL_close);
    check(status);
}

std::vector<char> Statement::info(char item, std::size_t answerSize) {
    const char items[] = {item, isc_info_end};
    std::vector<char> answer(answerSize, 0);
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_sql_info(status, handle_.get(), static_cast<short>(sizeof items), items,
                                       static_cast<short>(answer.size()), answer.data());
    check(status);
    return answer;
}

// Asks for the one count that fits the statement's type. Statements that return their row with the
// execution have the type of a procedure call, so they give -1 here.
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
    const std::vector<char> answer = info(isc_info_sql_records, 64);
    const auto records = InfoAnswer(answer.data(), answer.size()).find(isc_info_sql_records);
    // The records item is itself a list of items, one for each kind of count, so its content is
    // parsed as a second answer. A count that is not there is taken as 0.
    return records ? InfoAnswer(*records).integer(counted).value_or(0) : 0;
}

bool Statement::isNull(std::size_t index) const {
    if (index >= columns_.size()) throw DbError("Column index out of range");
    const XSQLVAR& var = output_.var(index);
    // The indicator has a meaning only when the type carries the null flag.
    return (var.sqltype & 1) != 0 && *var.sqlind < 0;
}

// Copies the value out of the row buffer, so it stays good after the next fetch. A null still
// tells its type, scale and subtype. A VARCHAR comes out as SQL_TEXT cut to its real length: "abc"
// in a column of 10 gives 3 bytes, while a CHAR keeps its full width with the padding.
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
    if (!handle_) return;
    reset();
    ISC_STATUS_ARRAY status;
    database_->api().isc_dsql_free_statement(status, handle_.get(), DSQL_drop);
    // Cleared before check, so that after a failure the handle is not freed a second time.
    handle_.clear();
    check(status);
}

void Statement::discard() noexcept {
    handle_.reset();
    reset();
}

// Only DbError is caught. It must not leave a destructor, where it would end the program.
CursorGuard::~CursorGuard() {
    try {
        statement_.closeCursor();
    } catch (const DbError&) {
    }
}

}  // namespace db
