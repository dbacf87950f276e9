#include "db/Database.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "db/DbError.h"
#include "db/EmbeddedEngine.h"
#include "db/InfoAnswer.h"
#include "db/ParameterBlock.h"
#include "db/SqlDialectAnswer.h"

namespace db {

namespace {

constexpr std::size_t kMaxDatabaseName = 32767;

// isc_dpb_set_bind, which Firebird 3's headers lack. Firebird 4 then gives
// an INT128 (a sum of BIGINTs) as a BIGINT, failing with an overflow beyond
// it, and current_time and every other time zone value as the TIME or
// TIMESTAMP of the session's zone, as Firebird 3 gives them: Firebird 3's
// client library knows neither type. Firebird 3 passes over the item.
constexpr int kDpbSetBind = 93;
constexpr const char* kFirebird3Types = "int128 to legacy; time zone to legacy";

// The ODS of the file an engine refused as not its own (isc_wrong_ods: the
// file's name, then the found major and minor, then the supported ones).
std::optional<int> refusedOds(const ISC_STATUS* status) {
    for (int i = 0; i < ISC_STATUS_LENGTH - 1 && status[i] != isc_arg_end;) {
        if (status[i] == isc_arg_gds && status[i + 1] == isc_wrong_ods) {
            for (int j = i + 2;
                 j < ISC_STATUS_LENGTH - 1 && status[j] != isc_arg_end && status[j] != isc_arg_gds;
                 j += status[j] == isc_arg_cstring ? 3 : 2) {
                if (status[j] == isc_arg_number) return static_cast<int>(status[j + 1]);
            }
            return std::nullopt;
        }
        i += status[i] == isc_arg_cstring ? 3 : 2;
    }
    return std::nullopt;
}

void detach(const ClientApi& api, FB_API_HANDLE* handle) noexcept {
    ISC_STATUS_ARRAY status;
    api.isc_detach_database(status, handle);
}

}  // namespace

Database::Database(std::shared_ptr<const ClientApi> api, ConnectionSettings settings)
    : api_(std::move(api)), settings_(std::move(settings)), handle_(detach) {}

Database::~Database() { closeByForce(); }

void Database::setDatabaseName(const std::string& name) {
    if (name == name_) return;
    if (connected()) throw DbError(msg::kDbIsOpen);
    name_ = name;
}

const std::string& Database::attachParameters() {
    if (dpb_.empty()) {
        for (const std::string* value : {&settings_.userName, &settings_.password}) {
            if (value->size() > ParameterBlock::kMaxValue)
                throw DbError("The connection's user name or password is longer than 255 bytes");
        }
        dpb_ = ParameterBlock(isc_dpb_version1)
                   .add(isc_dpb_user_name, settings_.userName)
                   .add(isc_dpb_password, settings_.password)
                   .add(kDpbSetBind, kFirebird3Types)
                   .bytes();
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

    prepareEngineFor(name_);
    const std::string& dpb = attachParameters();
    ISC_STATUS_ARRAY status;
    api_->isc_attach_database(status, static_cast<short>(name_.size()), name_.c_str(), handle_.receive(*api_),
                              static_cast<short>(dpb.size()), dpb.data());
    if (failed(status)) {
        handle_.clear();
        DbError error = errorOf(status);
        if (const std::optional<int> ods = refusedOds(status))
            throw DbError(std::string(error.what()) + "\r\n" + odsAdvice(*ods), error.code(),
                          statusCodes(status));
        throw error;
    }
    attachment_ = std::make_shared<Attachment>();

    const char items[] = {isc_info_db_sql_dialect, isc_info_page_size, isc_info_implementation, isc_info_end};
    char answer[64] = {};
    api_->isc_database_info(status, handle_.get(), static_cast<short>(sizeof items), items,
                            static_cast<short>(sizeof answer), answer);
    // Only a lost connection fails the connect (and detaches); any other
    // failure is a missing answer, and the attachment is kept.
    if (saysConnectionLost(status)) check(status);
    dialect_ = std::min(dialect_, sqlDialectOfAnswer(status, answer, sizeof answer));
    pageSize_ = 0;
    throughServer_ = false;
    if (!failed(status)) {
        const InfoAnswer told(answer, sizeof answer);
        pageSize_ = static_cast<std::uint32_t>(told.unsignedInteger(isc_info_page_size).value_or(0));
        // One implementation for each layer the attachment passes: the engine's own alone when it is
        // embedded.
        const std::optional<std::string_view> layers = told.find(isc_info_implementation);
        throughServer_ = layers && !layers->empty() && static_cast<unsigned char>(layers->front()) > 1;
    }
}

void Database::disconnect() {
    if (!connected()) return;
    if (defaultTransaction_ != nullptr) defaultTransaction_->release();
    clients_.releaseAll();

    ISC_STATUS_ARRAY status;
    api_->isc_detach_database(status, handle_.get());
    check(status);
    handle_.clear();
    endAttachment();
}

void Database::closeByForce() noexcept {
    endAttachment();
    clients_.closeAll();
    if (defaultTransaction_ != nullptr) defaultTransaction_->close();
    handle_.reset();
}

void Database::endAttachment() noexcept {
    if (attachment_) attachment_->open = false;
    attachment_.reset();
}

void Database::requireConnected() const {
    if (connected()) return;
    if (lostBy_) throw *lostBy_;
    throw DbError(msg::kDbNotOpen);
}

DbError Database::errorOf(const ISC_STATUS* status) const {
    return DbError(statusMessage(*api_, status), status[1], statusCodes(status));
}

void Database::check(const ISC_STATUS* status) {
    if (!failed(status)) return;
    DbError error = errorOf(status);
    if (saysConnectionLost(status)) {
        closeByForce();
        // What the run's later steps meet is the loss, in the server's words,
        // not the missing transaction or attachment it left behind.
        lostBy_ = error;
    }
    throw error;
}

}  // namespace db
