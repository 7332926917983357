/*
 * The library's exported C functions: most check their arguments, find the channel for a handle
 * through CAudioEngine, pass the work to CChannel or the engine, and store a per-thread error code
 * that BASS_ErrorGetCode returns. Every stream is created through CreateStream, which registers
 * the channel with the engine before opening it, so an abort can reach it while it opens, and
 * removes it again if opening fails. File streams may first be expanded as local playlists,
 * recursively, when playlistMode is 2 or more. Channel locks are counted per thread in heldLocks,
 * so an unlock still works after the engine has dropped the channel.
 */
#include "audio/library/AudioLibrary.h"

#include "audio/library/AudioEngine.h"
#include "audio/library/Channel.h"
#include "audio/library/PlaylistParser.h"
#include "core/CodePage.h"
#include "core/RegularFile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <map>
#include <set>

namespace
{

// Per-thread, so each thread reads only the outcome of its own last call; Fail and Succeed set it,
// and the local FindChannel sets it only on a miss.
thread_local int lastError = AUDIO_OK;
// The channels whose lock this thread holds, so that it can release one that was freed meanwhile.
thread_local std::map<uint32_t, std::pair<std::shared_ptr<CChannel>, int>> heldLocks;

// 1 << 20 is 1,048,576 bytes: only this much of a file is read to detect and parse a playlist, so
// a longer list is cut off there.
constexpr size_t kPlaylistFileLimit = 1 << 20;

// T is deduced from result, so 0u yields uint32_t; null pointers need an explicit cast to get the
// right return type.
template <typename T> T Fail(int code, T result)
{
    lastError = code;
    return result;
}

// Always true, so it pairs with Fail(code, false) in a conditional expression.
bool Succeed()
{
    lastError = AUDIO_OK;
    return true;
}

// On a hit lastError is left as it was; the caller calls Succeed once the whole call has worked.
std::shared_ptr<CChannel> FindChannel(uint32_t handle)
{
    std::shared_ptr<CChannel> channel = CAudioEngine::Instance().FindChannel(handle);
    if (!channel)
        lastError = AUDIO_ERROR_HANDLE;
    return channel;
}

// 8-bit text from the caller: UTF-8 when it is valid UTF-8, otherwise Windows-1252.
QString FromCaller(const char* text)
{
    return DecodeUtf8OrAnsi(QByteArrayView(text));
}

// Re-encodes the decoded text, so a Windows-1252 path reaches the file layer as UTF-8 bytes.
std::string LocalPath(const char* path)
{
    return FromCaller(path).toUtf8().toStdString();
}

// A URL as libcurl takes it: UTF-8, with blanks and bytes outside ASCII percent-encoded.
std::string NormaliseUrl(const char* url)
{
    const QByteArray utf8 = FromCaller(url).trimmed().toUtf8();
    std::string result;
    // Runs after trimming. For example, "a b" becomes "a%20b", and "é" (UTF-8 C3 A9) becomes
    // "%C3%A9". A literal '%' (0x25) passes unchanged, so escapes already in the URL survive;
    // escaped holds "%XX" and its terminator.
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            result += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            result += escaped;
        }
    }
    return result;
}

// creator: whom BASS_StreamAbortCreate names to abort this creation (null: nobody can).
template <typename Opener>
AudioStream CreateStream(const std::string& name, uint32_t flags, const void* creator, Opener&& open)
{
    CAudioEngine& engine = CAudioEngine::Instance();
    if (!engine.IsInitialised())
        return Fail(AUDIO_ERROR_NOT_INIT, 0u);
    const uint32_t handle = engine.NewHandle();
    auto channel = std::make_shared<CChannel>(
        handle, flags, engine.Config(), engine.OutputRate(), engine.OutputLatencyFrames(), name);
    // Registered before opening so that an AbortCreations for creator can reach the channel while
    // open runs.
    const int added = engine.AddChannel(channel, creator);
    if (added != AUDIO_OK)
        return Fail(added, 0u);
    const int result = open(*channel);
    // Called whatever open returned, so from here on the creation can no longer be aborted.
    engine.CreationEnded(handle);
    // A channel freed while it was opening counts as failed; if open itself reported success, the
    // failure is reported as AUDIO_ERROR_NOT_INIT.
    if (result != AUDIO_OK || channel->IsFreed()) {
        channel->Free();
        engine.RemoveChannel(handle);
        return Fail(result != AUDIO_OK ? result : AUDIO_ERROR_NOT_INIT, 0u);
    }
    Succeed();
    return handle;
}

