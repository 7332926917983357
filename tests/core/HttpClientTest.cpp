#include "core/HttpClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

using testing_support::HttpConnection;
using testing_support::LoopbackHttpServer;
using testing_support::ScopedCLocale;
using testing_support::ScopedEnvironment;

namespace
{

using Clock = std::chrono::steady_clock;

// Milliseconds elapsed on the steady clock, used to bound how long a failing transfer took.
qint64 MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class HttpClientTest : public ::testing::Test
{
protected:
    // Both spellings are set because programs and libraries differ in which of them they read.
    void SetUp() override
    {
        // Loopback is never proxied, whatever the machine's settings.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }

    // A plain request for a path on the fixture's server, with every other field left at its
    // default.
    CHttpClient::Request RequestFor(const char* path) const
    {
        CHttpClient::Request request;
        request.url = server.Url(QString::fromLatin1(path));
        return request;
    }

    // Started with the fixture and shared by each test's routes; Requests() gives what it
    // received, which tests index from the first.
    LoopbackHttpServer server;
};

// The first request sets every optional field and the second clears them, so the two recorded
// requests show each header is sent only when its field is set. Header names are looked up in
// lower case.
TEST_F(HttpClientTest, SendsTheAgentExtraHeadersAndNoCacheRequestsOnlyWhenAsked)
{
    server.RouteFixed("/a", 200, "text/plain", "hello");
    CHttpClient::Request request = RequestFor("/a");
    request.agent = "Kavrilune 1.2.3.4";
    request.headers.append("Referer: http://example.test/stations?title=x");
    request.noCache = true;
    QByteArray body;
    CHttpClient::Result result = CHttpClient::Get(request, body);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(body, "hello");
    // bytes counts the body bytes delivered: 5 for "hello".
    EXPECT_EQ(result.bytes, 5);

    // The same Request is reused with its optional fields reset, so the second request shows what
    // the defaults send.
    request.agent.clear();
    request.headers.clear();
    request.noCache = false;
    ASSERT_TRUE(CHttpClient::Get(request, body).ok);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].Header("user-agent"), "Kavrilune 1.2.3.4");
    EXPECT_EQ(requests[0].Header("referer"), "http://example.test/stations?title=x");
    EXPECT_EQ(requests[0].Header("cache-control"), "no-cache");
    EXPECT_EQ(requests[0].Header("pragma"), "no-cache");
    EXPECT_TRUE(requests[1].Header("user-agent").isEmpty());
    EXPECT_TRUE(requests[1].Header("cache-control").isEmpty());
    EXPECT_TRUE(requests[1].Header("referer").isEmpty());
}

// maxBytes cuts the read short yet leaves ok true, unlike sizeLimit further down, which fails the
// transfer; with 10000 bytes served and a limit of 1000, the body is the first 1000.
TEST_F(HttpClientTest, ABoundedReadStopsAtTheLimitAndCountsAsSuccess)
{
    QByteArray big;
    for (int i = 0; i < 10000; ++i)
        big.append(char('a' + i % 26));
    server.RouteFixed("/big", 200, "text/plain", big);
    CHttpClient::Request request = RequestFor("/big");
    request.maxBytes = 1000;
    QByteArray body;
    const CHttpClient::Result result = CHttpClient::Get(request, body);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(body, big.left(1000));

    // A limit of 0 reads no body at all and still succeeds.
    request.maxBytes = 0;
    EXPECT_TRUE(CHttpClient::Get(request, body).ok);
    EXPECT_TRUE(body.isEmpty());
}

// ok means the transfer completed, not that the status was 2xx: a 404 keeps ok true with its page
// as the body. The 302 is followed, and only the final response's status and body are given.
TEST_F(HttpClientTest, ErrorStatusesStillDeliverTheirBodyAndRedirectsAreFollowed)
{
    server.RouteFixed("/old", 302, "text/html", "moved", "Location: /new\r\n");
    server.RouteFixed("/new", 200, "text/plain", "arrived");
    QByteArray body;
    CHttpClient::Result result = CHttpClient::Get(RequestFor("/old"), body);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(body, "arrived");

    // /missing has no route, and the server answers it with 404 and a page containing "Not found".
    result = CHttpClient::Get(RequestFor("/missing"), body);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.status, 404);
    EXPECT_TRUE(body.contains("Not found"));
}

