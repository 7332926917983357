/*
 * Downloads an audio stream over HTTP or HTTPS with libcurl's multi interface into a
 * CStreamBuffer. Download calls OpenUrl, which runs RunTransfer per address and descends into
 * playlist entries until one gives audio; RunTransfer follows redirections itself, one easy handle
 * per hop. A live stream with no known length is then fetched again with a growing back-off.
 * Perform drives each transfer and pauses it while the buffer is full. The callbacks read HTTP or
 * in-body ICY heads, strip ICY metadata, sniff for a playlist and pass audio through m_seam to
 * PassOn. Cancel and Wake reach the loop through atomic flags and curl_multi_wakeup.
 */
#include "audio/library/NetSource.h"

#include "audio/library/AudioLibrary.h"
#include "audio/library/StreamBuffer.h"

#include "core/AsciiText.h"
#include "core/CurlApi.h"
#include "core/ErrorLog.h"
#include "core/NetAddress.h"
#include "core/SeException.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{

// Bytes of body gathered before deciding between playlist and audio; a shorter body is decided by
// Conclude when the transfer ends.
constexpr size_t kSniffBytes = 1024;
// A playlist body past this many bytes ends the transfer with AUDIO_ERROR_FILE_FORMAT.
constexpr size_t kMaxPlaylistBytes = 1 << 20;
// An ICY or HTTP head read from the body that is still incomplete past this many bytes fails the
// transfer.
constexpr size_t kMaxIcyHeadBytes = 16384;
// A response head of a real station has a few dozen lines; these bound what a server can make us do.
constexpr size_t kMaxHeaderLines = 100; // per response head
constexpr size_t kMaxHeaderLineBytes = 16384;
constexpr size_t kMaxHeaderBytes = 65536; // all heads of one transfer, redirections included
// A paused transfer resumes only once the buffer has room for the largest block libcurl passes to
// a write callback at once, so the block held back at the pause fits when it comes again.
constexpr size_t kResumeRoom = CURL_MAX_WRITE_SIZE;
constexpr int kMaxRedirects = 10; // per address asked
// The longest wait for the socket: the stall time-out is checked at least this often, and so is the
// room of a paused download, should a wake-up have gone amiss.
constexpr int kMaxPollMs = 1000;

// Strips spaces, tabs, CR and LF at both ends, so a value like "  audio/mpeg \r" becomes
// "audio/mpeg"; text made only of those gives an empty string.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The value of a header line "Name: value" when its name is lowerName, else false.
bool HeaderValue(const std::string& line, const char* lowerName, std::string& value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !ascii::EqualsNoCase(Trim(line.substr(0, colon)), lowerName))
        return false;
    value = Trim(line.substr(colon + 1));
    return true;
}

// The number after the first space: "HTTP/1.1 302 Found" gives 302 and "ICY 200 OK" gives 200. No
// space, or no digits, gives 0, which FinishHeaders refuses as outside 200 to 299.
int StatusCode(const std::string& statusLine)
{
    const size_t space = statusLine.find(' ');
    if (space == std::string::npos)
        return 0;
    return std::atoi(statusLine.c_str() + space + 1);
}

// OpenUrl refuses any other scheme with AUDIO_ERROR_FILE_OPEN before a transfer starts.
bool IsHttpUrl(const std::string& url)
{
    return ascii::StartsWithNoCase(url, "http://") || ascii::StartsWithNoCase(url, "https://");
}

// Maps the result of a failed transfer to the program's error codes; any code not listed counts as
// a network failure.
int ErrorFromCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return AUDIO_OK;
    case CURLE_OPERATION_TIMEDOUT:
        return AUDIO_ERROR_TIMEOUT;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP_RETURNED_ERROR:
        return AUDIO_ERROR_FILE_OPEN;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return AUDIO_ERROR_SSL;
    case CURLE_OUT_OF_MEMORY: // what libcurl reports for a header line past its limit: the server's doing
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_RANGE_ERROR:
        return AUDIO_ERROR_FILE_OPEN; // the server broke the protocol
    default:
        return AUDIO_ERROR_NO_NET;
    }
}

// Deleters that let RunTransfer's early returns release the easy handle and the header list.
struct EasyCleanup {
    void operator()(CURL* easy) const { Curl().curl_easy_cleanup(easy); }
};
struct ListCleanup {
    void operator()(curl_slist* list) const { Curl().curl_slist_free_all(list); }
};

