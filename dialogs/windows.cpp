// The main window's slots that open the secondary windows. Each opening builds a new window
// without parent and shows it without waiting (the window's own form makes it modal); the window
// goes away when it is closed.
#include "fenprinc.h"

#include "apropos.h"
#include "fenexplicationexportweb.h"
#include "feninfoconnexion.h"
#include "invitenewversion.h"
#include "pref.h"

namespace {

template <typename Window>
void openWindow()
{
    auto *window = new Window;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

} // namespace

void FenPrinc::ouvrirPref()
{
    openWindow<Pref>();
}

void FenPrinc::ouvrirAPropos()
{
    openWindow<APropos>();
}

void FenPrinc::ouvrirInfoConnexion()
{
    openWindow<FenInfoConnexion>();
}

void FenPrinc::ouvrirExplicationExportWeb()
{
    openWindow<FenExplicationExportWeb>();
}

void FenPrinc::ouvrirInviteNewVersion()
{
    openWindow<InviteNewVersion>();
}
