/*
 * Reads the KAVRILUNE_ variables once and passes each usable value to the part of the program it
 * overrides; an empty text, a fade that is not a whole number or is negative, or a clock scale
 * that is not above zero leaves that part as it was. The clock scale and its starting point are
 * kept here, and ProgramClockNow stretches real time from the moment they were applied.
 */
#include "ui/app/ProgramEnvironment.h"

#include "core/InstanceLock.h"
#include "core/InstanceMessenger.h"
#include "core/NamedMutex.h"
#include "core/RuntimeFolder.h"
#include "core/ServerHosts.h"
#include "ui/skin/WindowFader.h"

#include <QFile>
#include <QtGlobal>

#include <atomic>
#include <ctime>

namespace
{

// At 1.0 ProgramClockNow returns std::time unchanged and never reads the origin.
std::atomic<double> clockScale { 1.0 };
std::atomic<int64_t> clockOrigin { 0 };

QString Variable(const char* name)
{
    return QFile::decodeName(qgetenv(name));
}

} // namespace

void ApplyProgramEnvironment()
{
    if (const QString name = Variable("KAVRILUNE_SHARED_MEMORY"); !name.isEmpty())
        CInstanceLock::SetSharedMemoryNameOverride(name);
    if (const QString folder = Variable("KAVRILUNE_LOCK_FOLDER"); !folder.isEmpty())
        CNamedMutex::SetFolderOverride(folder);
    if (const QString folder = Variable("KAVRILUNE_SOCKET_FOLDER"); !folder.isEmpty())
        CInstanceMessenger::SetFolderOverride(folder);
    if (const QString root = Variable("KAVRILUNE_RUNTIME_ROOT"); !root.isEmpty())
        SetRuntimeRootOverride(root);
    bool ok = false;
    // 0 is accepted and means no fade; text that is not a whole number fails the conversion and
    // changes nothing.
    if (const int fade = Variable("KAVRILUNE_FADE_MS").toInt(&ok); ok && fade >= 0)
        CWindowFader::SetDurationOverride(fade);
    if (const double scale = Variable("KAVRILUNE_CLOCK_SCALE").toDouble(&ok); ok && scale > 0) {
        // The origin is written before the scale, so a read that still sees the old scale of 1.0
        // returns real time.
        clockOrigin = int64_t(std::time(nullptr));
        clockScale = scale;
    }
    if (const QString host = Variable("KAVRILUNE_WEB_HOST"); !host.isEmpty())
        SetWebHostOverride(host);
    if (const QString host = Variable("KAVRILUNE_COUNTER_HOST"); !host.isEmpty())
        SetCounterHostOverride(host);
    if (const QString host = Variable("KAVRILUNE_IMAGE_HOST"); !host.isEmpty())
        SetImageHostOverride(host);
}

int64_t ProgramClockNow()
{
    const int64_t now = int64_t(std::time(nullptr));
    const double scale = clockScale.load();
    if (scale == 1.0)
        return now;
    const int64_t origin = clockOrigin.load();
    // Example: origin 1000, now 1010, scale 60 gives 1000 + 600 = 1600; the product is truncated
    // toward zero.
    return origin + int64_t(double(now - origin) * scale);
}