// Keeps an easy handle in a multi handle for a scope.
class MultiAttachment
{
public:
    // m_attached records whether adding succeeded, so the destructor removes only a handle that
    // was added.
    MultiAttachment(CURLM* multi, CURL* easy)
        : m_multi(multi)
        , m_easy(easy)
        , m_attached(Curl().curl_multi_add_handle(multi, easy) == CURLM_OK)
    {
    }
    ~MultiAttachment()
    {
        if (m_attached)
            Curl().curl_multi_remove_handle(m_multi, m_easy);
    }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;
    bool Attached() const { return m_attached; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_attached;
};

// Nothing may unwind through libcurl: whatever a callback throws is caught here and ends the transfer
// through libcurl's own return value (0, which it takes as a failed write).
template <typename Transfer, typename Call> size_t AbortOnException(Transfer& transfer, Call&& call)
{
    // Stays AUDIO_ERROR_UNKNOWN for every exception but bad_alloc, which becomes
    // AUDIO_ERROR_MEMORY.
    int error = AUDIO_ERROR_UNKNOWN;
    try {
        return call();
    } catch (CSeException* e) {
        e->Log("NetSource", __LINE__);
        e->Delete();
    } catch (const std::bad_alloc&) {
        WriteErrorLog("NetSource", __LINE__, QStringLiteral("Out of memory while downloading a stream."));
        error = AUDIO_ERROR_MEMORY;
    } catch (const std::exception& e) {
        WriteErrorLog("NetSource", __LINE__, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteErrorLog("NetSource", __LINE__, QStringLiteral("A download callback threw an unknown exception."));
    }
    // RunTransfer turns this into m_aborted, which stops OpenUrl's walk through a playlist and
    // Download's reconnections.
    transfer.aborted = true;
    transfer.error = error;
    return 0;
}

} // namespace

// The state of one request, one hop of a redirection chain; it lives on RunTransfer's stack and
// reaches the static callbacks through the HEADERDATA and WRITEDATA pointers.
struct CNetSource::Transfer {
    enum class Phase { Sniff, Playlist, Audio };

    CNetSource* source = nullptr;
    CURL* easy = nullptr;
    std::string url; // the address asked, whose name may tell a playlist
    std::string address; // where this transfer goes: url, or where its redirections led
    std::string redirect; // set once the response redirects: this transfer ends, the next goes there
    bool allowPlaylist = false;
    // True while no transfer of this source has delivered audio yet; it goes to the listener and
    // keeps m_seam from being told of a reconnection.
    bool first = false;

    std::vector<std::string> headerLines;
    // Set once a 2xx head, or a body with no head, has been accepted; until then OnBody gathers
    // bytes in icyHead.
    bool headersDone = false;
    // True only when the accepted head came from the body and its status line starts with ICY.
    bool icy = false;
    std::string icyHead; // an "ICY 200 OK" head read from the body
    std::string contentType;
    // -1 when the head gives none; it is copied to m_contentLength, where a negative value makes
    // Download reconnect as to a live stream.
    int64_t contentLength = -1;
    int icyBitrate = 0;
    std::unique_ptr<CIcyParser> icyParser;

