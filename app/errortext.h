#ifndef TESRA_ERRORTEXT_H
#define TESRA_ERRORTEXT_H

#include <QCoreApplication>
#include <QString>

#include "engineerror.h"

// The engine's errors worded for people, in the interface language (French source texts, the
// English catalogue otherwise). Shared by the window and tesra-render, so both say the same thing.
class ErrorText
{
    Q_DECLARE_TR_FUNCTIONS(ErrorText)

public:
    // One sentence (or two, the second giving the system's reason), without a trailing newline.
    // Paths are shown with the platform's separators.
    static QString message(const EngineError &error);
    // A print size as the engine writes it ("29.7 x 42 cm", "12 x 18 in") in the interface
    // language ("29,7 x 42 cm", "12 x 18 po"); anything else as it is.
    static QString printSize(const QString &engineText);
};

#endif
