/*
 * Starts, commits and rolls back one server transaction; it counts as active while its handle is
 * set. Both commits run the prerequisites first and settle them only once the server has accepted,
 * so a failure in between leaves them pending for the next attempt. Abandoning an active
 * transaction settles them without running them, since nothing will be committed. The destructor
 * takes that same path.
 */
#include "db/Transaction.h"

#include "db/Database.h"
#include "db/DbError.h"
#include "db/ParameterBlock.h"

namespace db {

namespace {

// The layout isc_start_multiple expects for each database of a transaction.
struct TransactionElement {
    isc_db_handle* database;
    int parameterLength;
    const char* parameters;
};

// The status is not read, so a failed rollback goes unreported; the noexcept paths that lead here
// could not pass it on.
void rollback(const ClientApi& api, FB_API_HANDLE* handle) noexcept {
    ISC_STATUS_ARRAY status;
    api.isc_rollback_transaction(status, handle);
}

ParameterBlock readCommitted() {
    ParameterBlock block(isc_tpb_version3);
    block.add(isc_tpb_read_committed).add(isc_tpb_rec_version).add(isc_tpb_nowait);
    return block;
}

}  // namespace

Transaction::Transaction(Database& defaultDatabase, Mode mode)
    : database_(defaultDatabase), mode_(mode), handle_(rollback) {}

Transaction::~Transaction() {
    abandon();
    // Another transaction may be the default by now, so the pointer is cleared only when it would
    // be left dangling.
    if (database_.defaultTransaction() == this) database_.setDefaultTransaction(nullptr);
}

const std::string& Transaction::parameterBlock() {
    static const std::string block = readCommitted().bytes();
    return block;
}

const std::string& Transaction::readOnlyParameterBlock() {
    static const std::string block = readCommitted().add(isc_tpb_read).bytes();
    return block;
}

void Transaction::start() {
    if (active()) return;
    database_.requireConnected();
    const std::string& tpb = mode_ == Mode::ReadOnly ? readOnlyParameterBlock() : parameterBlock();
    TransactionElement element{database_.handle(), static_cast<int>(tpb.size()), tpb.data()};
    ISC_STATUS_ARRAY status;
    database_.api().isc_start_multiple(status, handle_.receive(database_.api()), 1, &element);
    // Cleared before check() throws, so a refused start leaves active() false and start() can be
    // called again.
    if (failed(status)) handle_.clear();
    database_.check(status);
}

void Transaction::requireActive() const {
    if (active()) return;
    if (database_.lostBy()) throw *database_.lostBy();
    throw DbError(msg::kNotActive);
}

void Transaction::commit() {
    requireActive();
    prepareCommit();
    // A commit refused after this point leaves the transaction active but its clients already
    // closed.
    clients_.closeAll();
    ISC_STATUS_ARRAY status;
    database_.api().isc_commit_transaction(status, handle_.get());
    database_.check(status);
    handle_.clear();
    settlePrerequisites();
}

void Transaction::commitRetaining() {
    requireActive();
    prepareCommit();
    ISC_STATUS_ARRAY status;
    database_.api().isc_commit_retaining(status, handle_.get());
    database_.check(status);
    settlePrerequisites();
}

void Transaction::endByDefaultAction() {
    if (active()) commit();
}

void Transaction::abandon() noexcept {
    if (!active()) return;
    clients_.closeAll();
    handle_.reset();
    settlePrerequisites();
}

void Transaction::prepareCommit() {
    for (const auto& prerequisite : prerequisites_) prerequisite->beforeCommit();
}

void Transaction::settlePrerequisites() noexcept {
    for (const auto& prerequisite : prerequisites_) prerequisite->settled();
}

}  // namespace db