    // Moves from Sniff to Playlist or to Audio, never back; only DeliverAudio enters Audio.
    Phase phase = Phase::Sniff;
    std::string body; // sniffed bytes, then the playlist
    CPlaylistParser::Kind playlistKind = CPlaylistParser::Kind::None;
    std::vector<uint8_t> audio; // scratch for one block without metadata
    // Set while the write callback has paused libcurl because the buffer was full; the stall
    // time-out does not run meanwhile.
    bool paused = false;
    int error = AUDIO_OK;
    bool aborted = false; // a callback threw: the download ends for good
    size_t headerBytes = 0; // of all response heads so far
    // Reset by each header line, each body block taken and each resume; Perform measures the stall
    // time-out from it.
    std::chrono::steady_clock::time_point lastActivity;
};

// m_seam calls back into PassOn. When libcurl cannot load, no multi handle is made, and
// RunTransfer then reports AUDIO_ERROR_MEMORY.
CNetSource::CNetSource(Settings settings, CStreamBuffer& buffer, INetSourceListener& listener)
    : m_settings(std::move(settings))
    , m_buffer(buffer)
    , m_listener(listener)
    , m_seam([this](const uint8_t* data, size_t size, bool breaks) { PassOn(data, size, breaks); })
{
    if (LoadCurl())
        m_multi = Curl().curl_multi_init();
}

CNetSource::~CNetSource()
{
    if (m_multi)
        Curl().curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

void CNetSource::Cancel()
{
    // The flag goes first, so that Perform, Rest and WaitInterruptible find it set once they are
    // woken.
    m_cancelled = true;
    {
        // A rest that saw the flag clear is waiting by the time the lock is had.
        std::lock_guard lock(m_restMutex);
    }
    m_restEnded.notify_all();
    // curl_multi_wakeup ends a curl_multi_poll under way in Perform or WaitInterruptible.
    if (m_multi)
        Curl().curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

void CNetSource::SetRestMs(int ms)
{
    // Bounds a rest to a quarter of the stall time-out: timeoutMs 10000 allows 0 to 2500 ms, and a
    // negative timeoutMs allows only 0.
    m_restMs = std::clamp(ms, 0, std::max(m_settings.timeoutMs / 4, 0));
}

void CNetSource::Rest(int ms)
{
    std::unique_lock lock(m_restMutex);
    // Returns after ms milliseconds or as soon as Cancel sets the flag; the predicate also covers
    // a cancel that came before the wait began.
    m_restEnded.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_cancelled.load(); });
}

void CNetSource::Wake()
{
    // Wakes the loop only when it is paused and the buffer has room for kResumeRoom, the same test
    // Perform makes before resuming, so a woken Perform finds the transfer ready to go on.
    if (m_multi && m_paused.load() && m_buffer.HasRoomFor(kResumeRoom))
        Curl().curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

std::string CNetSource::ContentType() const
{
    // DeliverAudio sets these fields under the same lock.
    std::lock_guard lock(m_infoMutex);
    return m_contentType;
}

int CNetSource::IcyBitrateKbps() const
{
    std::lock_guard lock(m_infoMutex);
    return m_icyBitrate;
}

int64_t CNetSource::ContentLength() const
{
    std::lock_guard lock(m_infoMutex);
    return m_contentLength;
}

// Returns true when the whole wait has passed, and false once cancelled.
bool CNetSource::WaitInterruptible(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_cancelled) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        // Without a multi handle it sleeps in steps of at most 100 ms, so a cancel is seen within
        // about that long.
        if (m_multi)
            Curl().curl_multi_poll(static_cast<CURLM*>(m_multi), nullptr, 0, int(left), nullptr); // Cancel() wakes it
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 100)));
    }
    return false;
}

void CNetSource::Run()
{
    // Every way out of Run finishes the buffer: Download does so on its own paths, and the
    // handlers here do so with AUDIO_ERROR_UNKNOWN after an exception.
    try {
        Download();
    } catch (const std::exception& e) {
        WriteErrorLog("NetSource", __LINE__, QString::fromLocal8Bit(e.what()));
        m_buffer.Finish(AUDIO_ERROR_UNKNOWN);
    } catch (CSeException* e) {
        e->Log("NetSource", __LINE__);
        e->Delete();
        m_buffer.Finish(AUDIO_ERROR_UNKNOWN);
    } catch (...) {
        WriteErrorLog("NetSource", __LINE__, QStringLiteral("A download threw an unknown exception."));
        m_buffer.Finish(AUDIO_ERROR_UNKNOWN);
    }
}

void CNetSource::Download()
{
    std::set<std::string> visited;
    // The value reported when no step of OpenUrl sets another.
    int error = AUDIO_ERROR_FILE_OPEN;
    const bool played = OpenUrl(m_settings.url, 0, visited, error);
    if (!played || m_cancelled) {
        // A cancel is not an error: the buffer ends with AUDIO_OK even when no audio came.
        m_buffer.Finish(m_cancelled ? AUDIO_OK : error);
        return;
    }
    // A live stream whose connection ended: connect again, slower after each failure.
    int backoffMs = 500;
    // A negative ContentLength means the head gave none, and the stream is taken as live; a stream
    // with a length ends with its transfer. Each pass connects again to m_audioUrl, the address
    // asked that first gave audio, not where its redirections led.
    while (!m_cancelled && ContentLength() < 0) {
        if (!WaitInterruptible(backoffMs))
            break;
        std::vector<std::string> entries;
        std::string effectiveUrl;
        const uint64_t before = m_buffer.Written();
        // No playlist sniffing and first false, so DeliverAudio tells m_seam of the reconnection.
        // The outcome is not needed here, only whether the buffer grew.
        RunTransfer(m_audioUrl, false, false, error, entries, effectiveUrl);
        m_seam.ConnectionEnded();
        if (m_aborted) {
            m_buffer.Finish(error);
            return;
        }
        // For example, failures in a row wait 500, 1000, 2000 and 4000 ms, then 5000 ms each; a
        // pass that wrote any byte brings the wait back to 500.
        backoffMs = m_buffer.Written() > before ? 500 : std::min(backoffMs * 2, 5000);
    }
    m_buffer.Finish(AUDIO_OK);
}

