#pragma once

#include <vector>

namespace db {

// What lives under a connection or a transaction and must let go before it
// ends: the data set, the single-value query, and the connection's default
// transaction. What a forced close leaves behind: Handle.h.
class Client {
  public:
    // The connection is about to detach in order: end what is open on the
    // server, reporting a failure.
    virtual void release() = 0;
    // The transaction ended, or the connection is closing by force: let go of
    // cursors and rows, reporting nothing.
    virtual void close() noexcept = 0;

  protected:
    ~Client() = default;
};

// The clients of one connection or transaction, told in the order they came.
// Each is told from a copy of the list, as one told may add or remove clients.
class ClientList {
  public:
    void add(Client* client);
    void remove(Client* client) noexcept;
    void releaseAll();
    void closeAll() noexcept;

  private:
    std::vector<Client*> clients_;
};

}  // namespace db
