// The system libraries the engine plays and connects with, opened at run time rather than linked: each
// opens by the name it was built against and binds every function the engine calls, and FFmpeg opens
// only when asked for or for a stream.

#include "audio/library/AudioLibrary.h"
#include "audio/library/FfmpegApi.h"
#include "audio/library/PulseApi.h"
#include "audio/library/SdlApi.h"
#include "core/CurlApi.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

// Which of the libraries this process has opened, by their file names in its memory map.
bool Mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// FFmpeg's, which no fixture of the tests links (they link the sound server's and the network's).
const char* const kLibraries[] = { "libavcodec.so", "libavformat.so", "libswresample.so" };

} // namespace

TEST(RuntimeLibrariesTest, EachOpensWholeByTheNameItWasBuiltAgainst)
{
    EXPECT_NE(LoadFfmpeg(), nullptr);
    EXPECT_NE(LoadPulse(), nullptr);
    EXPECT_NE(LoadSdl(), nullptr);
    EXPECT_NE(LoadCurl(), nullptr);
    // Usable, not just bound.
    ASSERT_NE(LoadFfmpeg(), nullptr);
    EXPECT_NE(Ffmpeg().avcodec_find_decoder(AV_CODEC_ID_MP3), nullptr);
    ASSERT_NE(LoadCurl(), nullptr);
    CURL* easy = Curl().curl_easy_init();
    EXPECT_NE(easy, nullptr);
    Curl().curl_easy_cleanup(easy);
}

// FFmpeg takes the loader some 30 ms, during which no thread can start: the engine's initialisation
// leaves it to the first stream's decoding thread, and asking for it has it opened in the background.
TEST(RuntimeLibrariesDeathTest, TheDecodersOpenInTheBackgroundWhenAskedForNotWithTheEngine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, which has opened nothing yet
    EXPECT_EXIT(
        {
            auto mappedAny = [] {
                for (const char* library : kLibraries) {
                    if (Mapped(library))
                        return true;
                }
                return false;
            };
            if (mappedAny())
                std::_Exit(1);
            // The no-sound device, so that no output opens.
            BASS_Init(AUDIO_DEVICE_NO_SOUND, 44100, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (mappedAny())
                std::_Exit(2);
            AudioPrepareLibraries();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (const char* library : kLibraries) {
                while (!Mapped(library)) {
                    if (std::chrono::steady_clock::now() > deadline)
                        std::_Exit(3);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
