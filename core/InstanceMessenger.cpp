/*
 * Lets running instances exchange registered window messages over local sockets, one per process,
 * each named by its process id. Listen opens a user-only QLocalServer at that path, and
 * OnNewConnection refuses peers of another user and arms an idle time-out. OnReadyRead waits for a
 * whole request (mark, name, two parameters) inside a QDataStream transaction, delivers an
 * accepted name to the receiver through SendWindowMessage, then writes the 64-bit result and
 * disconnects. SendInstanceMessage does the client side synchronously under one deadline, and
 * BroadcastInstanceMessage walks OtherInstances, which also deletes sockets whose processes are
 * gone. The folder override is shared across threads behind folderMutex.
 */
#include "core/InstanceMessenger.h"
#include "core/RuntimeFolder.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QTimer>

#include <cerrno>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

QMutex folderMutex;
QString folderOverride; // guarded by folderMutex

// The first field of every request; OnReadyRead aborts a connection whose first field has any
// other value.
constexpr quint32 kRequestMark = 0x4B564D31; // "KVM1"
// The abort timer belongs to the socket, so it dies with it; a request answered earlier
// disconnects the socket, and deleteLater then cancels the timer.
constexpr int kIdleConnectionMs = 10000;

// For process 4242 this gives "<folder>/4242"; it is empty when SocketFolder finds no usable
// folder, and Listen and SendInstanceMessage then give up.
QString SocketPath(qint64 processId)
{
    const QString folder = CInstanceMessenger::SocketFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + QString::number(processId);
}

// SO_PEERCRED reports the credentials of the connected peer; if the call fails, the peer counts as
// another user and is refused.
bool PeerIsThisUser(QLocalSocket* socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
        && credentials.uid == geteuid();
}

// Only the messages meant to come from another process are taken; the window's other messages are
// its own business (some carry pointers into its memory).
bool IsAcceptedMessageName(const QByteArray& name)
{
    return name == CInstanceMessenger::kCommandLineMessage || name == CInstanceMessenger::kTerminateMessage;
}

// Signal 0 delivers nothing and only checks the id: success, or EPERM (the process exists but is
// not ours), means it is alive.
bool ProcessExists(qint64 processId)
{
    return kill(pid_t(processId), 0) == 0 || errno == EPERM;
}

} // namespace

CInstanceMessenger::CInstanceMessenger(QObject* receiver, QObject* parent)
    : QObject(parent)
    , m_receiver(receiver)
{
}

CInstanceMessenger::~CInstanceMessenger()
{
    Close();
}

bool CInstanceMessenger::Listen()
{
    // Closing first lets a second Listen replace the running server instead of leaving it open.
    Close();
    const QString path = SocketPath(QCoreApplication::applicationPid());
    if (path.isEmpty())
        return false;
    QLocalServer::removeServer(path); // left by an ended process that had our id
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceMessenger::OnNewConnection);
    // On failure the server is deleted, so IsListening stays false and a later Listen starts from
    // scratch.
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

void CInstanceMessenger::Close()
{
    if (m_server) {
        m_server->close(); // removes the socket file
        delete m_server;
        m_server = nullptr;
    }
}

bool CInstanceMessenger::IsListening() const
{
    return m_server && m_server->isListening();
}

void CInstanceMessenger::OnNewConnection()
{
    // Several connections can queue before this slot runs, so all of them are taken in one call.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!PeerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // readyRead may fire several times before a whole request has arrived; each call retries
        // the transaction.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that connects and never finishes its request is dropped.
        QTimer::singleShot(kIdleConnectionMs, socket, [socket] { socket->abort(); });
    }
}

