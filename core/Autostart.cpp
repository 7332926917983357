/*
 * Writes and removes the desktop entries that start the running program at login, for one user or
 * for all. SetAutostart builds the Exec line from the executable path that /proc/self/exe links
 * to, quotes it with QuoteExecArgument, then escapes it as a desktop-entry value. RemoveAutostart
 * deletes the same file. Both take the folder from the XDG variables and refuse names that are
 * empty or hold a slash.
 */
#include "core/Autostart.h"

#include "core/ErrorLog.h"
#include "core/PendingFile.h"

#include <QDir>
#include <QFile>

namespace
{

QString ProgramPath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

} // namespace

QString QuoteExecArgument(const QString& argument)
{
    // An empty argument, or one holding any of these characters, is wrapped in double quotes, so
    // /opt/My App/run becomes "/opt/My App/run" while /usr/bin/run stays bare.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

namespace
{

// A string value of a desktop entry: backslashes and line ends are escaped, and in a command the percent
// sign that would start a field code.
QString EscapeEntryValue(const QString& value, bool command)
{
    QString escaped;
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u'%' && command)
            escaped += QStringLiteral("%%");
        else
            escaped += c;
    }
    return escaped;
}

QString AutostartFolder(bool allUsers)
{
    if (allUsers) {
        const QString dirs = QFile::decodeName(qgetenv("XDG_CONFIG_DIRS"));
        // Only the first folder of the colon-separated list counts; an unset variable, or one
        // starting with a colon, falls back to /etc/xdg.
        const QString first = dirs.section(u':', 0, 0);
        return (first.isEmpty() ? QStringLiteral("/etc/xdg") : first) + QStringLiteral("/autostart");
    }
    return UserBaseFolder("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/autostart");
}

} // namespace

QString BuildRunCommand(const QString& arguments)
{
    // The arguments follow one space as they stand; only the program path is quoted here.
    return QuoteExecArgument(ProgramPath()) + u' ' + arguments;
}

QString AutostartEntryPath(const QString& valueName, bool allUsers)
{
    return AutostartFolder(allUsers) + u'/' + valueName + QStringLiteral(".desktop");
}

bool SetAutostart(const QString& valueName, const QString& arguments, bool allUsers)
{
    // A slash would put the entry in another folder, and an empty name would give a file named
    // only .desktop.
    if (valueName.isEmpty() || valueName.contains(u'/'))
        return false;
    if (!QDir().mkpath(AutostartFolder(allUsers)))
        return false;
    const QString entry
        = QStringLiteral("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=%1\n"
                         "Exec=%2\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n")
              .arg(EscapeEntryValue(valueName, false), EscapeEntryValue(BuildRunCommand(arguments), true));
    return ReplaceFileContents(AutostartEntryPath(valueName, allUsers), entry.toUtf8());
}

bool RemoveAutostart(const QString& valueName, bool allUsers)
{
    if (valueName.isEmpty() || valueName.contains(u'/'))
        return false;
    // QFile::remove also returns false when no such entry exists.
    return QFile::remove(AutostartEntryPath(valueName, allUsers));
}
