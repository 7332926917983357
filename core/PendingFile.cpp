#include "core/PendingFile.h"

#include "core/ErrorLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Files whose last save failed, so that a file that cannot be saved is logged once, not at every try.
std::mutex failingMutex;
QSet<QString> failingFiles; // guarded by failingMutex

// A file kept elsewhere through a link stays there and stays linked.
QString FollowLinks(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// A place this process may not write (a read-only file or mount, a missing folder) is the caller's to
// judge: a store of settings that cannot be kept there drops its changes quietly.
bool IsPlaceNotWritable(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOENT || error == ENOTDIR;
}

void NoteSaveResult(const QString& path, bool saved, int error)
{
    if (!saved && IsPlaceNotWritable(error))
        return;
    {
        std::lock_guard lock(failingMutex);
        if (saved) {
            failingFiles.remove(path);
            return;
        }
        if (failingFiles.contains(path))
            return;
        failingFiles.insert(path);
    }
    WriteErrorLog("PendingFile", 0,
        QStringLiteral("Cannot save %1: %2. The file stays as it was.").arg(path, qt_error_string(error)));
}

} // namespace

CPendingFile::~CPendingFile()
{
    Discard();
}

bool CPendingFile::Create(const QString& folder)
{
    Discard();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString path = folder
            + QStringLiteral(".kavrilune-%1.part")
                  .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_path = path;
            m_fd = fd;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

QString CPendingFile::FileName() const
{
    return m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool CPendingFile::Write(const char* data, qint64 size)
{
    if (m_fd < 0)
        return false;
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool CPendingFile::CommitAs(const QString& destination, bool sync)
{
    if (m_path.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(m_path);
    int fd = m_fd;
    m_fd = -1;
    if (fd < 0) // written by someone else under its name
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = !sync || ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced || std::rename(path.constData(), QFile::encodeName(destination).constData()) != 0)
        return false;
    m_path.clear();
    return true;
}

void CPendingFile::Close()
{
    CloseDescriptor();
}

void CPendingFile::Discard()
{
    CloseDescriptor();
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
}

void CPendingFile::CloseDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ReplaceFileContents(const QString& path, const QByteArray& bytes)
{
    const QString target = FollowLinks(path);
    const QByteArray encodedTarget = QFile::encodeName(target);
    struct stat old = {};
    const bool existed = ::stat(encodedTarget.constData(), &old) == 0;
    CPendingFile file;
    // A file its user made read-only stays as it is: a rename over it would not ask.
    const bool saved = (!existed || ::faccessat(AT_FDCWD, encodedTarget.constData(), W_OK, AT_EACCESS) == 0)
        && file.Create(target.left(target.lastIndexOf(QLatin1Char('/')) + 1))
        && file.Write(bytes.constData(), bytes.size())
        && (!existed || ::chmod(QFile::encodeName(file.Path()).constData(), old.st_mode & 07777) == 0)
        && file.CommitAs(target);
    const int error = errno;
    file.Discard();
    NoteSaveResult(target, saved, error);
    errno = error;
    return saved;
}
