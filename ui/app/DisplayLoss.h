#pragma once

#include <QString>

#include <functional>

// The window system's connection going away: an X server that ends before its programs get their
// signal, an X connection forwarded over ssh that drops, a Wayland compositor that dies. Qt's platform
// plugins then end the process at once, past the event loop: "The X11 connection broke" and exit(1) on
// the UI thread, "The Wayland connection broke" and _exit(1) on Qt's Wayland thread. The warning they
// write first is the last moment the program has. While an object of this class lives, a message
// handler recognises it, has the UI thread run the last steps it was given (another thread waits for
// them) and ends the process with exit code 1. The steps may use neither the event loop nor the window
// system; they and the wait are cut off after kLastStepsMs.
//
// One object at a time, made on the UI thread once the event loop is about to run; the previous message
// handler comes back when it goes.
class CDisplayLossGuard
{
public:
    static constexpr int kLastStepsMs = 10000;

    explicit CDisplayLossGuard(std::function<void()> lastSteps);
    ~CDisplayLossGuard();

    CDisplayLossGuard(const CDisplayLossGuard&) = delete;
    CDisplayLossGuard& operator=(const CDisplayLossGuard&) = delete;

    // Whether a message of Qt's says that the connection to the window system is gone.
    static bool IsDisplayLostMessage(const QString& message);
};