bool CNetSource::OpenUrl(
    const std::string& url, int depth, std::set<std::string>& tried, int& error, const PlaylistChain* lists)
{
    // The loop check comes before the tried set, which would also hold the url, so a playlist
    // leading back to itself is reported as AUDIO_ERROR_PLAYLIST rather than as a plain failure.
    for (const PlaylistChain* list = lists; list; list = list->outer) {
        if (list->url == url) {
            error = AUDIO_ERROR_PLAYLIST; // a list that leads back to itself
            return false;
        }
    }
    if (depth > kMaxPlaylistDepth) {
        error = AUDIO_ERROR_PLAYLIST;
        return false;
    }
    if (!tried.insert(url).second)
        return false; // named before, and it failed then: not asked again
    if (!IsHttpUrl(url)) {
        error = AUDIO_ERROR_FILE_OPEN;
        return false;
    }
    std::vector<std::string> entries;
    std::string effectiveUrl;
    // first stays true until some transfer of this source has delivered audio.
    switch (RunTransfer(url, m_settings.followPlaylists, !m_hadAudio, error, entries, effectiveUrl)) {
    case Outcome::Audio:
        // The url asked, not where its redirections led, is kept for Download's reconnections.
        m_audioUrl = url;
        return true;
    case Outcome::Failed:
        return false;
    case Outcome::Playlist:
        break;
    }
    // An empty list fails with AUDIO_ERROR_FILE_FORMAT; when every entry fails, error keeps the
    // last value an entry set.
    if (entries.empty())
        error = AUDIO_ERROR_FILE_FORMAT;
    // Lives on this frame while the entries are opened, so each nested OpenUrl can walk the chain
    // of enclosing lists.
    const PlaylistChain chain { url, lists };
    for (const std::string& entry : entries) {
        if (m_cancelled)
            return false;
        // Entries are resolved against effectiveUrl, the address the list was finally fetched from
        // after redirections.
        if (OpenUrl(CPlaylistParser::Resolve(effectiveUrl, entry), depth + 1, tried, error, &chain))
            return true;
        if (error == AUDIO_ERROR_PLAYLIST || m_aborted)
            return false; // a loop or too deep: refuse the whole list
    }
    return false;
}

