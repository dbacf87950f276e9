// Status vectors of every shape the client library can hand back, with any
// codes and arguments: the failure's text is built through the real client
// library without fault (it may be empty: "%s" with an empty argument); the
// vector counts as a failure exactly when its first code is one, and is seen
// as a lost connection exactly when one of its codes (not an argument that
// looks like one) says so.
#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/ClientLibrary.h"
#include "db/DbError.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Codes the server does send, so that most inputs reach real message texts.
const ISC_STATUS kCodes[] = {isc_network_error,
                             isc_net_read_err,
                             isc_net_write_err,
                             isc_lost_db_connection,
                             isc_conn_lost,
                             isc_att_shutdown,
                             isc_lock_conflict,
                             isc_deadlock,
                             isc_update_conflict,
                             isc_io_error,
                             isc_login,
                             isc_bad_db_format,
                             isc_dsql_error,
                             isc_sqlerr,
                             isc_dsql_relation_err,
                             isc_random,
                             isc_no_priv,
                             isc_unique_key_violation,
                             isc_arith_except,
                             isc_string_truncation};

class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }
    std::string text(std::size_t length) {
        const std::size_t n = std::min(length, size_ - std::min(at_, size_));
        std::string value(reinterpret_cast<const char*>(data_) + at_, n);
        at_ += n;
        return value;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<const db::ClientApi> api = db::loadClientLibrary(db::kDefaultClientLibrary);

    Input input(data, size);
    std::vector<std::unique_ptr<std::string>> texts;  // what the string arguments point to
    ISC_STATUS status[ISC_STATUS_LENGTH] = {};
    // Every vector the library hands back opens with an error code.
    // What the vector says, told as it is built rather than read back from it.
    bool lost = false;
    auto code = [&](ISC_STATUS value) {
        lost = lost || db::isConnectionLostCode(value);
        return value;
    };
    status[0] = isc_arg_gds;
    // Now and then no failure at all: a first code of 0.
    const std::uint8_t first = input.byte();
    status[1] = first == 255 ? 0 : code(kCodes[first % std::size(kCodes)]);
    std::size_t used = 2;
    // Room for the longest item (three entries) and the closing isc_arg_end.
    while (!input.empty() && used + 4 <= ISC_STATUS_LENGTH) {
        const std::uint8_t kind = input.byte();
        switch (kind % 7) {
            case 0:
            case 1: {
                const std::uint8_t pick = input.byte();
                status[used++] = isc_arg_gds;
                status[used++] = code(pick < 200 ? kCodes[pick % std::size(kCodes)]
                                                 : static_cast<ISC_STATUS>(input.word()));
                break;
            }
            case 2:
            case 3: {
                texts.push_back(std::make_unique<std::string>(input.text(input.byte())));
                status[used++] = kind % 7 == 2 ? isc_arg_string : isc_arg_interpreted;
                status[used++] = reinterpret_cast<ISC_STATUS>(texts.back()->c_str());
                break;
            }
            case 4: {
                texts.push_back(std::make_unique<std::string>(input.text(input.byte())));
                status[used++] = isc_arg_cstring;
                status[used++] = static_cast<ISC_STATUS>(texts.back()->size());
                status[used++] = reinterpret_cast<ISC_STATUS>(texts.back()->data());
                break;
            }
            case 5:
                // Numbers that look like codes, even like isc_arg_gds, are arguments all the same.
                status[used++] = isc_arg_number;
                status[used++] = input.byte() % 2 == 0
                                     ? kCodes[input.byte() % std::size(kCodes)]
                                     : static_cast<ISC_STATUS>(static_cast<std::int32_t>(input.word()));
                break;
            case 6:
                texts.push_back(std::make_unique<std::string>(input.text(5)));
                status[used++] = isc_arg_sql_state;
                status[used++] = reinterpret_cast<ISC_STATUS>(texts.back()->c_str());
                break;
        }
    }
    status[used] = isc_arg_end;

    require(db::failed(status) == (first != 255));
    require(db::saysConnectionLost(status) == lost);
    if (!db::failed(status)) return 0;
    const std::string message = db::statusMessage(*api, status);
    require(message.size() < 64 * 1024);
    return 0;
}
