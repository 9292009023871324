#ifndef TESRA_LINKS_H
#define TESRA_LINKS_H

#include <QString>

class QLabel;

// Rich text of a link label: an anchor around a text, or around an image when imageSource is
// given. The address comes from settings.ini, so it is escaped before it goes into the markup.
QString linkMarkup(const QString &url, const QString &text, const QString &imageSource = QString());

// What a label shows for a web address: the host name, or the address itself when it has none.
QString siteDisplayText(const QString &url);

// Activating a link of the label opens it with the desktop's URL opener.
void openLinksInBrowser(QLabel *label);

#endif
