// The installed programs (cmake --install into TESRA_PREFIX) against what is installed beside
// them: each manual page lists exactly the options of its program's --help, the desktop entry's
// command starts the window with the per-user settings folder, and the window's icon is the
// theme's once the theme holds it.
#include "appidentity.h"

#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Absolute, since one test starts a program in another working directory.
QString prefix()
{
    return QFileInfo(qEnvironmentVariable("TESRA_PREFIX")).absoluteFilePath();
}

// Output of a finished program, or a failure text in *error.
QByteArray run(const QString &program, const QStringList &arguments, QString *error,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed: %3 %4")
                     .arg(program, arguments.join(QLatin1Char(' ')), process.errorString(),
                          QString::fromLocal8Bit(process.readAllStandardError()));
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// "-o, --output-dir <DIR>" (from --help) and "-o, --output-dir DIR" (from a page) both give
// "-o --output-dir dir": the option names as written, the value's name in lower case.
QString signature(const QString &optionText)
{
    QString text = optionText;
    text.remove(QLatin1Char('<')).remove(QLatin1Char('>')).replace(QLatin1Char(','), QLatin1Char(' '));
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &word : words) {
        if (!word.startsWith(QLatin1Char('-')))
            word = word.toLower();
    }
    return words.join(QLatin1Char(' '));
}

// The options of a program's --help: the lines that begin with two spaces and a dash, up to the
// description (two spaces or more further on).
QStringList helpOptions(const QString &help)
{
    QStringList options;
    const QRegularExpression line(QStringLiteral("^  (-\\S.*?)(\\s{2,}.*)?$"));
    for (const QString &text : help.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            options.append(signature(match.captured(1)));
    }
    return options;
}

// A font-alternating or plain font macro line of man(7), as its words read: ".BR \-o ", "
// \-\-output\-dir" gives "-o, --output-dir".
QString macroText(const QString &line)
{
    const int space = line.indexOf(QLatin1Char(' '));
    const QString macro = line.left(space);
    QStringList arguments;
    const QRegularExpression argument(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
    auto it = argument.globalMatch(line.mid(space + 1));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        arguments.append(m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2));
    }
    // .B and .I set their arguments apart; the alternating ones (.BR, .BI, ...) join them.
    const bool alternating = macro.size() == 3;
    QString text = arguments.join(alternating ? QString() : QStringLiteral(" "));
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
    return text;
}

// The options of a page: the tag line after each .TP of its OPTIONS section.
QStringList pageOptions(const QString &page)
{
    QStringList options;
    bool inOptions = false;
    bool tagNext = false;
    for (const QString &line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String(".SH"))) {
            inOptions = line.mid(3).trimmed() == QLatin1String("OPTIONS");
            continue;
        }
        if (!inOptions)
            continue;
        if (tagNext) {
            options.append(signature(macroText(line)));
            tagNext = false;
        } else if (line.startsWith(QLatin1String(".TP"))) {
            tagNext = true;
        }
    }
    return options;
}

QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// What one list holds and the other does not.
QStringList without(const QStringList &list, const QStringList &other)
{
    QStringList rest;
    for (const QString &item : list) {
        if (!other.contains(item))
            rest.append(item);
    }
    return rest;
}

// The key's value in the [Desktop Entry] group of a desktop file.
QString desktopValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString prefixText = key + QLatin1Char('=');
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefixText))
            return line.mid(prefixText.size());
    }
    return QString();
}

} // namespace

class TestInstalledTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manualPageOptions_data();
    void manualPageOptions();
    void commandLineErrors_data();
    void commandLineErrors();
    void catalogueIsInTheProgram();
    void desktopEntryStartsWithTheUserFolder();
    void windowIcon();

private:
    QString appId;
};

void TestInstalledTree::initTestCase()
{
    QVERIFY2(QFileInfo(prefix()).isDir(), "TESRA_PREFIX names no installed tree");
    appId = qEnvironmentVariable("TESRA_APP_ID");
    QCOMPARE(AppIdentity::desktopId(), appId);
}

void TestInstalledTree::manualPageOptions_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("tesra") << QStringLiteral("tesra");
    QTest::newRow("tesra-render") << QStringLiteral("tesra-render");
}

// The page lists exactly the options of --help, with the same value names; a difference is named
// in the failure, so that a new option's page entry is easy to write.
void TestInstalledTree::manualPageOptions()
{
    QFETCH(QString, program);

    QString error;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The pages are English, as the programs are outside a French locale.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const QString help = QString::fromLocal8Bit(
        run(prefix() + QStringLiteral("/bin/") + program, {QStringLiteral("--help")}, &error,
            environment));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QString page = QString::fromUtf8(
        run(QStringLiteral("gzip"),
            {QStringLiteral("-dc"), prefix() + QStringLiteral("/share/man/man1/%1.1.gz").arg(program)},
            &error));
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QStringList fromHelp = sorted(helpOptions(help));
    const QStringList fromPage = sorted(pageOptions(page));
    QVERIFY2(!fromHelp.isEmpty(), qPrintable(help));
    const QStringList onlyInHelp = without(fromHelp, fromPage);
    const QStringList onlyInPage = without(fromPage, fromHelp);
    QVERIFY2(onlyInHelp.isEmpty() && onlyInPage.isEmpty(),
             qPrintable(QStringLiteral("%1 --help and %1.1 differ.\n  only in --help: %2\n"
                                       "  only in the page: %3")
                            .arg(program, onlyInHelp.join(QStringLiteral("; ")),
                                 onlyInPage.join(QStringLiteral("; ")))));
}

