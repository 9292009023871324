#ifndef TESRA_EXPORTWEB_H
#define TESRA_EXPORTWEB_H

#include <QString>

class ExportWeb
{
public:
    explicit ExportWeb(const QString &imagePath);
};

#endif