AudioStream CreateUrlStream(
    const std::string& url, uint32_t flags, AudioDownloadProc proc, void* user, const void* creator)
{
    return CreateStream(url, flags, creator, [&](CChannel& channel) { return channel.OpenUrl(proc, user); });
}

// The local playlists that led to a path, innermost first.
struct PlaylistChain {
    // Each node lives on the stack of an enclosing CreateFileStream call and is valid only during
    // the nested call it is passed to.
    const std::string& path;
    const PlaylistChain* outer;
};

// tried: every path and address opened so far; one named again is not opened again. A list on lists,
// or one too deep, refuses the whole creation (AUDIO_ERROR_PLAYLIST).
AudioStream CreateFileStream(const std::string& path, uint32_t flags, const void* creator, int depth,
    std::set<std::string>& tried, const PlaylistChain* lists = nullptr)
{
    // Must come before the tried check: an enclosing list is already in tried, and without this a
    // loop back to it would be skipped silently instead of failing the whole creation.
    for (const PlaylistChain* list = lists; list; list = list->outer)
        if (list->path == path)
            return Fail(AUDIO_ERROR_PLAYLIST, 0u);
    // The top call has depth 0 and each nested local list adds one.
    if (depth > CNetSource::kMaxPlaylistDepth)
        return Fail(AUDIO_ERROR_PLAYLIST, 0u);
    // A path already tried yields 0 and leaves lastError as it was.
    if (!tried.insert(path).second)
        return 0u;
    // Below mode 2 the path is opened directly, without looking for a playlist.
    if (CAudioEngine::Instance().Config().playlistMode >= 2) {
        std::string head;
        // A file that cannot be opened leaves head empty, so Detect decides from the path alone.
        if (std::FILE* file = OpenRegularFileForReading(path.c_str())) {
            head.resize(kPlaylistFileLimit);
            // Shrinks head to the bytes actually read.
            head.resize(std::fread(head.data(), 1, head.size(), file));
            std::fclose(file);
        }
        const CPlaylistParser::Kind kind = CPlaylistParser::Detect("", path, head);
        if (kind != CPlaylistParser::Kind::None) {
            const std::vector<std::string> entries = CPlaylistParser::Parse(kind, head);
            // A list whose entries are all skipped, or which has none, fails with
            // AUDIO_ERROR_FILE_FORMAT.
            int error = AUDIO_ERROR_FILE_FORMAT;
            const PlaylistChain chain { path, lists };
            for (const std::string& entry : entries) {
                const std::string target = CPlaylistParser::Resolve(path, entry);
                // Entries containing "://" are treated as URLs and recorded in tried here; local
                // entries are checked by the nested call itself.
                const bool url = target.find("://") != std::string::npos;
                if (url && !tried.insert(target).second)
                    continue;
                // URL entries get no download callback or user pointer but keep creator, so an
                // abort for it still reaches them.
                const AudioStream stream = url ? CreateUrlStream(target, flags, nullptr, nullptr, creator)
                                               : CreateFileStream(target, flags, creator, depth + 1, tried, &chain);
                // The first entry that opens is returned and the rest are never tried.
                if (stream)
                    return stream;
                error = lastError;
                // A cycle or too deep a nesting below stops this list too, so AUDIO_ERROR_PLAYLIST
                // propagates to the top call.
                if (error == AUDIO_ERROR_PLAYLIST)
                    break;
            }
            return Fail(error, 0u);
        }
    }
    // Not a playlist, or playlist detection is off: the path is opened as a stream.
    return CreateStream(path, flags, creator, [&](CChannel& channel) { return channel.OpenFile(path); });
}

} // namespace