CNetSource::Outcome CNetSource::RunTransfer(const std::string& url, bool allowPlaylist, bool first, int& error,
    std::vector<std::string>& entries, std::string& effectiveUrl)
{
    CURLM* multi = static_cast<CURLM*>(m_multi);
    // Icy-MetaData: 1 asks an ICY server to interleave title metadata, whose spacing comes back as
    // icy-metaint; one list serves every hop.
    const std::unique_ptr<curl_slist, ListCleanup> headerList(
        multi ? Curl().curl_slist_append(nullptr, "Icy-MetaData: 1") : nullptr);
    if (!multi || !headerList) {
        error = AUDIO_ERROR_MEMORY;
        return Outcome::Failed;
    }
    // Redirections are followed here rather than by libcurl, so that a new host name reaches it in its
    // ASCII form too. The heads of all of them count towards the bound of one transfer's heads.
    std::string address = AsciiHostUrl(QByteArray::fromStdString(url)).toStdString();
    size_t headerBytes = 0;
    // Each pass makes a fresh Transfer and easy handle for one hop; headerBytes carries the heads
    // already read into the next hop's bound.
    for (int redirects = 0;; ++redirects) {
        Transfer transfer;
        transfer.source = this;
        transfer.url = url;
        transfer.address = address;
        transfer.allowPlaylist = allowPlaylist;
        transfer.first = first;
        transfer.headerBytes = headerBytes;
        transfer.lastActivity = std::chrono::steady_clock::now();
        const std::unique_ptr<CURL, EasyCleanup> easyHandle(Curl().curl_easy_init());
        if (!easyHandle) {
            error = AUDIO_ERROR_MEMORY;
            return Outcome::Failed;
        }
        CURL* easy = easyHandle.get();
        transfer.easy = easy;
        Curl().curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
        // Limits libcurl to HTTP and HTTPS for each request of the chain.
        Curl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        Curl().curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList.get());
        Curl().curl_easy_setopt(easy, CURLOPT_USERAGENT, m_settings.userAgent.c_str());
        // libcurl bounds only the connect; the stall time-out while data flows is Perform's.
        Curl().curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_settings.timeoutMs));
        // Accepting HTTP/0.9 lets a reply without an HTTP status line through as body, which is
        // how an ICY head reaches OnBody.
        Curl().curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);
        // NOSIGNAL keeps libcurl from using signals for its time-outs, as a program with several
        // threads needs.
        Curl().curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        Curl().curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        Curl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CNetSource::HeaderCallback);
        // Both callbacks get &transfer, which outlives the handle's time in the multi handle.
        Curl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        Curl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CNetSource::WriteCallback);
        Curl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);

        int result = CURLE_OK;
        {
            // The inner scope detaches the easy handle before that handle's own cleanup runs at
            // the end of the pass.
            const MultiAttachment attachment(multi, easy);
            if (!attachment.Attached()) {
                error = AUDIO_ERROR_MEMORY;
                return Outcome::Failed;
            }
            result = Perform(transfer);
        }
        // The paused flag belonged to the transfer that just ended.
        m_paused = false;

        if (m_cancelled) {
            error = AUDIO_OK;
            // A cancel after audio began still counts as audio, so OpenUrl reports success and
            // Download ends with AUDIO_OK.
            return transfer.phase == Transfer::Phase::Audio ? Outcome::Audio : Outcome::Failed;
        }
        if (transfer.aborted) {
            m_aborted = true;
            error = transfer.error;
            return Outcome::Failed;
        }
        // With no redirection, effectiveUrl is the last hop's address, which playlist entries are
        // resolved against.
        if (transfer.redirect.empty()) {
            effectiveUrl = address;
            return Conclude(transfer, url, result, error, entries);
        }
        // redirects counts the hops already taken, so ten redirections are followed and an
        // eleventh fails with AUDIO_ERROR_FILE_OPEN.
        if (redirects == kMaxRedirects) {
            error = AUDIO_ERROR_FILE_OPEN;
            return Outcome::Failed;
        }
        address = transfer.redirect;
        headerBytes = transfer.headerBytes;
    }
}

// Runs an attached transfer until libcurl is done with it, it times out or the download is cancelled.
int CNetSource::Perform(Transfer& transfer)
{
    CURLM* multi = static_cast<CURLM*>(m_multi);
    CURL* easy = transfer.easy;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !m_cancelled) {
        // Noted before the perform, so that a rest happens only when this round wrote to the
        // buffer.
        const uint64_t written = m_buffer.Written();
        int running = 0;
        Curl().curl_multi_perform(multi, &running);
        int queued = 0;
        // Every queued message is read; only the done message for this easy handle ends the loop.
        while (CURLMsg* message = Curl().curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        const auto now = std::chrono::steady_clock::now();
        // A paused transfer resumes once the buffer has room, and the continue performs at once so
        // libcurl passes the held-back block again.
        if (transfer.paused && m_buffer.HasRoomFor(kResumeRoom)) {
            transfer.paused = false;
            m_paused = false;
            transfer.lastActivity = now;
            Curl().curl_easy_pause(easy, CURLPAUSE_CONT);
            continue;
        }
        // A full buffer is not a stall, so the time-out counts only while the transfer runs. On
        // expiry, result stays CURLE_OK and Conclude reports transfer.error, unless audio had
        // already begun.
        if (!transfer.paused && now - transfer.lastActivity > std::chrono::milliseconds(m_settings.timeoutMs)) {
            transfer.error = AUDIO_ERROR_TIMEOUT;
            break;
        }
        // libcurl reads until the socket is empty, so a rest never holds back a fast stream.
        const int rest = m_restMs.load();
        if (rest > 0 && !transfer.paused && m_buffer.Written() > written) {
            Rest(rest); // the socket gathers what comes meanwhile
            continue;
        }
        // Data, Wake() once there is room, or Cancel() end the wait.
        Curl().curl_multi_poll(multi, nullptr, 0, PollTimeoutMs(transfer, now), nullptr);
    }
    return result;
}

// Paused, the poll waits kMaxPollMs; running, it waits until just past the stall deadline. For
// example, with timeoutMs 10000, idle 9500 ms gives 501, idle 2000 ms gives 8001, capped to 1000,
// and idle past the deadline gives 1.
int CNetSource::PollTimeoutMs(const Transfer& transfer, std::chrono::steady_clock::time_point now) const
{
    if (transfer.paused)
        return kMaxPollMs;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer.lastActivity).count();
    return int(std::clamp<int64_t>(int64_t(m_settings.timeoutMs) - idle + 1, 1, kMaxPollMs));
}

