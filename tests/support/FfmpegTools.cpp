/*
 * Wraps the ffmpeg and ffprobe command-line tools for tests. Run starts one tool, waits for it and
 * returns its standard output, or its standard error as the failure text. GenerateSinePcm renders
 * a tone as raw 16-bit little-endian PCM. ProbeAudio reads stream facts with ffprobe, then decodes
 * the whole file to count samples. FrameOffsets lists where each packet of the first audio stream
 * starts in the file.
 */
#include "tests/support/FfmpegTools.h"

#include <QProcess>
#include <QStringList>

namespace testing_support
{

namespace
{

bool Run(const QString& program, const QStringList& arguments, QByteArray& output, QString& error)
{
    QProcess process;
    process.start(program, arguments);
    // Allows 10 s to start and 120 s to finish; on the finish timeout the tool is killed and
    // reaped before the failure is reported.
    if (!process.waitForStarted(10000)) {
        error = program + QStringLiteral(" did not start");
        return false;
    }
    // Closing stdin means a tool that reads it sees end of input instead of waiting for it.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        error = program + QStringLiteral(" did not finish");
        return false;
    }
    // Stdout is stored even when the exit check below fails; error then holds stderr.
    output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

QByteArray GenerateSinePcm(double seconds, int sampleRate, int channels, int frequency)
{
    // Interleaved 2-byte samples: 1 s at 44100 Hz in 2 channels gives 44100*2*2 = 176400 bytes.
    // The result stays empty when ffmpeg does not start or finish.
    const QString source
        = QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3").arg(frequency).arg(sampleRate).arg(seconds);
    QByteArray pcm;
    QString error;
    Run(QStringLiteral("ffmpeg"),
        { "-v", "error", "-f", "lavfi", "-i", source, "-ac", QString::number(channels), "-f", "s16le", "-" }, pcm,
        error);
    return pcm;
}

ProbedAudio ProbeAudio(const QString& path)
{
    ProbedAudio probed;
    QByteArray text;
    if (!Run(QStringLiteral("ffprobe"),
            { "-v", "error", "-select_streams", "a:0", "-show_entries",
                "stream=codec_name,sample_rate,channels,bit_rate:format=format_name,duration", "-of",
                "default=noprint_wrappers=1", path },
            text, probed.error))
        return probed;
    // Lines read like codec_name=mp3. Lines without '=' are skipped, and a value that does not
    // parse as a number leaves 0.
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QString value = QString::fromUtf8(line.mid(equals + 1).trimmed());
        if (key == "codec_name")
            probed.codecName = value;
        else if (key == "format_name")
            probed.formatName = value;
        else if (key == "sample_rate")
            probed.sampleRate = value.toInt();
        else if (key == "channels")
            probed.channels = value.toInt();
        else if (key == "bit_rate")
            probed.bitRate = value.toLongLong();
        else if (key == "duration")
            probed.duration = value.toDouble();
    }

    QByteArray pcm;
    if (!Run(QStringLiteral("ffmpeg"), { "-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-" }, pcm,
            probed.error))
        return probed;
    // Counts sample frames per channel: 352800 bytes of stereo give 352800/(2*2) = 88200. ok is
    // set only after both tools succeed.
    if (probed.channels > 0)
        probed.decodedSamples = pcm.size() / (2 * probed.channels);
    probed.ok = true;
    return probed;
}

std::vector<qint64> FrameOffsets(const QString& path)
{
    QByteArray text;
    QString error;
    std::vector<qint64> offsets;
    if (!Run(QStringLiteral("ffprobe"),
            { "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path },
            text, error))
        return offsets;
    qint64 end = 0;
    for (const QByteArray& line : text.split('\n')) {
        // fields[0] is taken as the packet size and fields[1] as its byte position.
        const QList<QByteArray> fields = line.trimmed().split(','); // size, position
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        offsets.push_back(fields[1].toLongLong());
        end = offsets.back() + fields[0].toLongLong();
    }
    // The list ends with the byte just past the last packet. Packets of 417 bytes at 0 and 418
    // bytes at 417 give 0, 417, 835. The list is empty when ffprobe fails or lists no packets.
    if (!offsets.empty())
        offsets.push_back(end);
    return offsets;
}

} // namespace testing_support