TEST_F(HttpClientTest, ABodyCutShortIsAFailureWithTheBytesThatArrived)
{
    // Content-Length promises 10000 bytes but only 4000 arrive before the connection closes; bytes
    // still reports the 4000 that did.
    server.Route("/cut", [](HttpConnection& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nConnection: close\r\n\r\n");
        connection.Send(QByteArray(4000, 'x'));
    });
    QByteArray body;
    const CHttpClient::Result result = CHttpClient::Get(RequestFor("/cut"), body);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(result.bytes, 4000);
}

// stallMs bounds how long no data may arrive, both before any response and in the middle of a
// body; either route would otherwise hold the connection for 60 s.
TEST_F(HttpClientTest, ASilentServerRunsIntoTheStallTimeOut)
{
    server.Route("/silent", [](HttpConnection& connection) { connection.Sleep(60000); });
    server.Route("/slow-body", [](HttpConnection& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst bytes");
        connection.Sleep(60000);
    });
    CHttpClient::Request request = RequestFor("/silent");
    request.timeouts.stallMs = 500;
    QByteArray body;
    const auto start = Clock::now();
    CHttpClient::Result result = CHttpClient::Get(request, body);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.cancelled);
    // status stays 0 because no response line ever arrived.
    EXPECT_EQ(result.status, 0);

    request.url = server.Url("/slow-body");
    // The reused request keeps stallMs; the body holds the 11 bytes that came before the stall.
    result = CHttpClient::Get(request, body);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(body, "first bytes");
    // Measured from the first request, so the bound covers both stalls together.
    EXPECT_LT(MsSince(start), 20000); // not the server's minute
}

TEST_F(HttpClientTest, TheTotalTimeOutEndsATrickle)
{
    // One byte every 50 ms keeps the stall timer from firing, so only totalMs = 700 can end this
    // transfer, after some bytes were already delivered.
    server.Route("/trickle", [](HttpConnection& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        while (connection.Send("x") && connection.Sleep(50)) { }
    });
    CHttpClient::Request request = RequestFor("/trickle");
    request.timeouts.totalMs = 700;
    QByteArray body;
    const CHttpClient::Result result = CHttpClient::Get(request, body);
    EXPECT_FALSE(result.ok);
    EXPECT_GT(result.bytes, 0);
}

// The request carries a pointer to the flag; the canceller waits until the server has recorded the
// request, so the flag is set while Get is already waiting, not before it starts.
TEST_F(HttpClientTest, TheCancelFlagStopsAHangingTransfer)
{
    server.Route("/hang", [](HttpConnection& connection) { connection.Sleep(60000); });
    std::atomic<bool> cancel { false };
    CHttpClient::Request request = RequestFor("/hang");
    request.cancel = &cancel;
    std::thread canceller([&] {
        while (server.Requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel = true;
    });
    QByteArray body;
    const auto start = Clock::now();
    const CHttpClient::Result result = CHttpClient::Get(request, body);
    // Joined before the checks, so the thread does not outlive the flag and the server it reads.
    canceller.join();
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    EXPECT_LT(MsSince(start), 10000);
}

TEST_F(HttpClientTest, ARefusedConnectionAndARefusingSinkAreFailures)
{
    CHttpClient::Request request;
    {
        LoopbackHttpServer closed;
        request.url = closed.Url("/x");
    }
    QByteArray body;
    CHttpClient::Result result = CHttpClient::Get(request, body);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());

    server.RouteFixed("/a", 200, "text/plain", "hello");
    // A sink that returns false on its first chunk stops the transfer, and the refused chunk is
    // not counted in bytes.
    result = CHttpClient::Get(RequestFor("/a"), [](const char*, qint64) { return false; });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.bytes, 0);
}