// What a finished transfer gave: audio, a playlist or a failure.
CNetSource::Outcome CNetSource::Conclude(
    Transfer& transfer, const std::string& url, int result, int& error, std::vector<std::string>& entries)
{
    // A short body ends the sniffing with the transfer.
    if (transfer.phase == Transfer::Phase::Sniff && transfer.error == AUDIO_OK && transfer.headersDone
        && !transfer.body.empty()) {
        // The url asked, not the redirected address, goes to Detect, since its name may tell a
        // playlist.
        transfer.playlistKind = transfer.allowPlaylist
            ? CPlaylistParser::Detect(transfer.contentType, url, transfer.body)
            : CPlaylistParser::Kind::None;
        if (transfer.playlistKind != CPlaylistParser::Kind::None) {
            transfer.phase = Transfer::Phase::Playlist;
        } else {
            std::string pending;
            pending.swap(transfer.body);
            DeliverAudio(transfer, reinterpret_cast<const uint8_t*>(pending.data()), pending.size());
        }
    }
    // Audio wins over any later error: a stream that played and then broke is left to Download to
    // reconnect.
    if (transfer.phase == Transfer::Phase::Audio)
        return Outcome::Audio;
    if (transfer.error != AUDIO_OK) {
        error = transfer.error;
        return Outcome::Failed;
    }
    if (transfer.phase == Transfer::Phase::Playlist) {
        entries = CPlaylistParser::Parse(transfer.playlistKind, transfer.body);
        return Outcome::Playlist;
    }
    // A transfer that ended cleanly with neither audio nor a list, such as one with an empty body,
    // is a format error; otherwise libcurl's code is mapped.
    error = result == CURLE_OK ? AUDIO_ERROR_FILE_FORMAT : ErrorFromCurl(CURLcode(result));
    return Outcome::Failed;
}

size_t CNetSource::HeaderCallback(char* data, size_t size, size_t count, void* user)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    return AbortOnException(transfer, [&]() -> size_t {
        // line loses its trailing CR and LF, while size * count keeps the size libcurl passed, for
        // the bounds.
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        // Any nonzero answer from OnHeaderLine accepts the whole line; zero makes libcurl abort
        // the transfer.
        return transfer.source->OnHeaderLine(transfer, std::move(line), size * count) ? size * count : 0;
    });
}

size_t CNetSource::OnHeaderLine(Transfer& transfer, std::string line, size_t rawSize)
{
    transfer.lastActivity = std::chrono::steady_clock::now();
    if (m_cancelled)
        return 0;
    // Bytes count before the checks, trailers included, against one bound for all heads of the
    // transfer and its redirections.
    transfer.headerBytes += rawSize;
    if (rawSize > kMaxHeaderLineBytes || transfer.headerBytes > kMaxHeaderBytes) {
        transfer.error = AUDIO_ERROR_FILE_OPEN;
        return 0;
    }
    if (transfer.headersDone)
        return 1; // trailers
    if (!line.empty()) {
        // A status line starts a new head, so the lines of an earlier head, such as a 100 answer,
        // are dropped.
        if (line.starts_with("HTTP/") || line.starts_with("ICY "))
            transfer.headerLines.clear();
        if (transfer.headerLines.size() >= kMaxHeaderLines) {
            transfer.error = AUDIO_ERROR_FILE_OPEN;
            return 0;
        }
        transfer.headerLines.push_back(std::move(line));
        return 1;
    }
    // A blank line with no head before it is ignored.
    if (transfer.headerLines.empty())
        return 1;
    const int status = StatusCode(transfer.headerLines.front());
    if (status == 100) {
        transfer.headerLines.clear(); // an interim answer
        return 1;
    }
    // 304 is not taken as a redirection, and a 3xx without Location goes on to FinishHeaders,
    // which refuses it.
    if (status >= 300 && status < 400 && status != 304) {
        // A redirection: this transfer ends with its head, RunTransfer goes on where it points.
        std::string location;
        bool hasLocation = false;
        for (const std::string& header : transfer.headerLines)
            hasLocation = hasLocation || HeaderValue(header, "location", location);
        if (hasLocation) {
            transfer.redirect
                = RedirectUrl(QByteArray::fromStdString(transfer.address), QByteArray::fromStdString(location))
                      .toStdString();
            // An empty result means RedirectUrl refused the target, and the transfer fails with
            // AUDIO_ERROR_FILE_OPEN.
            if (transfer.redirect.empty())
                transfer.error = AUDIO_ERROR_FILE_OPEN;
            // Returning 0 makes libcurl abort; RunTransfer then finds redirect set and starts the
            // next hop.
            return 0;
        }
    }
    return FinishHeaders(transfer) ? 1 : 0;
}

