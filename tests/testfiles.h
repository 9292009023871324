#ifndef TESRA_TESTFILES_H
#define TESRA_TESTFILES_H

// Files and folders as the tests look at them: whole contents, and every name a folder holds,
// hidden and special files included, so that nothing left behind goes unseen.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace testfiles {

// The file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes bytes as the whole file; a test that cannot set up its files stops.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Every name in dir, sorted.
inline QStringList entries(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The names in dir other than the expected ones: temporary or set-aside files left behind.
inline QStringList leftovers(const QString &dir, const QStringList &expected)
{
    QStringList names = entries(dir);
    for (const QString &name : expected)
        names.removeAll(name);
    return names;
}

} // namespace testfiles

#endif
