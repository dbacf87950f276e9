#pragma once

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Handle.h"
#include "db/SqlValue.h"

namespace db {

class Database;
class Transaction;

// What the server says of one column of a statement's result.
struct ColumnInfo {
    std::string name;  // the alias, which is the column name when none is given
    short type = 0;    // SQL type without the null flag
    short scale = 0;
    short subtype = 0;
    short length = 0;
    bool nullable = false;
};

// One DSQL statement handle with its input and output descriptors. The
// statement runs in the connection's dialect; parameters are bound by position
// and reach the server only as parameters.
class Statement {
  public:
    explicit Statement(Database& database);
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Allocates the handle when needed, prepares the text and describes columns and parameters.
    void prepare(Transaction& transaction, const std::string& sql);
    // Both false once the handle is gone with its attachment (see Handle.h).
    bool prepared() const noexcept { return prepared_ && handle_; }
    const Database& database() const noexcept { return *database_; }
    const std::string& sql() const noexcept { return sql_; }

    // isc_info_sql_stmt_select, _insert, _update, ... as the server reports it.
    int type() const noexcept { return type_; }
    bool returnsRows() const noexcept;
    // An insert, update or delete with RETURNING, or a procedure's call: its one row of values is
    // there after execute(), in value(), all null when no row was changed.
    bool returnsOneRow() const noexcept;

    std::size_t columnCount() const noexcept { return columns_.size(); }
    const ColumnInfo& column(std::size_t index) const;
    // The index of the column of that name (compared without regard to ASCII case), or npos.
    std::size_t findColumn(const std::string& name) const noexcept;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t parameterCount() const noexcept { return parameters_.size(); }
    void bindNull(std::size_t index);
    void bindInt32(std::size_t index, std::int32_t value);
    void bindText(std::size_t index, const std::string& bytes);  // the server converts the text
    void bindBlob(std::size_t index, const ISC_QUAD& id);
    void bindDate(std::size_t index, ISC_DATE date);
    void bindTime(std::size_t index, ISC_TIME time);
    void bind(std::size_t index, const SqlValue& value);

    // Runs the statement; a select opens its cursor, closing one still open first.
    void execute(Transaction& transaction);
    // Runs a statement that gives one row without a cursor (EXECUTE BLOCK or
    // EXECUTE PROCEDURE): the row comes back with the answer to the one
    // request, and its values are then read as a fetched row's. A block's
    // failure is told without the place in the block, as its statements
    // would have failed one by one.
    void executeReturning(Transaction& transaction);
    // Runs a select that gives at most one row without a cursor: the row comes
    // back with the answer to the one request, in value(). False, with the
    // values as they were, when it gives none.
    bool executeSingleton(Transaction& transaction);
    // The next row of the cursor; false past the last one.
    bool fetch();
    // Nothing when no cursor is open.
    void closeCursor();
    bool cursorOpen() const noexcept { return cursorOpen_ && handle_; }

    // Rows inserted, updated or deleted by the last execution; -1 for other statements.
    std::int64_t rowsAffected();

    // The current row's value of a column.
    bool isNull(std::size_t index) const;
    SqlValue value(std::size_t index) const;

    // Frees the handle on the server; failures are reported.
    void release();
    // Frees the handle, ignoring failures, as the destruction does.
    void discard() noexcept;

  private:
    // An XSQLDA in owned storage, with room for a given number of variables.
    class Descriptor {
      public:
        void allocate(std::size_t count);
        // Runs the description again with room for every variable when the first room was too small.
        template <class Describe>
        void fit(Describe&& describe) {
            if (get()->sqld <= get()->sqln) return;
            allocate(static_cast<std::size_t>(get()->sqld));
            describe(get());
        }
        std::size_t count() const noexcept { return static_cast<std::size_t>(get()->sqld); }
        XSQLDA* get() noexcept { return reinterpret_cast<XSQLDA*>(storage_.data()); }
        const XSQLDA* get() const noexcept { return reinterpret_cast<const XSQLDA*>(storage_.data()); }
        XSQLVAR& var(std::size_t index) noexcept { return get()->sqlvar[index]; }
        const XSQLVAR& var(std::size_t index) const noexcept { return get()->sqlvar[index]; }

      private:
        std::vector<std::max_align_t> storage_;
    };

    // Storage for one parameter's value and null indicator.
    struct ParameterSlot {
        std::vector<std::max_align_t> data;
        short indicator = -1;
    };

    XSQLDA* inputDescriptor() noexcept;
    // Throws unless prepared, attached and in an active transaction; closes an open cursor.
    void readyToExecute(Transaction& transaction);
    std::vector<char> info(char item, std::size_t answerSize);
    void prepareText(Transaction& transaction, const std::string& sql);
    // After the preparation: the columns as the output descriptor tells them, with room for their values.
    void describeColumns();
    void describeParameters();
    void bindRaw(std::size_t index, short type, short scale, short subtype, const void* bytes,
                 std::size_t size);
    void check(const ISC_STATUS* status);
    void reset() noexcept;

    Database* database_;
    Handle handle_;
    bool prepared_ = false;
    bool cursorOpen_ = false;
    int type_ = 0;
    std::string sql_;
    std::vector<ColumnInfo> columns_;
    Descriptor output_;
    std::vector<std::max_align_t> rowBuffer_;
    std::vector<short> rowIndicators_;
    Descriptor input_;
    std::vector<ParameterSlot> parameters_;
};

// The statement kept in `kept`, made for the database and prepared when it is not (none yet, its
// attachment gone, or another database's): kept while the attachment lasts, as over a server each
// preparation is a wait.
Statement& keptPrepared(std::optional<Statement>& kept, Database& database, Transaction& transaction,
                        const std::string& sql);

// Closes a statement's cursor on every way out of a scope. A failure while
// closing after another failure is ignored so that it cannot hide the first;
// close() reports it on the normal way out.
class CursorGuard {
  public:
    explicit CursorGuard(Statement& statement) noexcept : statement_(statement) {}
    ~CursorGuard();
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;
    void close() { statement_.closeCursor(); }

  private:
    Statement& statement_;
};

}  // namespace db