void TestInstalledTree::commandLineErrors_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("messagePart");

    QTest::newRow("tesra, unknown option")
        << "tesra" << QStringList{"--bogus"} << "bogus";
    QTest::newRow("tesra, two settings folders")
        << "tesra" << QStringList{"--user-settings", "--settings-dir", "x"} << "--user-settings";
    QTest::newRow("tesra-render, unknown option")
        << "tesra-render" << QStringList{"--bogus", "a.jpg", "tiles"} << "bogus";
    QTest::newRow("tesra-render, no tile folder")
        << "tesra-render" << QStringList{"a.jpg"} << "tile folder";
}

// A wrong command line ends with status 2 and says why on standard error, before any window.
void TestInstalledTree::commandLineErrors()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, messagePart);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(prefix() + QStringLiteral("/bin/") + program, arguments);
    QVERIFY2(process.waitForFinished(60000), "still running: it should have stopped at once");
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    QVERIFY2(error.contains(messagePart), qPrintable(error));
}

// The installed tree holds no catalogue file, yet a failure reads differently in French and in
// English: the catalogue travels inside the program.
void TestInstalledTree::catalogueIsInTheProgram()
{
    QDirIterator files(prefix(), {QStringLiteral("*.qm")}, QDir::Files,
                       QDirIterator::Subdirectories);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    auto failureIn = [&](const QString &locale) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), locale);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(prefix() + QStringLiteral("/bin/tesra-render"),
                      {tmp.filePath(QStringLiteral("missing.jpg")), tmp.path()});
        process.waitForFinished(60000);
        return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    };
    const QString english = failureIn(QStringLiteral("C"));
    const QString french = failureIn(QStringLiteral("fr_FR.UTF-8"));
    QVERIFY2(english.contains(QStringLiteral("missing.jpg")), qPrintable(english));
    QVERIFY2(french.contains(QStringLiteral("missing.jpg")), qPrintable(french));
    QVERIFY2(english != french, qPrintable(english));
}

// The menu's command, run as a launcher would (in some other current directory, here with the
// per-user data folder in a temporary place): the program makes its settings folder there at once
// and leaves the current directory alone.
void TestInstalledTree::desktopEntryStartsWithTheUserFolder()
{
    const QString entry = prefix() + QStringLiteral("/share/applications/%1.desktop").arg(appId);
    const QString exec = desktopValue(entry, QStringLiteral("Exec"));
    QCOMPARE(exec, QStringLiteral("tesra --user-settings %f"));

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString cwd = tmp.filePath(QStringLiteral("home"));
    const QString dataHome = tmp.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(cwd));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString picturePath = tmp.filePath(QStringLiteral("photo.png"));
    QVERIFY(picture.save(picturePath));

    QStringList arguments = exec.split(QLatin1Char(' '));
    const QString program = prefix() + QStringLiteral("/bin/") + arguments.takeFirst();
    arguments.replaceInStrings(QStringLiteral("%f"), picturePath);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    QProcess window;
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(cwd);
    window.start(program, arguments);
    QVERIFY2(window.waitForStarted(), qPrintable(window.errorString()));

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dataHome + QStringLiteral("/tesra")).isDir()
                                 || window.state() == QProcess::NotRunning,
                             60000);
    const bool stillRunning = window.state() == QProcess::Running;
    window.kill();
    window.waitForFinished(10000);
    QVERIFY2(stillRunning, window.readAllStandardError().constData());
    QVERIFY(QFileInfo(dataHome + QStringLiteral("/tesra")).isDir());
    QVERIFY(!QFileInfo::exists(cwd + QStringLiteral("/settings.ini")));
}

// The theme's icon by the application's id once the installed theme is on the search path; the
// bundled picture without it.
void TestInstalledTree::windowIcon()
{
    // The theme's description (index.theme, the list of its folders) is the system's; the
    // program installs only its icons into it.
    const QString index = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                 QStringLiteral("icons/hicolor/index.theme"));
    if (index.isEmpty())
        QSKIP("no hicolor theme description on this system (Debian: hicolor-icon-theme)");
    const QString systemIcons = QFileInfo(index).dir().absolutePath().section(QLatin1Char('/'), 0, -2);

    QIcon::setThemeName(QStringLiteral("hicolor"));
    QIcon::setThemeSearchPaths({prefix() + QStringLiteral("/share/icons"), systemIcons});
    const QIcon themed = AppIdentity::icon();
    QCOMPARE(themed.name(), appId);
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = themed.pixmap(size);
        QCOMPARE(pixmap.size(), QSize(size, size));
    }

    QIcon::setThemeSearchPaths({systemIcons});
    const QIcon bundled = AppIdentity::icon();
    QVERIFY(bundled.name().isEmpty());
    QVERIFY(!bundled.pixmap(64).isNull());
}

QTEST_MAIN(TestInstalledTree)
#include "tst_installedtree.moc"
