/*
 * Listens on a socket without accepting or answering, so a client's connection succeeds through
 * the kernel's backlog and its first request then gets no reply. One object holds one socket, and
 * the destructor closes it and removes the unix path if it bound one.
 */
#include "support/silent_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tonolad::servers {

SilentSocket::~SilentSocket()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool SilentSocket::ListenAt(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length must leave room for the closing zero, which the cleared address supplies: with
    // Linux's 108 bytes, 107 characters is the longest path.
    if (fd_ >= 0 || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return false;
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    path_ = path;
    return true;
}

std::optional<int> SilentSocket::ListenAsX11OverTcp(int first)
{
    if (fd_ >= 0)
        return std::nullopt;
    // With first 99 the ports tried run from 6099 to 6298.
    for (int number = first; number < first + 200; ++number) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return std::nullopt;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0) {
            fd_ = fd;
            return number;
        }
        ::close(fd);
    }
    return std::nullopt;
}

} // namespace tonolad::servers
