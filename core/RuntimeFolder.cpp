/*
 * Picks and prepares the per-user folder for instance locks and sockets. FolderProblem inspects a
 * path with lstat, so a link is reported instead of followed, and IsPrivateFolder and
 * MakePrivateFolder build on its verdict. UserRuntimeFolder prefers a folder inside the session's
 * runtime folder and falls back to one under /tmp, both below a root that tests may replace
 * through a mutex-guarded override.
 */
#include "core/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QMutex rootMutex;
// Empty by default, which leaves the absolute paths built from Root() unchanged.
QString rootOverride; // guarded by rootMutex

QString Root()
{
    QMutexLocker lock(&rootMutex);
    return rootOverride;
}

// Why the folder cannot be used; empty when it is private.
QString FolderProblem(const QString& path)
{
    struct stat info;
    // lstat rather than stat, so that a link to a private folder still fails with "it is a link".
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("it is a link");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user (user id %1)").arg(info.st_uid);
    // Any group or other permission bit fails the check; mode 040755 is shown as "(mode 0755)",
    // four octal digits, zero-filled.
    if (info.st_mode & 077)
        return QStringLiteral("others may enter it (mode %1)").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

} // namespace

bool IsPrivateFolder(const QString& path)
{
    return FolderProblem(path).isEmpty();
}

QString MakePrivateFolder(const QString& path, QString* problem)
{
    if (IsPrivateFolder(path))
        return path;
    QString reason;
    // EEXIST is tolerated so that an existing but unsuitable folder gets its precise reason from
    // FolderProblem; mkdir makes no parent folders.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        reason = QStringLiteral("it cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    else
        reason = FolderProblem(path);
    if (reason.isEmpty())
        return path;
    if (problem) {
        *problem = QStringLiteral("Kavrilune cannot keep its instance locks and sockets in \"%1\": %2.")
                       .arg(QDir::toNativeSeparators(path), reason);
    }
    return {};
}

RuntimeFolder UserRuntimeFolder()
{
    const QString root = Root();
    const uint uid = ::geteuid();
    // The session's runtime folder is made by the system and removed once the user's last session ends.
    const QString session = root + QStringLiteral("/run/user/%1").arg(uid);
    // For uid 1000 and an empty root, this gives /run/user/1000/kavrilune when /run/user/1000
    // passes the check, else /tmp/kavrilune-1000.
    const QString folder = IsPrivateFolder(session) ? session + QStringLiteral("/kavrilune")
                                                    : root + QStringLiteral("/tmp/kavrilune-%1").arg(uid);
    RuntimeFolder result;
    // result.problem is written only when the folder cannot be used.
    result.path = MakePrivateFolder(folder, &result.problem);
    return result;
}

QString UserRuntimeFolderOr(const QString& chosen, QString* problem)
{
    if (!chosen.isEmpty())
        return MakePrivateFolder(chosen, problem);
    const RuntimeFolder runtime = UserRuntimeFolder();
    if (problem)
        *problem = runtime.problem;
    return runtime.path;
}

void SetRuntimeRootOverride(const QString& root)
{
    QMutexLocker lock(&rootMutex);
    rootOverride = root;
}
