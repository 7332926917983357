// The program's own HTTP client (updaters, play report, album art) against a server that answers every
// request with the input: status line, headers, Location and the chain of redirections it makes, the
// size limits of the request; and the address helpers each address goes through. Every request of
// the process goes to that loopback server, whatever address a redirection names, because it is also
// the process's proxy for http and https.

#include "core/HttpClient.h"
#include "core/NetAddress.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/ReplayHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

using namespace fuzz_support;

constexpr int kMaxRedirects = 10;
constexpr qint64 kSizeLimit = 64;
constexpr qint64 kMaxBytes = 16;

ReplayHttpServer& Server()
{
    static ReplayHttpServer* server = new ReplayHttpServer(
        [](bool clientClosed, int ms) { return clientClosed || Server().ConnectionPending() || ms > 100; });
    return *server;
}

QString ServerUrl()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(Server().Port());
}

// A redirection's target is an address libcurl takes as it stands: printable ASCII only.
void CheckRedirectUrl(const QByteArray& location)
{
    const QByteArray target = RedirectUrl(ServerUrl().toLatin1() + "/dir/list", location);
    if (std::any_of(target.begin(), target.end(), [](char c) { return c <= 0x20 || c >= 0x7F; }))
        std::abort();
    AsciiHostUrl(location);
    AsciiHostUrl(target);
}

// An IPv4 address is public or not whether it is written as itself or mapped into IPv6.
void CheckAddress(const QByteArray& bytes)
{
    uint8_t raw[16] = {};
    std::memcpy(raw, bytes.constData(), std::min<size_t>(sizeof raw, size_t(bytes.size())));
    sockaddr_in ipv4 {};
    ipv4.sin_family = AF_INET;
    std::memcpy(&ipv4.sin_addr, raw, 4);
    sockaddr_in6 mapped {};
    mapped.sin6_family = AF_INET6;
    mapped.sin6_addr.s6_addr[10] = 0xFF;
    mapped.sin6_addr.s6_addr[11] = 0xFF;
    std::memcpy(&mapped.sin6_addr.s6_addr[12], raw, 4);
    if (IsPublicAddress(reinterpret_cast<const sockaddr*>(&ipv4))
        != IsPublicAddress(reinterpret_cast<const sockaddr*>(&mapped)))
        std::abort();
    sockaddr_in6 ipv6 {};
    ipv6.sin6_family = AF_INET6;
    std::memcpy(&ipv6.sin6_addr, raw, sizeof raw);
    IsPublicAddress(reinterpret_cast<const sockaddr*>(&ipv6));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Server().BecomeEveryProxy();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t options = input.TakeByte();
    const QByteArray location = input.TakeUntil('\n');
    CheckRedirectUrl(location);
    CheckAddress(location);
    Server().SetResponse(input.TakeRest());

    CHttpClient::Request request;
    request.url = ServerUrl() + QStringLiteral("/kvdbms/stations.kvdx");
    request.agent = "fuzz";
    request.timeouts = { 1000, 1000, 3000 };
    if (options & 1) {
        // As the album-art lookup asks: https and public addresses only, its own origin excepted.
        request.reach = CHttpClient::Reach::PublicHttps;
        request.trustedOrigin = ServerUrl();
    }
    if (options & 2)
        request.sizeLimit = kSizeLimit;
    if (options & 4)
        request.maxBytes = kMaxBytes;
    request.noCache = options & 8;

    const int before = Server().Connections();
    QByteArray body;
    const CHttpClient::Result result = CHttpClient::Get(request, body);
    if (result.bytes != body.size() || result.ok == !result.error.isEmpty())
        std::abort();
    if ((request.sizeLimit >= 0 && body.size() > request.sizeLimit)
        || (request.maxBytes >= 0 && body.size() > request.maxBytes))
        std::abort();
    // The address and at most ten redirections, each on a connection that libcurl may open once more
    // when it finds the one it kept closed.
    if (Server().Connections() - before > 2 * (kMaxRedirects + 1))
        std::abort();
    return 0;
}
