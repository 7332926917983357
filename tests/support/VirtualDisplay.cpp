/*
 * Runs a private Xvfb server for a test and builds the environment the program under test is
 * started with. The constructor starts the server, pumps events until the display number arrives
 * on standard output or the server exits, and sets the name only when that output is a number. The
 * destructor asks the server to end, while Kill ends it at once and removes the socket and lock
 * files it leaves. ProgramEnvironment starts from the system environment and overrides or removes
 * only the variables it names.
 */
#include "tests/support/VirtualDisplay.h"

#include "tests/support/MessageRecorder.h"

#include <QFile>

namespace testing_support
{

VirtualDisplay::VirtualDisplay(QSize screen)
{
    // The server picks a free display itself and writes its number to standard output.
    m_server.start("Xvfb",
        { "-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
            "-nolisten", "tcp", "-noreset" });
    QByteArray number;
    PumpUntil(
        [&] {
            number += m_server.readAllStandardOutput();
            // Stops at the first newline, which ends the number, or as soon as the server exits,
            // so a failed start does not wait the full 20 seconds.
            return number.contains('\n') || m_server.state() == QProcess::NotRunning;
        },
        20000);
    number = number.trimmed();
    bool isNumber = false;
    // When the output is not a number, such as empty output from a server that failed, m_name
    // stays empty, and an empty Name() means not started.
    number.toInt(&isNumber);
    if (isNumber)
        m_name = ":" + QString::fromLatin1(number);
}

VirtualDisplay::~VirtualDisplay()
{
    // SIGTERM lets the server remove its own socket and lock file, which Kill has to do by hand.
    m_server.terminate();
    m_server.waitForFinished(5000);
}

void VirtualDisplay::Kill()
{
    m_server.kill();
    m_server.waitForFinished(5000);
    // What the server would have removed had it ended by itself.
    const QString number = m_name.mid(1);
    QFile::remove("/tmp/.X11-unix/X" + number);
    QFile::remove("/tmp/.X" + number + "-lock");
}

QProcessEnvironment ProgramEnvironment(
    const QString& display, const QString& sharedMemory, const QString& locks, const QString& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("KAVRILUNE_SHARED_MEMORY", sharedMemory);
    environment.insert("KAVRILUNE_LOCK_FOLDER", locks);
    environment.insert("KAVRILUNE_SOCKET_FOLDER", locks);
    environment.insert("KAVRILUNE_FADE_MS", "0");
    environment.insert("KAVRILUNE_WEB_HOST", "http://127.0.0.1:9");
    environment.insert("KAVRILUNE_COUNTER_HOST", "http://127.0.0.1:9");
    environment.insert("KAVRILUNE_IMAGE_HOST", "http://127.0.0.1:9");
    environment.insert("XDG_DATA_HOME", home + "/data");
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    environment.insert("SDL_AUDIODRIVER", "dummy");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    return environment;
}

} // namespace testing_support
