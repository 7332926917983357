/*
 * Returns the MPRIS root interface's string properties: a fixed player name, and the build's
 * application id as the menu entry.
 */
#include "ui/desktop/MprisRootAdaptor.h"

#include <BuildInfo.h>

CMprisRootAdaptor::CMprisRootAdaptor(QObject* service)
    : QDBusAbstractAdaptor(service)
{
}

QString CMprisRootAdaptor::Identity() const
{
    return QStringLiteral("Kavrilune");
}

QString CMprisRootAdaptor::DesktopEntry() const
{
    return QStringLiteral(KAVRILUNE_APP_ID);
}
