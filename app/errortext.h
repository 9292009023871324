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
};

#endif
