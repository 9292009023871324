#ifndef TESRA_WORKINGFILE_H
#define TESRA_WORKINGFILE_H

#include "engineerror.h"

#include <QString>

// The files a save keeps beside its target while it runs are named "<target>.<what>-<pid>-<n>~":
// "part" for the new file being written, "previous" for the earlier file kept so that it can be
// put back. A process killed in the middle of a save leaves them; the next save of that target
// finds those of processes that no longer run and cleans them (cleanStaleWorkingFiles).

QString workingFileName(const QString &target, const QString &what, int n);

// Removes the working files of target left by processes that no longer run (and those of the
// older naming without a process id, "<target>.previous-<n>~", and the temporary files of the
// other band writers, ".<name>.<pid>-<n>.part"). An earlier file that such a process had moved
// aside while nothing took its place is put back at target instead.
void cleanStaleWorkingFiles(const QString &target);

// A new file written beside its target under a working name and renamed over the target by
// commit(), so that the target holds either its earlier content or the complete new one. A
// symbolic link at the target is replaced, never written through. The new file takes the
// permissions of the regular file it replaces (0666 less the umask for a new one).
class WorkingFile
{
public:
    WorkingFile() = default;
    ~WorkingFile() { discard(); }
    WorkingFile(const WorkingFile &) = delete;
    WorkingFile &operator=(const WorkingFile &) = delete;

    // False with the system's reason in error.
    bool open(const QString &target, QString *error);
    // All of it, or false with the system's reason.
    bool write(const char *data, qint64 size, QString *error);
    bool write(const QByteArray &bytes, QString *error) { return write(bytes.constData(), bytes.size(), error); }
    // Makes the content durable, then renames it over the target.
    bool commit(QString *error);
    // Drops the working file; the target keeps what it held. Safe at any point, twice.
    void discard();

    bool isOpen() const { return fd >= 0; }
    QString target() const { return finalName; }

private:
    QString finalName;
    QString workingName;
    int fd = -1;
};

#endif
