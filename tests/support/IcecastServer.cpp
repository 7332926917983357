/*
 * Runs a throwaway Icecast server for a test and feeds its mounts from ffmpeg child processes. The
 * constructor prepares a temporary folder, writes a config with a free loopback port and random
 * passwords, then starts icecast2 and polls its status page until it answers. StartSource spawns
 * one ffmpeg per mount, which PUTs encoded audio to the server. The source process and its options
 * are kept per mount, so StopSource and RestartSource can act on them later. Every query,
 * including the admin calls, goes through Get, which uses libcurl against 127.0.0.1.
 */
#include "tests/support/IcecastServer.h"

#include <QRegularExpression>

#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace testing_support
{

namespace
{

// Binding to port 0 makes the kernel pick a free port, which getsockname then reads. Returns 0 on
// any failure. The socket is closed before Icecast binds that port, so the port can be taken in
// between; the constructor retries with a fresh port.
uint16_t FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString RandomPassword()
{
    std::random_device device;
    // Eight zero-padded hex digits of one random 32-bit value, so 0x1f becomes "pw0000001f".
    return QStringLiteral("pw%1").arg(device(), 8, 16, QLatin1Char('0'));
}

QString XmlEscaped(const QString& text)
{
    // Escapes <, >, & and quotes, enough for a path placed as XML text.
    return text.toHtmlEscaped();
}

// libcurl write callback that appends each chunk to the QByteArray. Returning exactly size*count
// tells curl every byte was taken; any other count would abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

IcecastServer::IcecastServer()
    : m_sourcePassword(RandomPassword())
    , m_adminPassword(RandomPassword())
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    // Icecast drops to nobody when run as root: that user must reach the folder and write the logs.
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
    // Icecast writes access.log and error.log into this folder, named as logdir in the config.
    QDir(m_folder.path()).mkpath(QStringLiteral("log"));
    // Same root test as WriteConfig, which adds changeowner only for root; the log folder must
    // already belong to nobody:nogroup by then.
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("nobody");
        const group* nogroup = ::getgrnam("nogroup");
        if (user && nogroup)
            ::chown(
                QFile::encodeName(m_folder.filePath(QStringLiteral("log"))).constData(), user->pw_uid, nogroup->gr_gid);
    }
    // Up to three attempts, each with a new port and config. A failed attempt's process is stopped
    // first. m_error keeps the last failure text.
    for (int attempt = 0; attempt < 3 && !StartServer(); ++attempt)
        m_server.Stop();
}

IcecastServer::~IcecastServer()
{
    // Sources are stopped before the server.
    for (auto& [mount, source] : m_sources)
        source->Stop();
    m_sources.clear();
    m_server.Stop();
}

bool IcecastServer::WriteConfig()
{
    const bool root = ::geteuid() == 0;
    // %1 serves as both the source and the relay password. %3 is the port and %4 the log folder.
    // %5 is the changeowner element or nothing.
    const QString config = QStringLiteral(
        "<icecast>\n"
        "  <location>loopback</location><admin>test@localhost</admin>\n"
        "  <hostname>127.0.0.1</hostname>\n"
        "  <limits><clients>100</clients><sources>20</sources><queue-size>524288</queue-size>\n"
        "    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>\n"
        "    <source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>\n"
        "    <burst-size>65535</burst-size></limits>\n"
        "  <authentication><source-password>%1</source-password><relay-password>%1</relay-password>\n"
        "    <admin-user>admin</admin-user><admin-password>%2</admin-password></authentication>\n"
        "  <listen-socket><port>%3</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
        "  <fileserve>1</fileserve>\n"
        "  <paths><basedir>/usr/share/icecast2</basedir><logdir>%4</logdir>\n"
        "    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>\n"
        "  <security><chroot>0</chroot>%5</security>\n"
        "</icecast>\n")
                               .arg(m_sourcePassword, m_adminPassword, QString::number(m_port),
                                   XmlEscaped(m_folder.filePath(QStringLiteral("log"))),
                                   root ? QStringLiteral(
                                       "<changeowner><user>nobody</user><group>nogroup</group></changeowner>")
                                        : QString());
    return WriteBytes(m_folder.filePath(QStringLiteral("icecast.xml")), config.toUtf8());
}

