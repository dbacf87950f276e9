#include "db/Transaction.h"

#include <algorithm>

#include "db/Database.h"
#include "db/DbError.h"

namespace db {

namespace {

// The layout isc_start_multiple expects for each database of a transaction.
struct TransactionElement {
    isc_db_handle* database;
    int parameterLength;
    const char* parameters;
};

}  // namespace

Transaction::Transaction(Database& defaultDatabase, Mode mode) : database_(defaultDatabase), mode_(mode) {}

Transaction::~Transaction() {
    abandon();
    if (database_.defaultTransaction() == this) database_.setDefaultTransaction(nullptr);
}

const std::string& Transaction::parameterBlock() {
    static const std::string block{static_cast<char>(isc_tpb_version3),
                                   static_cast<char>(isc_tpb_read_committed),
                                   static_cast<char>(isc_tpb_rec_version), static_cast<char>(isc_tpb_nowait)};
    return block;
}

const std::string& Transaction::readOnlyParameterBlock() {
    static const std::string block = parameterBlock() + static_cast<char>(isc_tpb_read);
    return block;
}

void Transaction::start() {
    if (active()) return;
    database_.requireConnected();
    const std::string& tpb = mode_ == Mode::ReadOnly ? readOnlyParameterBlock() : parameterBlock();
    TransactionElement element{database_.handle(), static_cast<int>(tpb.size()), tpb.data()};
    ISC_STATUS_ARRAY status;
    isc_tr_handle handle = 0;
    database_.api().isc_start_multiple(status, &handle, 1, &element);
    database_.check(status);
    handle_ = handle;
}

void Transaction::requireActive() const {
    if (!active()) throw DbError(msg::kNotActive);
}

void Transaction::commit() {
    requireActive();
    closeClients();
    ISC_STATUS_ARRAY status;
    database_.api().isc_commit_transaction(status, &handle_);
    database_.check(status);
    handle_ = 0;
}

void Transaction::commitRetaining() {
    requireActive();
    ISC_STATUS_ARRAY status;
    database_.api().isc_commit_retaining(status, &handle_);
    database_.check(status);
}

void Transaction::endByDefaultAction() {
    if (active()) commit();
}

void Transaction::abandon() noexcept {
    if (handle_ == 0) return;
    closeClients();
    ISC_STATUS_ARRAY status;
    database_.api().isc_rollback_transaction(status, &handle_);
    handle_ = 0;
}

void Transaction::addClient(TransactionClient* client) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void Transaction::removeClient(TransactionClient* client) noexcept {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void Transaction::closeClients() noexcept {
    for (TransactionClient* client : std::vector<TransactionClient*>(clients_))
        client->closeForTransactionEnd();
}

}  // namespace db
