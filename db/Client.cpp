/*
 * Keeps plain pointers, not owned, to the clients to be told of an ending; adding one twice or
 * removing an absent one changes nothing.
 */
#include "db/Client.h"

#include <algorithm>

namespace db {

void ClientList::add(Client* client) {
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void ClientList::remove(Client* client) noexcept {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

void ClientList::releaseAll() {
    // A release() that throws ends the round, and the clients after it are not told. One removed
    // during the round is still called from the copy, so it has to live until the round is over.
    for (Client* client : std::vector<Client*>(clients_)) client->release();
}

void ClientList::closeAll() noexcept {
    for (Client* client : std::vector<Client*>(clients_)) client->close();
}

}  // namespace db
