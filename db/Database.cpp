#include "db/Database.h"

#include <algorithm>

#include "db/DbError.h"
#include "db/SqlDialectAnswer.h"
#include "db/Transaction.h"

namespace db {

namespace {

constexpr std::size_t kMaxDatabaseName = 32767;

void appendItem(std::string& block, char tag, const std::string& value) {
    if (value.size() > 255) throw DbError("The connection's user name or password is longer than 255 bytes");
    block += tag;
    block += static_cast<char>(value.size());
    block += value;
}

}  // namespace

Database::Database(std::shared_ptr<const ClientApi> api, ConnectionSettings settings)
    : api_(std::move(api)), settings_(std::move(settings)) {}

Database::~Database() { closeByForce(); }

void Database::setDatabaseName(const std::string& name) {
    if (name == name_) return;
    if (connected()) throw DbError(msg::kDbIsOpen);
    name_ = name;
}

const std::string& Database::attachParameters() {
    if (dpb_.empty()) {
        std::string block(1, static_cast<char>(isc_dpb_version1));
        appendItem(block, isc_dpb_user_name, settings_.userName);
        appendItem(block, isc_dpb_password, settings_.password);
        dpb_ = std::move(block);
    }
    return dpb_;
}

void Database::connect() {
    if (connected()) return;
    lostBy_.reset();
    if (name_.empty()) throw DbError(msg::kNameMissing);
    // The attach call takes the name's length as a signed 16-bit number: a
    // longer name would wrap, and another database could be attached.
    if (name_.size() > kMaxDatabaseName)
        throw DbError("The database name is longer than " + std::to_string(kMaxDatabaseName) + " bytes");
    if (!settings_.passwordProblem.empty()) throw DbError(settings_.passwordProblem);

    const std::string& dpb = attachParameters();
    ISC_STATUS_ARRAY status;
    isc_db_handle handle = 0;
    api_->isc_attach_database(status, static_cast<short>(name_.size()), name_.c_str(), &handle,
                              static_cast<short>(dpb.size()), dpb.data());
    if (failed(status)) throw DbError(statusMessage(*api_, status), status[1]);
    handle_ = handle;

    const char items[] = {isc_info_db_sql_dialect, isc_info_end};
    char answer[64] = {};
    api_->isc_database_info(status, &handle_, static_cast<short>(sizeof items), items,
                            static_cast<short>(sizeof answer), answer);
    // Only a lost connection fails the connect (and detaches); any other
    // failure is a missing answer, and the attachment is kept.
    if (saysConnectionLost(status)) check(status);
    dialect_ = std::min(dialect_, sqlDialectOfAnswer(status, answer, sizeof answer));
}

void Database::disconnect() {
    if (!connected()) return;
    if (defaultTransaction_ != nullptr && defaultTransaction_->active())
        defaultTransaction_->endByDefaultAction();
    for (DatabaseClient* client : std::vector<DatabaseClient*>(clients_)) client->releaseForDisconnect();

    ISC_STATUS_ARRAY status;
    api_->isc_detach_database(status, &handle_);
    check(status);
    handle_ = 0;
}

void Database::closeByForce() noexcept {
    for (DatabaseClient* client : std::vector<DatabaseClient*>(clients_)) client->forceRelease();
    if (defaultTransaction_ != nullptr) defaultTransaction_->abandon();
    if (handle_ != 0) {
        ISC_STATUS_ARRAY status;
        api_->isc_detach_database(status, &handle_);
        handle_ = 0;
    }
}

void Database::addClient(DatabaseClient* client) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void Database::removeClient(DatabaseClient* client) noexcept {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void Database::requireConnected() const {
    if (connected()) return;
    if (lostBy_) throw *lostBy_;
    throw DbError(msg::kDbNotOpen);
}

void Database::check(const ISC_STATUS* status) {
    if (!failed(status)) return;
    DbError error(statusMessage(*api_, status), status[1]);
    if (saysConnectionLost(status)) {
        closeByForce();
        // What the run's later steps meet is the loss, in the server's words,
        // not the missing transaction or attachment it left behind.
        lostBy_ = error;
    }
    throw error;
}

}  // namespace db
