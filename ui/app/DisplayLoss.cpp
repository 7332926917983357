#include "ui/app/DisplayLoss.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{

// Set and cleared by the guard on the UI thread; the steps are read there only.
std::atomic<QtMessageHandler> previousHandler { nullptr };
std::function<void()> lastSteps;
std::atomic<bool> guarding { false };
// Set by the first display-lost message; the process ends after it.
std::atomic_flag ending = ATOMIC_FLAG_INIT;
// Whether the UI thread is running the last steps.
std::atomic<bool> stepsRunning { false };

[[noreturn]] void EndProcess()
{
    std::fflush(nullptr);
    ::_exit(1);
}

void RunLastSteps()
{
    if (!guarding)
        return; // the guard went meanwhile: the program is ending by itself
    stepsRunning = true;
    try {
        lastSteps();
    } catch (...) {
    }
    stepsRunning = false;
}

// Nothing may hold the end up: a step that hangs is cut off.
void StartDeadline()
{
    try {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(CDisplayLossGuard::kLastStepsMs));
            EndProcess();
        }).detach();
    } catch (const std::system_error&) {
    }
}

[[noreturn]] void EndAfterLastSteps()
{
    StartDeadline();
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) {
        RunLastSteps();
    } else {
        QSemaphore done;
        QMetaObject::invokeMethod(
            application,
            [&done] {
                RunLastSteps();
                done.release();
            },
            Qt::QueuedConnection);
        done.acquire(); // the deadline ends the wait
    }
    EndProcess();
}

void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (const QtMessageHandler previous = previousHandler)
        previous(type, context, message);
    if (!guarding || !CDisplayLossGuard::IsDisplayLostMessage(message) || !QCoreApplication::instance())
        return;
    if (!ending.test_and_set())
        EndAfterLastSteps();
    // The connection is reported lost once more. The UI thread, in the middle of the last steps, can
    // only let Qt end the process; any other thread waits for the end the first report brings.
    const bool onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    if (onUiThread && stepsRunning)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * CDisplayLossGuard::kLastStepsMs));
    EndProcess();
}

} // namespace

CDisplayLossGuard::CDisplayLossGuard(std::function<void()> steps)
{
    lastSteps = std::move(steps);
    previousHandler = qInstallMessageHandler(&OnMessage);
    guarding = true;
}

CDisplayLossGuard::~CDisplayLossGuard()
{
    guarding = false;
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
    lastSteps = nullptr;
}

bool CDisplayLossGuard::IsDisplayLostMessage(const QString& message)
{
    return message.startsWith(QLatin1String("The X11 connection broke"))
        || message.startsWith(QLatin1String("The Wayland connection broke"))
        || message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"));
}