// Open descriptors of this process.
int OpenDescriptors()
{
    // QDir::System is needed to list the entries for sockets and pipes, whose links point at no
    // real file.
    return int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// Five throwing transfers in a row; each must release its connection as the exception leaves Get,
// so the descriptor count falls back to where it started.
TEST_F(HttpClientTest, ASinkThatThrowsStopsTheTransferCleanlyAndTheCallerGetsTheException)
{
    server.RouteFixed("/a", 200, "text/plain", QByteArray(20000, 'x'));
    const int before = OpenDescriptors();
    for (int i = 0; i < 5; ++i) {
        EXPECT_THROW(CHttpClient::Get(RequestFor("/a"),
                         [](const char*, qint64) -> bool { throw std::runtime_error("cannot take this"); }),
            std::runtime_error);
    }
    // The server closes its side when the client has gone; the client keeps nothing open.
    const auto start = Clock::now();
    while (OpenDescriptors() > before && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(OpenDescriptors(), before);

    QByteArray body;
    // A following transfer completes as usual, so the throws left nothing behind that blocks it.
    EXPECT_TRUE(CHttpClient::Get(RequestFor("/a"), body).ok) << "the next transfer works as usual";
    EXPECT_EQ(body.size(), 20000);
}

// sizeLimit fails the transfer with tooLarge set whether Content-Length announces the 5000 bytes
// up front or the body simply runs until the connection closes; at most 1000 bytes reach the body
// either way, and a body of exactly 1000 bytes still passes.
TEST_F(HttpClientTest, ABodyPastTheSizeLimitFailsWhetherAnnouncedOrNot)
{
    const QByteArray big(5000, 'x');
    server.RouteFixed("/announced", 200, "text/plain", big);
    server.Route("/unannounced", [&big](HttpConnection& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        connection.Send(big);
    });
    server.RouteFixed("/fits", 200, "text/plain", big.left(1000));
    for (const char* path : { "/announced", "/unannounced" }) {
        SCOPED_TRACE(path);
        CHttpClient::Request request = RequestFor(path);
        request.sizeLimit = 1000;
        QByteArray body;
        const CHttpClient::Result result = CHttpClient::Get(request, body);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.tooLarge);
        EXPECT_TRUE(result.error.contains("larger than 1000 bytes")) << result.error.toStdString();
        EXPECT_LE(body.size(), 1000);
    }
    CHttpClient::Request request = RequestFor("/fits");
    request.sizeLimit = 1000;
    QByteArray body;
    EXPECT_TRUE(CHttpClient::Get(request, body).ok);
    EXPECT_EQ(body.size(), 1000);
}

TEST_F(HttpClientTest, OtherSchemesAreRefused)
{
    CHttpClient::Request request;
    // A file: address is refused before anything is read, and so is a redirect that points to one.
    request.url = QStringLiteral("file:///etc/hostname");
    QByteArray body;
    EXPECT_FALSE(CHttpClient::Get(request, body).ok);
    EXPECT_TRUE(body.isEmpty());

    server.RouteFixed("/to-file", 302, "text/html", "", "Location: file:///etc/hostname\r\n");
    EXPECT_FALSE(CHttpClient::Get(RequestFor("/to-file"), body).ok);
    EXPECT_TRUE(body.isEmpty());
}

TEST_F(HttpClientTest, AnHttpsPeerWithAnUntrustedCertificateIsRefused)
{
    using testing_support::ChildProcess;
    QTemporaryDir folder;
    const std::string key = (folder.path() + "/key.pem").toStdString();
    const std::string certificate = (folder.path() + "/certificate.pem").toStdString();
    ASSERT_EQ(ChildProcess::Run(
                  { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                      "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate },
                  60000),
        0);
    // A free port is found by letting a QTcpServer pick one and closing it again, so s_server can
    // bind it next.
    uint16_t port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    ChildProcess peer;
    ASSERT_TRUE(peer.Start({ "openssl", "s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port),
        "-cert", certificate, "-key", key }));
    // s_server starts on its own time, so connecting is retried: up to 100 tries of at most 100 ms
    // plus a 50 ms pause, about 15 s in all.
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        listening = socket.waitForConnected(100);
        if (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(listening);

    CHttpClient::Request request;
    request.url = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    QByteArray body;
    const CHttpClient::Result result = CHttpClient::Get(request, body);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(body.isEmpty());
    EXPECT_TRUE(result.error.contains("certificate", Qt::CaseInsensitive)) << result.error.toStdString();
    peer.Stop();
}

TEST_F(HttpClientTest, TheProxyOfTheEnvironmentCarriesRequests)
{
    // The loopback server plays the proxy: it receives the absolute address of the wanted resource.
    server.RouteFixed("http://stations.invalid/kvdbms/stations.kvdx", 200, "text/plain", "via proxy");
    // A host under .invalid never resolves, so the request can only succeed through the proxy.
    CHttpClient::Request request;
    request.url = QStringLiteral("http://stations.invalid/kvdbms/stations.kvdx");
    QByteArray body;
    CHttpClient::Result result;
    {
        // ScopedEnvironment undoes its setting when the block ends, so only this one Get sees
        // http_proxy.
        ScopedEnvironment environment;
        environment.Set("http_proxy", server.Url().toLatin1());
        result = CHttpClient::Get(request, body);
    }
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(body, "via proxy");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A request sent through a proxy carries the absolute address as its target, which is what the
    // route matched on.
    EXPECT_EQ(requests[0].target, "http://stations.invalid/kvdbms/stations.kvdx");
}

// Both the address given in the request and the host a redirect names must reach the proxy in
// their ASCII form, the only form its routes match.
TEST_F(HttpClientTest, HostNamesOutsideAsciiAreAskedForInAsciiFormUnderTheCLocaleAlsoWhenARedirectionNamesThem)
{
    // Through the loopback server as the proxy, which sees the host name as it was sent.
    server.RouteFixed("http://xn--80aimyg.example/file", 200, "text/plain", "asked");
    server.RouteFixed("http://xn--80aimyg.example/moved", 200, "text/plain", "redirected");
    // The Location names a host in bytes outside ASCII, which Get has to convert just like a host
    // given in the request.
    server.RouteFixed("/old", 302, "text/html", "moved",
        "Location: http://\xd1\x80\xd0\xb0\xd0\xb4\xd0\xb8\xd0\xbe.example/moved\r\n");
    ScopedEnvironment environment;
    environment.Set("http_proxy", server.Url().toLatin1());
    // The C locale stays set for both requests below.
    ScopedCLocale locale;

    CHttpClient::Request request;
    request.url = QString::fromUtf8("http://радио.example/file");
    QByteArray body;
    CHttpClient::Result result = CHttpClient::Get(request, body);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(body, "asked");

    result = CHttpClient::Get(RequestFor("/old"), body);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(body, "redirected") << "the redirection's own body is nobody's";
}

TEST_F(HttpClientTest, RedirectionsAreBoundedAndTheTotalTimeOutSpansThemAll)
{
    // /loop redirects to itself; Get stops after the first request plus ten redirections, 11
    // requests in all, and reports failure.
    server.RouteFixed("/loop", 302, "text/html", "", "Location: /loop\r\n");
    QByteArray body;
    EXPECT_FALSE(CHttpClient::Get(RequestFor("/loop"), body).ok);
    EXPECT_EQ(server.Requests().size(), 11u) << "the address and ten redirections";

    // Each step sleeps 400 ms before redirecting; with totalMs = 1000 the whole chain must end
    // near 1 s, which shows the limit is not started afresh for each redirection.
    server.Route("/slow", [](HttpConnection& connection) {
        if (connection.Sleep(400))
            connection.SendResponse(302, "text/html", "", "Location: /slow\r\n");
    });
    CHttpClient::Request request = RequestFor("/slow");
    request.timeouts.totalMs = 1000;
    const auto start = Clock::now();
    EXPECT_FALSE(CHttpClient::Get(request, body).ok);
    EXPECT_LT(MsSince(start), 2500) << "ten steps of 400 ms take 4 s";
}

// With Reach::PublicHttps, Get refuses plain http and every loopback or unspecified address in any
// of the spellings below, and the proxy variables are blanked so nothing goes through a tunnel
// instead.
TEST_F(HttpClientTest, APublicOnlyTransferReachesNeitherPlainHttpNorALocalAddressNorIsRedirectedThere)
{
    ScopedEnvironment environment;
    for (const char* name : { "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        environment.Set(name, QByteArray());
    LoopbackHttpServer local;
    local.RouteFixed("/secret", 200, "text/plain", "secret");
    const QString port = QString::number(local.Port());
    auto publicOnly = [this](const QString& url) {
        CHttpClient::Request request;
        request.url = url;
        request.reach = CHttpClient::Reach::PublicHttps;
        // trustedOrigin names the fixture's server, plain http on loopback, which is still reached
        // for /own and /within; the redirects it hands out are checked on their own.
        request.trustedOrigin = server.Url();
        request.timeouts = { 3000, 3000, 5000 };
        return request;
    };
    for (const char* url : { "http://127.0.0.1:%1/secret", "https://127.0.0.1:%1/secret", "https://localhost:%1/secret",
             "https://[::ffff:127.0.0.1]:%1/secret", "https://0.0.0.0:%1/secret", "https://2130706433:%1/secret" }) {
        QByteArray body;
        const CHttpClient::Result result = CHttpClient::Get(publicOnly(QString::fromLatin1(url).arg(port)), body);
        EXPECT_FALSE(result.ok) << url;
        EXPECT_TRUE(body.isEmpty()) << url;
    }

    // The trusted origin is reached as it stands; where it redirects to is checked like any address.
    server.RouteFixed("/own", 200, "text/plain", "own");
    server.RouteFixed("/within", 302, "text/html", "", "Location: /own\r\n");
    // /plain redirects to the local server over http and /secure to it over https as localhost;
    // both hops are refused.
    server.RouteFixed("/plain", 302, "text/html", "", "Location: " + local.Url("/secret").toLatin1() + "\r\n");
    server.RouteFixed(
        "/secure", 302, "text/html", "", "Location: https://localhost:" + port.toLatin1() + "/secret\r\n");
    QByteArray body;
    for (const char* path : { "/own", "/within" }) {
        const CHttpClient::Result result = CHttpClient::Get(publicOnly(server.Url(QString::fromLatin1(path))), body);
        EXPECT_TRUE(result.ok) << path << ": " << result.error.toStdString();
        EXPECT_EQ(body, "own");
    }
    for (const char* path : { "/plain", "/secure" }) {
        EXPECT_FALSE(CHttpClient::Get(publicOnly(server.Url(QString::fromLatin1(path))), body).ok) << path;
        EXPECT_TRUE(body.isEmpty()) << path;
    }
    // local counts the connections it accepted, so this shows each refusal came before any
    // connecting.
    EXPECT_EQ(local.ConnectionCount(), 0) << "nothing is sent to a local address, not even a greeting";
}

// A host written as a private, loopback or localhost address is refused before the proxy is
// contacted; only a public name goes to the https_proxy, as a CONNECT request.
TEST_F(HttpClientTest, APublicOnlyTransferTakesTheProxyOfTheEnvironmentButNotToAnAddressWrittenOut)
{
    ScopedEnvironment environment;
    // all_proxy is blanked so that only https_proxy applies.
    environment.Set("https_proxy", server.Url().toLatin1()).Set("all_proxy", QByteArray());
    CHttpClient::Request request;
    request.reach = CHttpClient::Reach::PublicHttps;
    request.timeouts = { 3000, 3000, 5000 };
    QByteArray body;
    // A trailing dot names the same host to every resolver, and names below localhost are local too.
    for (const char* url : { "https://10.1.2.3/a.png", "https://[fd00::1]/a.png", "https://localhost/a.png",
             "https://localhost.:8443/a.png", "https://LocalHost./a.png", "https://art.localhost/a.png",
             "https://art.localhost./a.png", "https://127.0.0.1./a.png" }) {
        request.url = QString::fromLatin1(url);
        EXPECT_FALSE(CHttpClient::Get(request, body).ok) << url;
        EXPECT_EQ(server.ConnectionCount(), 0) << url << " was sent to the proxy";
    }

    // The proxy, on loopback like many, is asked to open the way; this one refuses.
    request.url = QStringLiteral("https://pictures.example/a.png");
    // The server sets up no tunnel, so Get fails; what matters is that the proxy was asked, with
    // the host and the default port 443.
    EXPECT_FALSE(CHttpClient::Get(request, body).ok);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "CONNECT");
    EXPECT_EQ(requests[0].target, "pictures.example:443");
}

TEST_F(HttpClientTest, ThrottledReadsRestAfterABurst)
{
    // Two pieces 300 ms apart: the second arrives after the 100 ms burst has ended, so a rest of 600 ms
    // follows it before the transfer may finish.
    server.Route("/pieces", [](HttpConnection& connection) {
        connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 8000\r\n\r\n");
        connection.Send(QByteArray(4000, 'a'));
        connection.Sleep(300);
        connection.Send(QByteArray(4000, 'b'));
    });
    CHttpClient::Request request = RequestFor("/pieces");
    // Reads may go on for burstMs, then rest for pauseMs; each read takes up to blockSize bytes.
    request.blockSize = 4000;
    request.burstMs = 100;
    request.pauseMs = 600;
    QByteArray body;
    const auto start = Clock::now();
    const CHttpClient::Result result = CHttpClient::Get(request, body);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(body, QByteArray(4000, 'a') + QByteArray(4000, 'b'));
    // 300 ms until the second piece plus the 600 ms rest gives the lower bound of 900 ms.
    EXPECT_GE(MsSince(start), 900);
}

} // namespace
