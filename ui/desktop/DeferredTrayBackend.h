#pragma once

#include "ui/desktop/TrayBackend.h"

#include <functional>
#include <memory>

// A notification area that is reached only once the program asks for it: until Attach(), what the
// icon is to show (its icon, tip, handlers, shown or not) is kept here, and then handed over. Reaching
// the desktop's notification area costs blocking round trips on the session bus, which the program's
// start leaves until its window is up. A question only the desktop can answer (IsAvailable) and a
// balloon attach at once.
class CDeferredTrayBackend : public ITrayBackend
{
public:
    using Factory = std::function<std::unique_ptr<ITrayBackend>()>;

    explicit CDeferredTrayBackend(Factory factory);

    // Makes the real backend and gives it the icon's state; later calls go straight to it.
    void Attach();
    bool IsAttached() const { return m_backend != nullptr; }

    bool IsAvailable() const override;
    void SetHandlers(Handlers handlers) override;
    void Show() override;
    void Hide() override;
    void SetIcon(const QIcon& icon) override;
    void SetToolTip(const QString& text) override;
    void ShowMessage(const QString& title, const QString& text, int timeoutMs) override;

private:
    // Attach() for the questions, which are const to the callers.
    void Connect() const;

    Factory m_factory;
    mutable std::unique_ptr<ITrayBackend> m_backend;
    // Kept until attached.
    mutable Handlers m_handlers;
    mutable QIcon m_icon;
    QString m_toolTip;
    bool m_shown = false;
};
