/*
 * Builds the rich text of link labels and hands their activated links to the desktop.
 */
#include "links.h"

#include <QDesktopServices>
#include <QLabel>
#include <QUrl>

QString linkMarkup(const QString &url, const QString &text, const QString &imageSource)
{
    const QString content = imageSource.isEmpty()
                                ? text.toHtmlEscaped()
                                : QStringLiteral("<img src=\"%1\"/>").arg(imageSource.toHtmlEscaped());
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), content);
}

QString siteDisplayText(const QString &url)
{
    // An address without a scheme parses as a path, so its host is empty and it is shown whole.
    const QString host = QUrl(url).host();
    return host.isEmpty() ? url : host;
}

void openLinksInBrowser(QLabel *label)
{
    // QLabel emits linkActivated only while it does not open external links itself.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
}
