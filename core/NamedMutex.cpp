/*
 * Implements CNamedMutex with flock on one file per name. The path is fixed at construction from
 * the folder in effect at that time. The file is opened on the first TryLock and stays open across
 * Unlock. Only the destructor closes it, after releasing any lock still held.
 */
#include "core/NamedMutex.h"
#include "core/RuntimeFolder.h"

#include <QFile>
#include <QMutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QMutex folderMutex;
QString folderOverride; // guarded by folderMutex

} // namespace

CNamedMutex::CNamedMutex(const QString& name)
    : m_path(LockFilePath(name))
{
}

CNamedMutex::~CNamedMutex()
{
    Unlock();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CNamedMutex::TryLock()
{
    // If this object already holds the lock, it returns true without calling flock again.
    if (m_locked)
        return true;
    if (m_fd < 0) {
        if (m_path.isEmpty())
            return false;
        m_fd = OpenLockFile(m_path);
        if (m_fd < 0)
            return false;
    }
    // LOCK_NB makes the call fail at once, instead of waiting, while another holder has the lock.
    m_locked = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    return m_locked;
}

void CNamedMutex::Unlock()
{
    if (m_locked && m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
    m_locked = false;
}

QString CNamedMutex::LockFolder(QString* problem)
{
    QString folder;
    {
        QMutexLocker lock(&folderMutex);
        folder = folderOverride;
    }
    return UserRuntimeFolderOr(folder, problem);
}

QString CNamedMutex::LockFilePath(const QString& name)
{
    const QString folder = LockFolder();
    // The name "player" gives "<folder>/player.lock".
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name + QStringLiteral(".lock");
}

void CNamedMutex::SetFolderOverride(const QString& folder)
{
    QMutexLocker lock(&folderMutex);
    folderOverride = folder;
}

int CNamedMutex::OpenLockFile(const QString& path)
{
    // O_NOFOLLOW makes open fail on a symbolic link, and O_NONBLOCK keeps open from waiting on a
    // FIFO, which the fstat check then rejects.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}
