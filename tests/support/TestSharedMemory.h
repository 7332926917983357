#pragma once

#include "core/InstanceLock.h"

#include <QString>

#include <atomic>
#include <sys/mman.h>
#include <unistd.h>

namespace testing_support
{

// A shared block of the test's own for the instance lock: a name unique to this process and object, set
// as the name the process uses while the object lives. When it goes, the block is unlinked, whoever made
// it (the test, or a program or helper it started under that name), and the default name comes back.
class TestSharedMemory
{
public:
    explicit TestSharedMemory(const QString& purpose)
        : m_name(QStringLiteral("/kavrilune-%1-%2-%3").arg(purpose).arg(getpid()).arg(++counter))
    {
        CInstanceLock::SetSharedMemoryNameOverride(m_name);
    }
    ~TestSharedMemory()
    {
        shm_unlink(m_name.toUtf8().constData());
        CInstanceLock::SetSharedMemoryNameOverride(QString());
    }
    TestSharedMemory(const TestSharedMemory&) = delete;
    TestSharedMemory& operator=(const TestSharedMemory&) = delete;

    const QString& Name() const { return m_name; }

private:
    static inline std::atomic<int> counter { 0 };
    QString m_name;
};

} // namespace testing_support
