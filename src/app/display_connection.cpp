#include "display_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tonolad::app {
namespace {

// The address families of the X authority file.
constexpr uint16_t kFamilyInternet = 0;
constexpr uint16_t kFamilyInternet6 = 6;
constexpr uint16_t kFamilyLocal = 256;
constexpr uint16_t kFamilyWild = 65535;
constexpr const char* kCookieName = "MIT-MAGIC-COOKIE-1";
// An authority file is a few hundred bytes; a larger one is no such file.
constexpr std::streamsize kLongestAuthority = 1 << 20;

bool Set(const char* value)
{
    return value != nullptr && *value != '\0';
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

int ConnectLocal(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // An abstract name is as long as its bytes, with no terminator: as the
    // X server binds it.
    const auto length = static_cast<socklen_t>(abstract ? offsetof(sockaddr_un, sun_path) + 1 + path.size()
                                                        : sizeof address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

int ConnectTcp(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The authority file's key for a connection: the family and address of the
// server as the file names it. A server on this machine, by a local socket or
// the loopback, is named by the host's name.
struct AuthorityKey {
    uint16_t family = kFamilyLocal;
    std::string address;
};

AuthorityKey KeyOfPeer(int fd)
{
    AuthorityKey local{kFamilyLocal, HostName()};
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return local;
    if (peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        const auto* bytes = reinterpret_cast<const char*>(&in->sin_addr);
        if (static_cast<unsigned char>(bytes[0]) == 127)
            return local;
        return {kFamilyInternet, std::string(bytes, 4)};
    }
    if (peer.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        const auto* bytes = reinterpret_cast<const char*>(&in6->sin6_addr);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return local;
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            if (static_cast<unsigned char>(bytes[12]) == 127)
                return local;
            return {kFamilyInternet, std::string(bytes + 12, 4)};
        }
        return {kFamilyInternet6, std::string(bytes, 16)};
    }
    return local;
}

// The user's cookie for the display, from $XAUTHORITY or ~/.Xauthority: its
// first MIT-MAGIC-COOKIE-1 entry for this server (or for any) and this
// display's number (or any), which is the one the X libraries send.
std::string Cookie(const AuthorityKey& key, int number)
{
    std::string path;
    if (const char* named = std::getenv("XAUTHORITY"); Set(named))
        path = named;
    else if (const char* home = std::getenv("HOME"); Set(home))
        path = std::string(home) + "/.Xauthority";
    else
        return {};
    std::ifstream in(path, std::ios::binary);
    std::string file;
    file.resize(static_cast<size_t>(kLongestAuthority));
    in.read(file.data(), kLongestAuthority);
    file.resize(static_cast<size_t>(in.gcount()));

    size_t at = 0;
    const auto word = [&](uint16_t& value) {
        if (at + 2 > file.size())
            return false;
        value = static_cast<uint16_t>((static_cast<unsigned char>(file[at]) << 8) | static_cast<unsigned char>(file[at + 1]));
        at += 2;
        return true;
    };
    const auto field = [&](std::string& value) {
        uint16_t length = 0;
        if (!word(length) || at + length > file.size())
            return false;
        value = file.substr(at, length);
        at += length;
        return true;
    };
    const std::string display = std::to_string(number);
    for (;;) {
        uint16_t family = 0;
        std::string address, entryNumber, name, data;
        if (!word(family) || !field(address) || !field(entryNumber) || !field(name) || !field(data))
            return {};
        const bool server = family == kFamilyWild || (family == key.family && address == key.address);
        if (server && (entryNumber.empty() || entryNumber == display) && name == kCookieName)
            return data;
    }
}

void PadTo4(std::string& bytes)
{
    bytes.append((4 - bytes.size() % 4) % 4, '\0');
}

void PutWord(std::string& bytes, size_t at, size_t value)
{
    // The request is sent in the order of its first byte: 'l', least
    // significant byte first.
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xff);
}

// The X connection set-up request, version 11.0, with the cookie if there is one.
std::string SetupRequest(const std::string& cookie)
{
    std::string request(12, '\0');
    request[0] = 'l';
    PutWord(request, 2, 11);
    if (!cookie.empty()) {
        PutWord(request, 6, std::strlen(kCookieName));
        PutWord(request, 8, cookie.size());
        request += kCookieName;
        PadTo4(request);
        request += cookie;
        PadTo4(request);
    }
    return request;
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<X11Address> ParseX11Display(const std::string& display)
{
    // [protocol/][host]:number[.screen]
    if (display.empty() || display.front() == '/')
        return std::nullopt;
    std::string rest = display;
    std::string protocol;
    const size_t slash = rest.find('/');
    if (slash != std::string::npos && slash < rest.rfind(':')) {
        protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string host = rest.substr(0, colon);
    if (!host.empty() && host.back() == ':')
        return std::nullopt; // DECnet's node::number
    const std::string after = rest.substr(colon + 1);
    const size_t dot = after.find('.');
    const std::string number = after.substr(0, dot);
    if (!AllDigits(number) || number.size() > 4 || (dot != std::string::npos && !AllDigits(after.substr(dot + 1))))
        return std::nullopt;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);

    X11Address address;
    address.number = std::stoi(number);
    if (protocol.empty())
        address.local = host.empty() || host == "unix";
    else if (protocol == "unix")
        address.local = true;
    else if (protocol == "tcp" || protocol == "inet" || protocol == "inet6")
        address.local = false;
    else
        return std::nullopt;
    if (!address.local) {
        if (host.empty())
            return std::nullopt;
        address.host = host;
    }
    return address;
}

DisplayConnection::~DisplayConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<Reached> DisplayConnection::Connect(const DisplayTarget& target)
{
    kind_ = target.kind;
    if (target.kind == DisplayTarget::Kind::Wayland) {
        if (target.name.empty())
            return std::nullopt; // a socket handed over (WAYLAND_SOCKET): the toolkit's alone
        std::string path = target.name;
        if (path.front() != '/') {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            if (!Set(runtime))
                return Reached::Nobody;
            path = std::string(runtime) + "/" + path;
        }
        fd_ = ConnectLocal(path, false);
        if (fd_ < 0)
            return Reached::Nobody;
        // wl_display.sync (opcode 0) with the new callback object 2: the
        // compositor answers with the callback's done, after everything
        // before it; words in the machine's own order.
        const uint32_t sync[3] = {1, (12u << 16) | 0u, 2};
        SendAll(fd_, std::string(reinterpret_cast<const char*>(sync), sizeof sync));
        return Reached::Connected;
    }

    const std::optional<X11Address> address = ParseX11Display(target.name);
    if (!address)
        return std::nullopt;
    if (address->local) {
        // The abstract socket first, then the file, as the X libraries try them.
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(address->number);
        fd_ = ConnectLocal(socket, true);
        if (fd_ < 0 && (errno == ENOENT || errno == ECONNREFUSED))
            fd_ = ConnectLocal(socket, false);
    } else {
        fd_ = ConnectTcp(address->host, 6000 + address->number);
    }
    if (fd_ < 0)
        return Reached::Nobody;
    // A send that fails meets a server that hung up: the answer says so.
    SendAll(fd_, SetupRequest(Cookie(KeyOfPeer(fd_), address->number)));
    return Reached::Connected;
}

bool DisplayConnection::LetIn()
{
    if (fd_ < 0)
        return false;
    char first = 0;
    for (;;) {
        const ssize_t n = ::recv(fd_, &first, 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return false;
        // An X server's first byte: 0 failed, 1 success, 2 authenticate
        // further. A compositor says nothing unless asked: any word will do.
        return kind_ == DisplayTarget::Kind::Wayland || first == 1;
    }
}

} // namespace tonolad::app