bool CNetSource::FinishHeaders(Transfer& transfer)
{
    const int status = StatusCode(transfer.headerLines.front());
    // Only a 2xx head is accepted; any other status, or none, fails with AUDIO_ERROR_FILE_OPEN.
    if (status < 200 || status >= 300) {
        transfer.error = AUDIO_ERROR_FILE_OPEN;
        return false;
    }
    transfer.headersDone = true;
    uint32_t metaInterval = 0;
    for (const std::string& line : transfer.headerLines) {
        std::string value;
        if (HeaderValue(line, "content-type", value))
            transfer.contentType = value;
        else if (HeaderValue(line, "content-length", value))
            transfer.contentLength = std::strtoll(value.c_str(), nullptr, 10);
        else if (HeaderValue(line, "icy-metaint", value))
            metaInterval = uint32_t(std::max(0L, std::strtol(value.c_str(), nullptr, 10)));
        else if (HeaderValue(line, "icy-br", value))
            transfer.icyBitrate = std::atoi(value.c_str());
    }
    // Made only once the head is accepted, so OnBody never feeds a parser that does not exist yet.
    transfer.icyParser = std::make_unique<CIcyParser>(metaInterval);
    return true;
}

bool CNetSource::HandleIcyHead(Transfer& transfer)
{
    // libcurl takes an "ICY 200 OK" answer for a body without headers: read the head from it.
    size_t end = transfer.icyHead.find("\r\n\r\n");
    // The head ends at the first blank line, written with CRLF or with bare LF; until one arrives
    // the function returns false and OnBody keeps gathering.
    size_t skip = 4;
    if (end == std::string::npos) {
        end = transfer.icyHead.find("\n\n");
        skip = 2;
    }
    if (end == std::string::npos)
        return false;
    const std::string head = transfer.icyHead.substr(0, end);
    size_t start = 0;
    // <= keeps the last line, which has no newline after it: "ICY 200 OK\r\nicy-br: 128" gives two
    // lines.
    while (start <= head.size()) {
        size_t lineEnd = head.find('\n', start);
        if (lineEnd == std::string::npos)
            lineEnd = head.size();
        std::string line = head.substr(start, lineEnd - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        transfer.headerLines.push_back(line);
        start = lineEnd + 1;
    }
    // What follows the blank line stays in icyHead, for OnBody to treat as body.
    transfer.icyHead.erase(0, end + skip);
    return true;
}

size_t CNetSource::WriteCallback(char* data, size_t size, size_t count, void* user)
{
    Transfer& transfer = *static_cast<Transfer*>(user);
    return AbortOnException(transfer,
        [&] { return transfer.source->OnBody(transfer, reinterpret_cast<const uint8_t*>(data), size * count); });
}

size_t CNetSource::OnBody(Transfer& transfer, const uint8_t* data, size_t size)
{
    if (m_cancelled)
        return 0;
    if (!transfer.headersDone) {
        // No HTTP head: an ICY head inside the body, or a bare body.
        transfer.lastActivity = std::chrono::steady_clock::now();
        transfer.icyHead.append(reinterpret_cast<const char*>(data), size);
        // Tested on all bytes gathered so far; a first block that starts with neither is taken as
        // a body with no head.
        const bool looksLikeHead = transfer.icyHead.starts_with("ICY ") || transfer.icyHead.starts_with("HTTP/");
        if (looksLikeHead && !HandleIcyHead(transfer)) {
            if (transfer.icyHead.size() > kMaxIcyHeadBytes) {
                transfer.error = AUDIO_ERROR_FILE_OPEN;
                return 0;
            }
            // The bytes are accepted while the head is incomplete; they stay in icyHead.
            return size;
        }
        if (looksLikeHead) {
            // The head read from the body is counted against kMaxHeaderLines only here, once it
            // has been split into lines.
            if (transfer.headerLines.size() > kMaxHeaderLines) {
                transfer.error = AUDIO_ERROR_FILE_OPEN;
                return 0;
            }
            transfer.icy = transfer.headerLines.front().starts_with("ICY");
            if (!FinishHeaders(transfer))
                return 0;
        } else {
            // A bare body: no status to check, no head lines, and a parser with no metadata
            // interval.
            transfer.headerLines.clear();
            transfer.headersDone = true;
            transfer.icyParser = std::make_unique<CIcyParser>(0);
        }
        std::string rest;
        rest.swap(transfer.icyHead);
        // The bytes after the head go through OnBody again, now as body; phase is still Sniff, so
        // that call cannot pause and must take them all.
        if (!rest.empty()
            && OnBody(transfer, reinterpret_cast<const uint8_t*>(rest.data()), rest.size()) != rest.size())
            return 0;
        return size;
    }
    // Only audio waits for room, and the whole block must fit. Returning CURL_WRITEFUNC_PAUSE
    // makes libcurl keep this block and pass it again after curl_easy_pause with CURLPAUSE_CONT.
    if (transfer.phase == Transfer::Phase::Audio && !m_buffer.HasRoomFor(size)) {
        transfer.paused = true;
        m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    transfer.lastActivity = std::chrono::steady_clock::now();
    transfer.audio.clear();
    transfer.icyParser->Feed(data, size, transfer.audio, [this, &transfer](const std::string& text) {
        // The sound that came before a metadata block goes out before the block is announced, so that
        // a title change falls between the right bytes.
        if (transfer.phase == Transfer::Phase::Audio && !transfer.audio.empty()) {
            DeliverAudio(transfer, transfer.audio.data(), transfer.audio.size());
            transfer.audio.clear();
        }
        m_listener.OnMetadata(text);
    });
    switch (transfer.phase) {
    case Transfer::Phase::Sniff:
        transfer.body.append(reinterpret_cast<const char*>(transfer.audio.data()), transfer.audio.size());
        // While sniffing, the lambda delivers nothing, so all audio bytes gather in body. For
        // example, blocks of 600 bytes reach 1200 on the second one, and the decision covers all
        // 1200.
        if (transfer.body.size() >= kSniffBytes) {
            transfer.playlistKind = transfer.allowPlaylist
                ? CPlaylistParser::Detect(transfer.contentType, transfer.url, transfer.body)
                : CPlaylistParser::Kind::None;
            if (transfer.playlistKind != CPlaylistParser::Kind::None) {
                transfer.phase = Transfer::Phase::Playlist;
            } else {
                std::string pending;
                pending.swap(transfer.body);
                DeliverAudio(transfer, reinterpret_cast<const uint8_t*>(pending.data()), pending.size());
            }
        }
        break;
    case Transfer::Phase::Playlist:
        transfer.body.append(reinterpret_cast<const char*>(transfer.audio.data()), transfer.audio.size());
        if (transfer.body.size() > kMaxPlaylistBytes) {
            transfer.error = AUDIO_ERROR_FILE_FORMAT;
            return 0;
        }
        break;
    case Transfer::Phase::Audio:
        DeliverAudio(transfer, transfer.audio.data(), transfer.audio.size());
        break;
    }
    return size;
}

void CNetSource::DeliverAudio(Transfer& transfer, const uint8_t* data, size_t size)
{
    // The first block of a transfer switches it to Audio and publishes its head; an earlier icy-br
    // value stays when this head has none.
    if (transfer.phase != Transfer::Phase::Audio) {
        transfer.phase = Transfer::Phase::Audio;
        {
            std::lock_guard lock(m_infoMutex);
            m_contentType = transfer.contentType;
            m_contentLength = transfer.contentLength;
            if (transfer.icyBitrate > 0)
                m_icyBitrate = transfer.icyBitrate;
        }
        // Every audio transfer after the source's first is announced to m_seam as a reconnection.
        if (!transfer.first)
            m_seam.Reconnect();
        m_hadAudio = true;
        m_listener.OnResponseHeaders(transfer.headerLines, transfer.icy, transfer.first);
    }
    // m_seam forwards to PassOn through the callback given in the constructor.
    m_seam.Take(data, size);
}

void CNetSource::PassOn(const uint8_t* data, size_t size, bool breaks)
{
    // StartSegment comes before Write, so the new segment begins with these bytes; the listener
    // hears of the bytes before the buffer holds them.
    if (breaks) {
        m_buffer.StartSegment(); // the decoder starts afresh there
        m_listener.OnStreamBreak();
    }
    m_listener.OnStreamBytes(data, size);
    m_buffer.Write(data, size);
}
