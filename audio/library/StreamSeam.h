#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Where a live stream's new connection takes up from the last one. A server that keeps a burst sends
// a new listener what it has queued, which begins with what the last connection received already:
// the first bytes of the new connection are looked up among the last bytes received, and what the
// last connection gave is passed over, so that nothing is played or recorded twice. Without a match
// the new connection's bytes go on as they come, after a break. The bytes compared are the audio
// alone (metadata taken out), whose blocks fall elsewhere in every connection.
//
// Download thread only.
class CStreamSeam
{
public:
    // Takes the bytes that go on; breaks is true for the first bytes of a connection that does not
    // take up where the last one ended.
    using Sink = std::function<void(const uint8_t* data, size_t size, bool breaks)>;

    static constexpr size_t kHistoryBytes = 256 * 1024; // at least this much of the last bytes is kept
    static constexpr size_t kProbeBytes = 4096; // the start of a new connection that is looked up
    static constexpr size_t kMinProbeBytes = 1024; // less, from a connection that ended, is not

    explicit CStreamSeam(Sink sink);

    // A new connection of the stream begins.
    void Reconnect();
    // The stream's bytes, in order.
    void Take(const uint8_t* data, size_t size);
    // The connection has ended: what it gave and that is still held is settled.
    void ConnectionEnded();

private:
    enum class State { Passing, Probing, Following };

    void Pass(const uint8_t* data, size_t size, bool breaks);
    void Locate(size_t probeBytes);
    void Follow();
    void Break();

    Sink m_sink;
    State m_state = State::Passing;
    std::vector<uint8_t> m_history; // the last bytes passed on
    std::vector<uint8_t> m_held; // of the new connection, not passed on (yet)
    size_t m_from = 0; // Following: where in the history the new connection began
    size_t m_checked = 0; // Following: held bytes found equal to the history so far
};