bool IcecastServer::StartServer()
{
    // A fresh port on every attempt, so the config is rewritten each time.
    m_port = FreeLoopbackPort();
    if (m_port == 0 || !WriteConfig()) {
        m_error = QStringLiteral("cannot prepare the configuration");
        return false;
    }
    if (!m_server.Start({ "icecast2", "-c", m_folder.filePath(QStringLiteral("icecast.xml")).toStdString() },
            m_folder.filePath(QStringLiteral("icecast.out")))) {
        m_error = QStringLiteral("cannot start icecast2");
        return false;
    }
    // Polls the status page every 50 ms for up to 10 s, with each request capped at 1 s. The loop
    // stops early once icecast2 has exited, and then icecast2's own output goes into the error
    // text.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        Get(QStringLiteral("/status-json.xsl"), &status, false, 1000);
        if (status == 200) {
            m_error.clear();
            return true;
        }
        if (!m_server.IsRunning())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_error = QStringLiteral("icecast2 did not answer on port %1: %2")
                  .arg(m_port)
                  .arg(QString::fromUtf8(ReadBytes(m_folder.filePath(QStringLiteral("icecast.out")))));
    return false;
}

bool IcecastServer::IsRunning()
{
    return m_server.IsRunning();
}

QString IcecastServer::Url(const QString& mount) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(mount);
}

QByteArray IcecastServer::Get(const QString& pathAndQuery, int* status, bool admin, int timeoutMs)
{
    QByteArray body;
    // When curl cannot be created, *status is left untouched; callers preset it to 0.
    CURL* curl = curl_easy_init();
    if (!curl)
        return body;
    const QByteArray url = Url(pathAndQuery).toUtf8();
    const QByteArray credentials = (AdminUser() + QLatin1Char(':') + m_adminPassword).toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    // Stops libcurl from using signals for its timeouts, which matters when tests run threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (admin)
        curl_easy_setopt(curl, CURLOPT_USERPWD, credentials.constData());
    long code = 0;
    // code stays 0 on a transfer error or timeout, so callers see status 0 instead of an HTTP
    // code.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(curl);
    if (status)
        *status = int(code);
    return body;
}

bool IcecastServer::StartSource(const QString& mount, const IcecastSourceOptions& options)
{
    // Replacing a running source on the same mount ends it first and waits for the mount to go.
    StopSource(mount);
    // -re makes ffmpeg encode at real-time speed, as a live source would. When no lavfi source is
    // given, the input is a sine of frequencyHz at sampleRate.
    std::vector<std::string> arguments = { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f",
        "lavfi", "-i",
        (options.lavfiSource.isEmpty()
                ? QStringLiteral("sine=frequency=%1:sample_rate=%2").arg(options.frequencyHz).arg(options.sampleRate)
                : options.lavfiSource)
            .toStdString(),
        "-ac", std::to_string(options.channels) };
    const std::string bitrate = std::to_string(options.bitrateKbps) + "k";
    std::string contentType;
    // Each format picks an encoder, a muxer and the Content-Type that Icecast stores for the
    // mount. For the Ogg formats, -page_duration 250000 limits each page to 250 ms of audio.
    switch (options.format) {
    case IcecastFormat::Mp3:
        arguments.insert(arguments.end(), { "-c:a", "libmp3lame", "-b:a", bitrate, "-f", "mp3" });
        contentType = "audio/mpeg";
        break;
    case IcecastFormat::Aac:
        arguments.insert(arguments.end(), { "-c:a", "aac", "-b:a", bitrate, "-f", "adts" });
        contentType = "audio/aac";
        break;
    case IcecastFormat::OggVorbis:
        arguments.insert(
            arguments.end(), { "-c:a", "libvorbis", "-b:a", bitrate, "-page_duration", "250000", "-f", "ogg" });
        contentType = "application/ogg";
        break;
    case IcecastFormat::OggOpus:
        arguments.insert(
            arguments.end(), { "-c:a", "libopus", "-b:a", bitrate, "-page_duration", "250000", "-f", "ogg" });
        contentType = "audio/ogg";
        break;
    }
    // A plain HTTP PUT rather than ffmpeg's icecast protocol, so that the source can announce its
    // bitrate (icy-br) besides name, description, genre and URL.
    const QString headers = QStringLiteral("Ice-Name: %1\r\nIce-Description: %2\r\nIce-Genre: %3\r\nIce-Url: %4\r\n"
                                           "Ice-Bitrate: %5\r\nIce-Public: 0\r\n")
                                .arg(options.name, options.description, options.genre, options.url)
                                .arg(options.bitrateKbps);
    // send_expect_100 makes ffmpeg wait for Icecast's go-ahead before sending audio. The URL
    // carries the user "source" and the source password.
    arguments.insert(arguments.end(),
        { "-method", "PUT", "-chunked_post", "0", "-send_expect_100", "1", "-content_type", contentType, "-headers",
            headers.toStdString(),
            QStringLiteral("http://source:%1@127.0.0.1:%2%3")
                .arg(m_sourcePassword)
                .arg(m_port)
                .arg(mount)
                .toStdString() });
    auto process = std::make_unique<ChildProcess>();
    // The log name is built from the mount with slashes replaced, so "/mp3" logs to
    // source_mp3.log.
    const QString log = m_folder.filePath(
        QStringLiteral("source%1.log").arg(QString(mount).replace(QLatin1Char('/'), QLatin1Char('_'))));
    if (!process->Start(arguments, log))
        return false;
    // The process and options are recorded before the wait. A source that never goes live
    // therefore stays registered, and StopSource and the destructor will still stop it.
    m_sources[mount] = std::move(process);
    m_options[mount] = options;
    return WaitForMount(mount, true, 10000);
}

