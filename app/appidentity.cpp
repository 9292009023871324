/*
 * Both functions read one compile-time macro, so id and icon name agree.
 */
#include "appidentity.h"

namespace AppIdentity {

QString desktopId()
{
    return QStringLiteral(TESRA_APP_ID);
}

QIcon icon()
{
    return QIcon::fromTheme(desktopId(), QIcon(QStringLiteral(":/icone")));
}

} // namespace AppIdentity
