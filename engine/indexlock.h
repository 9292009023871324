#ifndef TESRA_INDEXLOCK_H
#define TESRA_INDEXLOCK_H

#include <QString>

// A lock between processes on a file beside the library index, held while one process checks,
// makes or rebuilds the index. It is an advisory lock of the system (flock) on that file: the
// system drops it when its holder ends in any way, so a lock is only ever held by a living
// process and never goes stale. The lock file's content is never read nor written, and the
// file is left in place: a file that is already there (left by an older run, or anything else)
// serves as it is.
class IndexLock
{
public:
    IndexLock() = default;
    ~IndexLock();
    IndexLock(const IndexLock &) = delete;
    IndexLock &operator=(const IndexLock &) = delete;

    enum class Result {
        Locked,
        Held,     // another (living) process held it for the whole wait
        Unusable, // the lock file cannot be opened or made: why() says what is in the way
    };

    // Takes the lock at path, waiting at most waitMs for a process that holds it.
    Result lock(const QString &path, int waitMs);
    void unlock();
    // What kept the lock from being taken, in plain words (for a warning).
    QString why() const { return reason; }

private:
    int fd = -1;
    QString reason;
};

#endif
