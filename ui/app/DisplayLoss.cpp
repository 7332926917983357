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
// Set by the one run of the last steps (UI thread only).
bool stepsTaken = false;
bool stepsRunning = false;

[[noreturn]] void EndProcess()
{
    std::fflush(nullptr);
    ::_exit(1);
}

bool OnUiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// On the UI thread, once.
void RunLastSteps()
{
    if (stepsTaken || !guarding)
        return; // run already, or the guard went meanwhile: the program is ending by itself
    stepsTaken = true;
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
    if (OnUiThread()) {
        RunLastSteps();
    } else {
        QSemaphore done;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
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
    // Reported once more. Another thread waits for the end the first report brings. The UI thread may
    // report it before it turned to the steps another thread queued for it: it runs them here. In the
    // middle of the steps it can only let Qt end the process.
    if (!OnUiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * CDisplayLossGuard::kLastStepsMs));
        EndProcess();
    }
    if (stepsRunning)
        return;
    RunLastSteps();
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
