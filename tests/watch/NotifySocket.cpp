/*
 * Binds a datagram socket in the test's own folder and collects what is sent to it, each message
 * with its arrival time. Both next and read get their messages through receive and append them to
 * one list; next also moves a position through that list, while read leaves it alone. A message
 * fetched by read is therefore still given by next later.
 */
#include "tests/watch/NotifySocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace watchtest {

NotifySocket::NotifySocket()
    : path_(dir_.path() / "notify"),
      socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
    if (!socket_.valid()) throw std::system_error(errno, std::generic_category(), "socket");
    // Has the kernel attach its receive time to each datagram. Set before bind, so no message can
    // arrive without it.
    const int on = 1;
    if (::setsockopt(socket_.get(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
        throw std::system_error(errno, std::generic_category(), "SO_TIMESTAMPNS");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, as the terminating zero needs a byte.
    if (path_.string().size() >= sizeof address.sun_path)
        throw std::system_error(ENAMETOOLONG, std::generic_category(), path_.string());
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::system_error(errno, std::generic_category(), "bind " + path_.string());
}

std::optional<NotifySocket::Message> NotifySocket::receive(std::chrono::milliseconds within) {
    pollfd ready{socket_.get(), POLLIN, 0};
    // A timeout and a failed poll, an interrupted one included, both count as no message.
    if (::poll(&ready, 1, static_cast<int>(within.count())) <= 0) return std::nullopt;
    char buffer[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    iovec data{buffer, sizeof buffer};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(socket_.get(), &header, 0);
    if (got < 0) return std::nullopt;
    // The current time stands in until the kernel's stamp, if there is one, replaces it below.
    Message message{std::chrono::system_clock::now(), std::string(buffer, static_cast<std::size_t>(got))};
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part))
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(part), sizeof stamp);
            message.at = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
        }
    return message;
}

std::optional<NotifySocket::Message> NotifySocket::next(std::chrono::milliseconds within) {
    // Waits only when all the kept messages have been given out.
    if (taken_ == messages_.size()) {
        auto message = receive(within);
        if (!message) return std::nullopt;
        messages_.push_back(std::move(*message));
    }
    return messages_[taken_++];
}

// Does not wait: a time of zero ends the loop once the queue is empty.
const std::vector<NotifySocket::Message>& NotifySocket::read() {
    while (auto message = receive(std::chrono::milliseconds(0))) messages_.push_back(std::move(*message));
    return messages_;
}

}  // namespace watchtest
