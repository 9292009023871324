#ifndef TESRA_EXPORTWEB_H
#define TESRA_EXPORTWEB_H

#include <QString>

// The HTML page of one render: the mosaic with an image map in which every drawn tile links to
// the library picture it was made from (shown enlarged over the page on click, highlighted on
// hover). The page needs nothing but itself, the mosaic and the pictures: its script and its style
// are written into it, so it works offline and from any folder. One builder per render; areas are
// only ever appended, in drawing order.
class ExportWeb
{
public:
    // imagePath: the mosaic's file. siteUrl: the product's web address, named in a comment in the
    // head; the caller reads it from its settings.
    explicit ExportWeb(const QString &imagePath, const QString &siteUrl = QString());

    // One area line for a tile of width x height pixels at (x, y) made from the picture at path.
    void addArea(const QString &path, int x, int y, int width, int height);

    void makeHeader();
    void makeFooter();

    // The complete page: head, area lines, foot.
    QString page();

    // The five characters that end or open markup in a quoted attribute value, as entities;
    // everything else, spaces included, is left as it is.
    static QString escapeAttribute(const QString &value);

    // The file URL of a local path, every character that is not plain in a URL percent-encoded
    // ("#", "?", "%", spaces, tabs, "\", non-ASCII): file:///home/me/a%20b.jpg.
    static QString fileUrl(const QString &path);
    // The address of a file beside the page, by its name alone: the page and its mosaic can be
    // moved together (to another folder, a disk, a web server) and still find each other.
    static QString siblingUrl(const QString &path);

    // Text that can stand inside an HTML comment without ending it: no "--" (runs of hyphens
    // become one), no "<" or ">" (as entities), no line breaks or other control characters.
    static QString commentText(const QString &text);

    QString imagePath;
    QString areas;
    QString header;
    QString footer;

private:
    QString siteUrl;
};

#endif