void CInstanceMessenger::OnReadyRead(QLocalSocket* socket)
{
    QDataStream in(socket);
    // If the data is incomplete the transaction rolls back, so the bytes stay buffered for the
    // next readyRead.
    in.startTransaction();
    quint32 mark = 0;
    QByteArray name;
    quint64 wParam = 0;
    qint64 lParam = 0;
    in >> mark >> name >> wParam >> lParam;
    if (!in.commitTransaction()) {
        // Corrupt data, or more than 4096 bytes that still do not make a whole request, ends the
        // connection; this bounds what a peer can make the process hold.
        if (in.status() == QDataStream::ReadCorruptData || socket->bytesAvailable() > 4096)
            socket->abort();
        return; // wait for the rest of the request
    }
    // One request per connection: bytes arriving after it are never read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    if (mark != kRequestMark || !IsAcceptedMessageName(name)) {
        socket->abort();
        return;
    }
    const int message = RegisterWindowMessage(name.constData());
    const QPointer<QLocalSocket> guard(socket); // the receiver may run a nested event loop
    const LRESULT result = SendWindowMessage(m_receiver, message, WPARAM(wParam), LPARAM(lParam));
    if (!guard || socket->state() != QLocalSocket::ConnectedState)
        return; // the sender gave up meanwhile
    QDataStream out(socket);
    out << qint64(result);
    socket->disconnectFromServer(); // sends the answer first
}

std::optional<LRESULT> CInstanceMessenger::SendInstanceMessage(
    qint64 processId, const char* messageName, WPARAM wParam, LPARAM lParam, int timeoutMs)
{
    const QString path = SocketPath(processId);
    if (path.isEmpty() || processId <= 0)
        return std::nullopt;
    // One deadline covers connecting, writing and reading, so the whole call waits at most
    // timeoutMs; a negative value counts as 0.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return std::nullopt;

    QByteArray request;
    {
        QDataStream out(&request, QIODevice::WriteOnly);
        out << kRequestMark << QByteArray(messageName) << quint64(wParam) << qint64(lParam);
    }
    socket.write(request);
    // waitForBytesWritten can return after a partial write, so it is repeated until the buffer is
    // empty.
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return std::nullopt;
    // All eight bytes of the answer must be buffered; a peer that drops the connection unanswered,
    // as it does for a refused name, makes the wait fail.
    while (socket.bytesAvailable() < qint64(sizeof(qint64)))
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    QDataStream in(&socket);
    qint64 result = 0;
    in >> result;
    return LRESULT(result);
}

int CInstanceMessenger::BroadcastInstanceMessage(const char* messageName, WPARAM wParam, LPARAM lParam, int timeoutMs)
{
    int answered = 0;
    // Instances are asked one after another, so the worst case is timeoutMs times the number of
    // instances.
    for (const qint64 processId : OtherInstances())
        if (SendInstanceMessage(processId, messageName, wParam, lParam, timeoutMs))
            ++answered;
    return answered;
}

QList<qint64> CInstanceMessenger::OtherInstances()
{
    QList<qint64> instances;
    const QString folder = SocketFolder();
    if (folder.isEmpty())
        return instances;
    const qint64 self = QCoreApplication::applicationPid();
    // QDir::System is needed because socket files are not regular files.
    const QStringList names = QDir(folder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool isNumber = false;
        const qint64 processId = name.toLongLong(&isNumber);
        if (!isNumber || processId <= 0 || processId == self)
            continue;
        if (!ProcessExists(processId)) {
            // The socket of an ended process is deleted so that later scans skip it.
            QFile::remove(folder + u'/' + name);
            continue;
        }
        instances.append(processId);
    }
    return instances;
}

QString CInstanceMessenger::SocketFolder(QString* problem)
{
    QString folder;
    {
        QMutexLocker lock(&folderMutex);
        folder = folderOverride;
    }
    // The override is copied under the lock and resolved after it is released, so the mutex is not
    // held while the folder is resolved.
    return UserRuntimeFolderOr(folder, problem);
}

void CInstanceMessenger::SetFolderOverride(const QString& folder)
{
    QMutexLocker lock(&folderMutex);
    folderOverride = folder;
}
