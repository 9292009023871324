#ifndef TESRA_REPLACINGFILE_H
#define TESRA_REPLACINGFILE_H

#include <QString>

// A new file written under a temporary name beside its target and renamed over it when complete,
// for writers that hand a file descriptor to a C library. Until commit() the target (or the
// earlier file of that name) is untouched; the destructor drops an uncommitted file. A target
// that is a symbolic link is replaced by the new file, not written through. Writes go through
// write() here, so that the first failure's system reason is kept.
class ReplacingFile
{
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Creates the temporary file. False with reason() set when it cannot be made.
    bool open(const QString &target);
    bool isOpen() const { return fd >= 0; }
    int descriptor() const { return fd; }

    // All of size bytes, retried after interruptions. False with reason() set.
    bool write(const void *data, long long size);
    // Writes at an offset, for libraries that seek back (TIFF's directory).
    bool writeAt(const void *data, long long size, long long offset);
    long long position() const { return written; }

    // Flushes to the disk and renames over the target. False with reason() set; the temporary
    // file is then gone and the target untouched.
    bool commit();
    // Drops the temporary file. Safe at any point, twice.
    void discard();

    // The system's explanation of the first failure ("No space left on device").
    QString reason() const { return why; }
    QString temporaryPath() const { return temporary; }
    // Remembers a failure found by the caller (through the descriptor), first one kept.
    void fail(int error);

private:
    QString target;
    QString temporary;
    int fd = -1;
    long long written = 0;
    QString why;
};

#endif