void IcecastServer::StopSource(const QString& mount)
{
    const auto it = m_sources.find(mount);
    if (it == m_sources.end())
        return;
    it->second->Stop();
    m_sources.erase(it);
    // Waits up to 5 s for Icecast to drop the mount; the outcome is not reported.
    WaitForMount(mount, false, 5000);
}

bool IcecastServer::RestartSource(const QString& mount)
{
    const auto it = m_options.find(mount);
    // False for a mount that was never started. The options are passed as a copy, so StartSource
    // never reads them through the map entry it overwrites.
    return it != m_options.end() && StartSource(mount, IcecastSourceOptions(it->second));
}

bool IcecastServer::IsMountLive(const QString& mount)
{
    int status = 0;
    const QByteArray body = Get(QStringLiteral("/status-json.xsl"), &status, false, 2000);
    return status == 200 && body.contains(QStringLiteral("\"listenurl\":\"%1\"").arg(Url(mount)).toUtf8());
}

bool IcecastServer::WaitForMount(const QString& mount, bool live, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The state is checked before any sleep, so a mount already in the wanted state returns at
    // once. Each check itself can take up to 2 s.
    while (IsMountLive(mount) != live) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int IcecastServer::ListenerCount(const QString& mount)
{
    int status = 0;
    const QByteArray body = Get(QStringLiteral("/admin/listclients?mount=") + mount, &status, true, 2000);
    const int start = body.indexOf("<Listeners>");
    if (status != 200 || start < 0)
        return -1;
    // 11 is the length of "<Listeners>". The text up to the next '<' is parsed, so
    // "<Listeners>3</Listeners>" gives 3.
    return body.mid(start + 11, body.indexOf('<', start + 11) - start - 11).toInt();
}

std::vector<int> IcecastServer::ListenerIds(const QString& mount, const QString& agent)
{
    std::vector<int> ids;
    const QString body
        = QString::fromUtf8(Get(QStringLiteral("/admin/listclients?mount=") + mount, nullptr, true, 2000));
    // The lazy match with dot-matches-newline takes one listener element at a time. \b keeps
    // "<listeners" from matching.
    static const QRegularExpression listener(
        QStringLiteral("<listener\\b.*?</listener>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression id(QStringLiteral("<ID>(\\d+)</ID>"));
    for (auto found = listener.globalMatch(body); found.hasNext();) {
        const QString entry = found.next().captured(0);
        const QRegularExpressionMatch number = id.match(entry);
        // agent may occur anywhere in the element, and an empty agent matches every listener. A
        // failed request gives an empty list, because the status is not read.
        if (number.hasMatch() && entry.contains(agent))
            ids.push_back(number.captured(1).toInt());
    }
    return ids;
}

bool IcecastServer::DropListener(const QString& mount, int id)
{
    int status = 0;
    const QByteArray body = Get(QStringLiteral("/admin/killclient?mount=%1&id=%2").arg(mount).arg(id), &status, true);
    // Icecast answers 200 even to some refusals, so the body must also report success.
    return status == 200 && body.contains("<return>1</return>");
}

bool IcecastServer::SetTitle(const QString& mount, const QString& title)
{
    int status = 0;
    // Only the title is percent-encoded; the mount goes into the query as given.
    const QByteArray body = Get(QStringLiteral("/admin/metadata?mount=%1&mode=updinfo&charset=UTF-8&song=%2")
                                    .arg(mount, QString::fromLatin1(QUrl::toPercentEncoding(title))),
        &status, true);
    return status == 200 && body.contains("<return>1</return>");
}

bool IcecastServer::SetOggTags(const QString& mount, const QString& title, const QString& artist)
{
    int status = 0;
    // Sends title and artist as separate fields instead of the single song field that SetTitle
    // sends.
    const QByteArray body = Get(QStringLiteral("/admin/metadata?mount=%1&mode=updinfo&charset=UTF-8&title=%2&artist=%3")
                                    .arg(mount, QString::fromLatin1(QUrl::toPercentEncoding(title)),
                                        QString::fromLatin1(QUrl::toPercentEncoding(artist))),
        &status, true);
    return status == 200 && body.contains("<return>1</return>");
}

} // namespace testing_support
