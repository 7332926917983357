/*
 * Holds a tray icon's state until a real backend is needed, then creates that backend once through
 * the factory and replays the state into it. Before attaching, each setter only stores its value;
 * afterwards it forwards straight to the backend. IsAvailable and ShowMessage attach first, since
 * only the real backend can answer or show a balloon.
 */
#include "ui/desktop/DeferredTrayBackend.h"

CDeferredTrayBackend::CDeferredTrayBackend(Factory factory)
    : m_factory(std::move(factory))
{
}

void CDeferredTrayBackend::Attach()
{
    Connect();
}

void CDeferredTrayBackend::Connect() const
{
    if (m_backend)
        return;
    m_backend = m_factory();
    m_backend->SetHandlers(std::move(m_handlers));
    m_backend->SetIcon(m_icon);
    m_backend->SetToolTip(m_toolTip);
    if (m_shown)
        m_backend->Show();
    else
        m_backend->Hide();
    // The kept icon is never read again once attached, so its copy is dropped.
    m_icon = QIcon();
}

bool CDeferredTrayBackend::IsAvailable() const
{
    Connect();
    return m_backend->IsAvailable();
}

void CDeferredTrayBackend::SetHandlers(Handlers handlers)
{
    if (m_backend)
        m_backend->SetHandlers(std::move(handlers));
    else
        m_handlers = std::move(handlers);
}

void CDeferredTrayBackend::Show()
{
    if (m_backend)
        m_backend->Show();
    else
        m_shown = true;
}

void CDeferredTrayBackend::Hide()
{
    if (m_backend)
        m_backend->Hide();
    else
        m_shown = false;
}

void CDeferredTrayBackend::SetIcon(const QIcon& icon)
{
    if (m_backend)
        m_backend->SetIcon(icon);
    else
        m_icon = icon;
}

void CDeferredTrayBackend::SetToolTip(const QString& text)
{
    if (m_backend)
        m_backend->SetToolTip(text);
    else
        m_toolTip = text;
}

void CDeferredTrayBackend::ShowMessage(const QString& title, const QString& text, int timeoutMs)
{
    Attach();
    m_backend->ShowMessage(title, text, timeoutMs);
}