void AudioPrepareLibraries()
{
    // Asks for the decoders as well, so FFmpeg is opened with the sound server and network
    // libraries.
    CAudioEngine::PrepareLibraries(true);
}

// Only the device and frequency are used; the other arguments are ignored.
bool BASS_Init(int device, uint32_t freq, uint32_t, void*, const void*)
{
    const int result = CAudioEngine::Instance().Init(device, freq);
    return result == AUDIO_OK ? Succeed() : Fail(result, false);
}

bool BASS_Free()
{
    const int result = CAudioEngine::Instance().Free();
    return result == AUDIO_OK ? Succeed() : Fail(result, false);
}

uint32_t BASS_GetVersion()
{
    return AUDIO_LIBRARY_VERSION;
}

bool BASS_GetDeviceInfo(uint32_t device, AudioDeviceInfo* info)
{
    if (!info)
        return Fail(AUDIO_ERROR_PARAMETER, false);
    int error = AUDIO_OK;
    return CAudioEngine::Instance().DeviceInfo(device, *info, error) ? Succeed() : Fail(error, false);
}

bool BASS_SetConfig(uint32_t option, uint32_t value)
{
    const int result = CAudioEngine::Instance().SetConfig(option, value);
    return result == AUDIO_OK ? Succeed() : Fail(result, false);
}

bool BASS_SetConfigPtr(uint32_t option, const void* value)
{
    const int result = CAudioEngine::Instance().SetConfigPtr(option, value);
    return result == AUDIO_OK ? Succeed() : Fail(result, false);
}

AudioPlugin BASS_PluginLoad(const char* file, uint32_t)
{
    int error = AUDIO_OK;
    const AudioPlugin plugin = CAudioEngine::Instance().LoadPlugin(file, error);
    if (!plugin)
        return Fail(error, 0u);
    Succeed();
    return plugin;
}

int BASS_ErrorGetCode()
{
    return lastError;
}

AudioStream BASS_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags, AudioDownloadProc proc, void* user)
{
    // Only a download from the start is supported. user doubles as the creator, so
    // BASS_StreamAbortCreate(user, true) aborts this creation.
    if (!url || offset != 0)
        return Fail(AUDIO_ERROR_PARAMETER, 0u);
    return CreateUrlStream(NormaliseUrl(url), flags, proc, user, user);
}

AudioStream BASS_StreamCreateFile(
    bool inMemory, const void* file, uint64_t offset, uint64_t length, uint32_t flags, const void* creator)
{
    // Only a named file read from its start is accepted: memory streams, offsets and lengths are
    // refused.
    if (inMemory || !file || offset != 0 || length != 0)
        return Fail(AUDIO_ERROR_PARAMETER, 0u);
    // A fresh set per call, so separate creations never skip each other's paths.
    std::set<std::string> tried;
    return CreateFileStream(LocalPath(static_cast<const char*>(file)), flags, creator, 0, tried);
}

bool BASS_StreamAbortCreate(const void* user, bool abort)
{
    // Null is refused because a null creator means that no one can abort.
    if (!user)
        return Fail(AUDIO_ERROR_PARAMETER, false);
    CAudioEngine::Instance().AbortCreations(user, abort);
    return Succeed();
}

