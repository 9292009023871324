#ifndef TESRA_EXPORTWEB_H
#define TESRA_EXPORTWEB_H

#include <QString>

// The HTML page of one render: the mosaic with an image map in which every drawn tile links to
// the library picture it was made from (opened in a lightbox on click, highlighted on hover).
// One builder per render; areas are only ever appended, in drawing order.
class ExportWeb
{
public:
    // imagePath: the mosaic's file. The three addresses are the product's web address (a comment
    // in the head), jQuery 1.8.2 on a public CDN, and the base address of the web service that
    // serves the easing and lightbox files; the caller reads them from its settings.
    explicit ExportWeb(const QString &imagePath, const QString &siteUrl = QString(),
                       const QString &jqueryUrl = QString(), const QString &serviceUrl = QString());

    // One area line for a tile of width x height pixels at (x, y) made from the picture at path.
    void addArea(const QString &path, int x, int y, int width, int height);

    void makeHeader();
    void makeFooter();

    // The complete page: head, area lines, foot.
    QString page();

    // The five characters that end or open markup in a quoted attribute value, as entities;
    // everything else, spaces included, is left as it is.
    static QString escapeAttribute(const QString &value);

    // A file URL for an absolute path: "file://" + path when it begins with "/" (so that
    // /home/me/a.jpg gives file:///home/me/a.jpg), "file:///" + path for drive paths (C:/...).
    static QString fileUrl(const QString &path);

    QString imagePath;
    QString areas;
    QString header;
    QString footer;

private:
    QString siteUrl;
    QString jqueryUrl;
    QString serviceUrl;
};

#endif
