// The main window's slots that open the secondary windows. Each opening builds a new window
// without parent and shows it without waiting (the window's own form makes it modal); the window
// goes away when it is closed.
#include "fenprinc.h"

#include "apropos.h"
#include "fenexplicationexportweb.h"
#include "fenimpression.h"
#include "fenmethode.h"
#include "feninfoconnexion.h"
#include "invitenewversion.h"
#include "pref.h"

namespace {

template <typename Window>
Window *openWindow()
{
    auto *window = new Window;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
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
    // Opened at the first start, before any request: the version check waits for the answer.
    FenInfoConnexion *window = openWindow<FenInfoConnexion>();
    connect(window, &QObject::destroyed, this, &FenPrinc::sendVersionCheck);
}

void FenPrinc::ouvrirExplicationExportWeb()
{
    openWindow<FenExplicationExportWeb>();
}

void FenPrinc::ouvrirInviteNewVersion()
{
    openWindow<InviteNewVersion>();
}

void FenPrinc::ouvrirImpression()
{
    auto *window = new FenImpression(&printChoice);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &FenImpression::chosen, this, [this] {
        applyPrintChoice();
        updateResolution();
    });
    window->show();
}

void FenPrinc::on_print_pushButton_clicked()
{
    ouvrirImpression();
}

void FenPrinc::ouvrirMethode()
{
    auto *window = new FenMethode(&methodChoice);
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &FenMethode::chosen, this, [this] { applyMethodChoice(); });
    window->show();
}

void FenPrinc::on_method_pushButton_clicked()
{
    ouvrirMethode();
}