uint64_t BASS_StreamGetFilePosition(AudioStream handle, uint32_t mode)
{
    const auto channel = FindChannel(handle);
    // uint64_t(-1) signals failure, with lastError saying why.
    if (!channel)
        return uint64_t(-1);
    int error = AUDIO_OK;
    const uint64_t position = channel->FilePosition(mode, error);
    if (error != AUDIO_OK)
        return Fail(error, uint64_t(-1));
    Succeed();
    return position;
}

bool BASS_ChannelGetInfo(uint32_t handle, AudioChannelInfo* info)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return false;
    if (!info)
        return Fail(AUDIO_ERROR_PARAMETER, false);
    channel->GetInfo(*info);
    return Succeed();
}

const char* BASS_ChannelGetTags(uint32_t handle, uint32_t tags)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return nullptr;
    const char* text = channel->Tags(tags);
    if (!text)
        return Fail(AUDIO_ERROR_NOT_AVAILABLE, static_cast<const char*>(nullptr));
    Succeed();
    return text;
}

bool BASS_ChannelPlay(uint32_t handle, bool)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return false;
    int error = AUDIO_OK;
    return channel->Play(error) ? Succeed() : Fail(error, false);
}

bool BASS_ChannelStop(uint32_t handle)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return false;
    channel->Stop();
    return Succeed();
}

uint32_t BASS_ChannelIsActive(uint32_t handle)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return AUDIO_ACTIVE_STOPPED;
    Succeed();
    return channel->State();
}

bool BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return false;
    // value == value is false only for NaN, so NaN volumes are refused.
    if (attrib != AUDIO_ATTRIB_VOLUME || !(value == value))
        return Fail(AUDIO_ERROR_PARAMETER, false);
    channel->SetVolume(value);
    return Succeed();
}

bool BASS_ChannelSlideAttribute(uint32_t handle, uint32_t attrib, float value, uint32_t time)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return false;
    if (attrib != AUDIO_ATTRIB_VOLUME || !(value == value))
        return Fail(AUDIO_ERROR_PARAMETER, false);
    channel->SlideVolume(value, time);
    return Succeed();
}

AudioSync BASS_ChannelSetSync(uint32_t handle, uint32_t type, uint64_t, AudioSyncProc proc, void* user)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return 0;
    // The mixtime flag is ignored for the check, but the full type, flag included, is passed to
    // SetSync.
    const uint32_t base = type & ~AUDIO_SYNC_MIXTIME;
    const bool known = base == AUDIO_SYNC_END || base == AUDIO_SYNC_META || base == AUDIO_SYNC_STALL
        || base == AUDIO_SYNC_OGG_CHANGE || base == AUDIO_SYNC_WMA_CHANGE || base == AUDIO_SYNC_WMA_META;
    if (!proc || !known)
        return Fail(AUDIO_ERROR_PARAMETER, 0u);
    // Set before SetSync, whose result is returned as it stands.
    Succeed();
    return channel->SetSync(CAudioEngine::Instance().NewHandle(), type, proc, user);
}

bool BASS_ChannelRemoveSync(uint32_t handle, AudioSync sync)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return false;
    return channel->RemoveSync(sync) ? Succeed() : Fail(AUDIO_ERROR_HANDLE, false);
}

AudioDsp BASS_ChannelSetDSP(uint32_t handle, AudioDspProc proc, void* user, int priority)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return 0;
    if (!proc)
        return Fail(AUDIO_ERROR_PARAMETER, 0u);
    // The DSP's handle comes from the same NewHandle as streams, syncs and effects.
    const AudioDsp dsp = CAudioEngine::Instance().NewHandle();
    channel->SetDsp(dsp, proc, user, priority);
    Succeed();
    return dsp;
}

bool BASS_ChannelRemoveDSP(uint32_t handle, AudioDsp dsp)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return false;
    return channel->RemoveDsp(dsp) ? Succeed() : Fail(AUDIO_ERROR_HANDLE, false);
}

uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return uint32_t(-1);
    // Only the 2048-sample FFT is served: 1024 floats, so 4096 bytes are reported on success.
    if (!buffer || length != AUDIO_DATA_FFT2048)
        return Fail(AUDIO_ERROR_PARAMETER, uint32_t(-1));
    if (!channel->GetFft(static_cast<float*>(buffer)))
        return Fail(AUDIO_ERROR_NOT_AVAILABLE, uint32_t(-1));
    Succeed();
    return 1024 * sizeof(float);
}

bool BASS_ChannelLock(uint32_t handle, bool lock)
{
    // An unlock uses only this thread's table, not the engine, so it still works after the channel
    // was freed and removed.
    auto held = heldLocks.find(handle);
    if (!lock) {
        if (held == heldLocks.end())
            return Fail(AUDIO_ERROR_HANDLE, false);
        held->second.first->Unlock();
        if (--held->second.second == 0)
            heldLocks.erase(held);
        return Succeed();
    }
    // A channel this thread already holds is reused from the table, so relocking does not depend
    // on the engine still listing it.
    std::shared_ptr<CChannel> channel = held != heldLocks.end() ? held->second.first : FindChannel(handle);
    if (!channel)
        return false;
    // Lock fails once the channel has been freed; the table is then left untouched.
    if (!channel->Lock())
        return Fail(AUDIO_ERROR_HANDLE, false); // freed meanwhile
    auto& entry = heldLocks[handle];
    entry.first = std::move(channel);
    // Each successful lock adds one; the entry is erased when matching unlocks bring the count to
    // zero.
    ++entry.second;
    return Succeed();
}

uint32_t BASS_FX_GetVersion()
{
    return AUDIO_LIBRARY_VERSION;
}

AudioFx BASS_ChannelSetFX(uint32_t handle, uint32_t type, int priority)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return 0;
    if (type != AUDIO_FX_PEAK_EQ)
        return Fail(AUDIO_ERROR_PARAMETER, 0u);
    const AudioFx effect = CAudioEngine::Instance().NewHandle();
    // Mapped in the engine before being attached, so BASS_FXSetParameters can find the channel
    // from the effect's handle.
    CAudioEngine::Instance().AddEffect(effect, handle);
    channel->SetEffect(effect, priority);
    Succeed();
    return effect;
}

bool BASS_ChannelRemoveFX(uint32_t handle, AudioFx fx)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return false;
    // Effects are removed through the DSP removal path; the engine's effect-to-channel entry is
    // dropped only when that succeeds.
    if (!channel->RemoveDsp(fx))
        return Fail(AUDIO_ERROR_HANDLE, false);
    CAudioEngine::Instance().RemoveEffect(fx);
    return Succeed();
}

bool BASS_FXSetParameters(AudioFx fx, const void* params)
{
    // Uses the engine directly rather than the local FindChannel, so the handle error is set
    // explicitly below.
    const auto channel = CAudioEngine::Instance().FindChannel(CAudioEngine::Instance().EffectChannel(fx));
    if (!channel)
        return Fail(AUDIO_ERROR_HANDLE, false);
    if (!params)
        return Fail(AUDIO_ERROR_PARAMETER, false);
    // params is read as AudioPeakEqParams, the only effect type that BASS_ChannelSetFX accepts.
    return channel->SetEffectParameters(fx, *static_cast<const AudioPeakEqParams*>(params))
        ? Succeed()
        : Fail(AUDIO_ERROR_PARAMETER, false);
}

CWmaMediaObject* BASS_WMA_GetWMObject(uint32_t handle)
{
    const auto channel = FindChannel(handle);
    if (!channel)
        return nullptr;
    // Null when the channel has no WMA object to expose, reported as AUDIO_ERROR_NOT_AVAILABLE.
    CWmaMediaObject* object = channel->WmaObject();
    if (!object)
        return Fail(AUDIO_ERROR_NOT_AVAILABLE, static_cast<CWmaMediaObject*>(nullptr));
    Succeed();
    return object;
}
