// Listing a library folder with its subfolders: links followed only inside the folder's own
// tree, the system's folders never entered, and everything passed over counted by its reason.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "cancel.h"
#include "mosaicstate.h"
#include "tilelibrary.h"

#include <climits>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates an empty file and reports whether it could be opened; the QFile destructor closes it.
// The parent folder must already exist, so callers run mkpath first.
bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// Takes the path as bytes and hands it to the system unchanged, so a name that is not valid UTF-8
// reaches the disk as given instead of passing through QString.
bool touchRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The listing's files relative to root, in order.
QStringList relative(const QFileInfoList &files, const QString &root)
{
    QStringList names;
    // The path is made relative as text, without resolving links, so a picture found through a
    // link keeps the link's name, as in "b/to-c/z.jpg".
    for (const QFileInfo &file : files)
        names.append(QDir(root).relativeFilePath(file.filePath()));
    return names;
}

// A chain of folders under root, each name 200 characters long, deeper than any path the system
// takes, with a picture at every level. Made through relative opens, the only way down there.
bool makeDeepChain(const QString &root, int levels)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // 200 bytes stay under the usual limit of 255 for a single name, so only the length of the
    // whole path can be at issue.
    const QByteArray name(200, 'd');
    for (int i = 0; i < levels && fd >= 0; ++i) {
        // Each call passes one name relative to the open folder, so the system never sees the full
        // path and its length limit does not apply.
        if (::mkdirat(fd, name.constData(), 0755) != 0)
            return false;
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd < 0)
            return false;
        const int file = ::openat(fd, "p.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0)
            return false;
        ::close(file);
    }
    if (fd >= 0)
        ::close(fd);
    // The descriptor is closed by now, but its number still tells whether the root could be
    // opened, which matters when the loop did not run.
    return fd >= 0;
}

} // namespace

class TestLibraryListing : public QObject
{
    Q_OBJECT

private slots:
    void passedOver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QList<int>>("counts"); // unreadable, badNames, tooLong, reachedTwice, linksOut, system
        QTest::newRow("nothing odd") << "plain" << QStringList{"a.jpg", "b/x.jpg"} << QList<int>{0, 0, 0, 0, 0, 0};
        // The link sits in b, so c's picture is expected under b/to-c, and c itself is then the
        // folder reached a second time.
        QTest::newRow("a link to a folder inside the tree, taken in once")
            << "inside" << QStringList{"a.jpg", "b/x.jpg", "b/to-c/z.jpg"} << QList<int>{0, 0, 0, 1, 0, 0};
        QTest::newRow("a link back up the tree") << "up" << QStringList{"a.jpg", "b/x.jpg"} << QList<int>{0, 0, 0, 1, 0, 0};
        QTest::newRow("links out of the tree, to another folder and to the root")
            << "out" << QStringList{"a.jpg", "b/x.jpg"} << QList<int>{0, 0, 0, 0, 2, 0};
        QTest::newRow("a link to /proc") << "proc-link" << QStringList{"a.jpg", "b/x.jpg"} << QList<int>{0, 0, 0, 0, 1, 0};
        // Nothing links to this folder: it is a real subfolder on another file system, so it
        // counts as system and not as a link out.
        QTest::newRow("the process file system mounted inside the tree")
            << "proc-mount" << QStringList{"a.jpg", "b/x.jpg"} << QList<int>{0, 0, 0, 0, 0, 1};
        // One bad folder and one bad file make 2; the picture inside the bad folder adds nothing,
        // because that folder is not entered.
        QTest::newRow("names that are not valid UTF-8") << "names" << QStringList{"a.jpg", "b/x.jpg"} << QList<int>{0, 2, 0, 0, 0, 0};
        QTest::newRow("a subfolder that cannot be read") << "unreadable" << QStringList{"a.jpg", "b/x.jpg"} << QList<int>{1, 0, 0, 0, 0, 0};
        // The list here is only a placeholder: it depends on how long the temporary path is, so
        // the test body builds it, and may raise the count as well.
        QTest::newRow("paths longer than the system takes") << "deep" << QStringList{} << QList<int>{0, 0, 1, 0, 0, 0};
    }

    void passedOver()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, expected);
        QFETCH(QList<int>, counts);
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("library"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/b")));
        QVERIFY(touch(root + QStringLiteral("/a.jpg")) && touch(root + QStringLiteral("/b/x.jpg")));
        QString mounted;
        if (kind == QLatin1String("inside")) {
            QVERIFY(QDir().mkpath(root + QStringLiteral("/c")) && touch(root + QStringLiteral("/c/z.jpg")));
            QVERIFY(QFile::link(root + QStringLiteral("/c"), root + QStringLiteral("/b/to-c")));
        } else if (kind == QLatin1String("up")) {
            QVERIFY(QFile::link(root, root + QStringLiteral("/b/up")));
        } else if (kind == QLatin1String("out")) {
            QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("other"))) && touch(tmp.filePath(QStringLiteral("other/y.jpg"))));
            QVERIFY(QFile::link(tmp.filePath(QStringLiteral("other")), root + QStringLiteral("/other")));
            QVERIFY(QFile::link(QStringLiteral("/"), root + QStringLiteral("/everything")));
        } else if (kind == QLatin1String("proc-link")) {
            QVERIFY(QFile::link(QStringLiteral("/proc"), root + QStringLiteral("/proc")));
        } else if (kind == QLatin1String("proc-mount")) {
            // Stays empty in the other cases, which is how the clean-up after the listing knows
            // whether there is something to unmount.
            mounted = root + QStringLiteral("/b/proc");
            QVERIFY(QDir().mkpath(mounted));
            if (::geteuid() != 0 || ::mount("proc", QFile::encodeName(mounted).constData(), "proc", 0, nullptr) != 0)
                QSKIP("needs the right to mount the process file system");
        } else if (kind == QLatin1String("names")) {
            const QByteArray base = QFile::encodeName(root);
            // The bytes ff and fe occur nowhere in valid UTF-8. Each hex escape ends at the
            // following slash, dot or quote, none of which is a hex digit.
            QVERIFY(::mkdir((base + "/bad\xff").constData(), 0755) == 0);
            QVERIFY(touchRaw(base + "/bad\xff/w.jpg"));
            QVERIFY(touchRaw(base + "/b/\xfe.jpg"));
        } else if (kind == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("permissions do not stop the superuser");
            // The picture has to be written before the permissions go, since afterwards nothing
            // can be created in the folder.
            QVERIFY(QDir().mkpath(root + QStringLiteral("/locked")) && touch(root + QStringLiteral("/locked/v.jpg")));
            QVERIFY(QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::Permissions()));
        } else if (kind == QLatin1String("deep")) {
            // Each level adds 201 bytes, a slash and the name. With a PATH_MAX of 4096 this gives
            // 20 + 3 = 23 levels, or 4623 bytes, past the limit whatever the root's length.
            const int levels = PATH_MAX / 201 + 3;
            QVERIFY(makeDeepChain(root + QStringLiteral("/b"), levels));
            // Every level's picture whose path the system takes is there, in order; the rest not.
            QString path = QStringLiteral("b");
            expected = QStringList{QStringLiteral("a.jpg"), QStringLiteral("b/x.jpg")};
            for (int i = 0; i < levels; ++i) {
                path += QLatin1Char('/') + QString(200, QLatin1Char('d'));
                // PATH_MAX includes the terminating null, so with 4096 the longest usable path has
                // 4095 bytes.
                if (QFile::encodeName(root + QLatin1Char('/') + path).size() >= PATH_MAX)
                    break;
                // "/p.jpg" adds 6 bytes. If root and "/b" take 72 bytes, level 20 ends at 4092 and
                // fits, but its picture at 4098 does not: that picture and the next folder make 2.
                // With 30 bytes the picture ends at 4056, and only the next folder counts.
                if (QFile::encodeName(root + QLatin1Char('/') + path + QStringLiteral("/p.jpg")).size() < PATH_MAX)
                    expected.append(path + QStringLiteral("/p.jpg"));
                else
                    counts[2] = 2; // the last folder the system takes, whose picture it does not
            }
        }

        ListingSkips skips;
        const QFileInfoList files = libraryFiles(QDir(root), true, &skips);
        // The mount, the permissions and the deep chain are undone before the first comparison,
        // because a failing QCOMPARE returns at once and would leave the temporary folder hard to
        // remove.
        if (!mounted.isEmpty())
            ::umount(QFile::encodeName(mounted).constData());
        if (kind == QLatin1String("unreadable"))
            QFile::setPermissions(root + QStringLiteral("/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (kind == QLatin1String("deep"))
            QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), root + QStringLiteral("/b")});

        QCOMPARE(relative(files, root), expected);
        QCOMPARE(skips.unreadable, counts.at(0));
        QCOMPARE(skips.badNames, counts.at(1));
        QCOMPARE(skips.tooLong, counts.at(2));
        QCOMPARE(skips.reachedTwice, counts.at(3));
        QCOMPARE(skips.linksOut, counts.at(4));
        QCOMPARE(skips.system, counts.at(5));
        // Compared with the counts as the deep case may have changed them, so any() must be true
        // exactly when some reason was counted.
        QCOMPARE(skips.any(), counts != QList<int>({0, 0, 0, 0, 0, 0}));
        QVERIFY(!skips.cancelled);
    }

    // The analysis of a folder says what its listing passed over, in one phrase.
    void analysisKeepsTheSummary()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("library"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/b")));
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("other"))));
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("other")), root + QStringLiteral("/b/other")));
        QVERIFY(QFile::link(root, root + QStringLiteral("/b/up")));
        MosaicState state;
        QVERIFY(analyseBaseDir(state, QDir(root), {}, true));
        // Reasons with a zero count are left out, and the phrase follows a fixed order of reasons,
        // not the names: "other" sorts before "up" but is mentioned second.
        QCOMPARE(state.baseDirs.last().skipped.summary(),
                 QStringLiteral("1 folder reached a second time through a link, 1 link leading out of the folder"));
    }

    // A listing stops when asked to, and the analysis of it ends cancelled, keeping nothing.
    void cancelledWhileListing()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("library"));
        for (int i = 0; i < 20; ++i)
            QVERIFY(QDir().mkpath(root + QStringLiteral("/f%1/g").arg(i)) && touch(root + QStringLiteral("/f%1/g/p.jpg").arg(i)));
        CancelToken cancel;
        // Cancelled before the listing starts, so the outcome does not depend on timing.
        cancel.cancel();
        ListingSkips skips;
        QVERIFY(libraryFiles(QDir(root), true, &skips, &cancel).isEmpty());
        // An empty list alone could also mean a folder without pictures; this flag tells the two
        // apart.
        QVERIFY(skips.cancelled);

        MosaicState state;
        // The state holds only a pointer, so the token is declared first and outlives it. It is
        // still cancelled from the listing above.
        state.cancel = &cancel;
        QVERIFY(!analyseBaseDir(state, QDir(root), {}, true));
        QVERIFY(state.baseDirs.isEmpty());
        QCOMPARE(state.nbTiles, 0);
    }
};

QTEST_GUILESS_MAIN(TestLibraryListing)
#include "tst_librarylisting.moc"
