// The preferences window: what it shows, the folder chooser, and what OK and Cancel keep.
#include "pref.h"

#include "appstate.h"
#include "config.h"
#include "dialogtestkit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Drives the preferences window through its widgets and checks the three places a choice can end
// up: the widgets, the global mosaicState and the settings file. init() removes the file and
// resets the state, a test may then write a file with store(), and build() creates and shows the
// window, which cleanup() deletes. Choices reach mosaicState as soon as they are made, while the
// file and pathSave change only on an accepted OK. Answers to the folder chooser and message boxes
// are prepared before the click that opens them, because a modal dialog holds that click up.
class TestPref : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void construction_data();
    void construction();
    void radioButtonsCouple();
    void folderChooser_data();
    void folderChooser();
    void okWithEmptyCustomPath();
    void okWithMissingFolder_data();
    void okWithMissingFolder();
    void ok_data();
    void ok();
    void cancel_data();
    void cancel();
    void titleBarCloseForgetsTheChoice();

private:
    void store(bool autoPathSave, const QString &pathSavePerso);
    static QStringList storedKeys();
    // Clicks "..." and answers the folder chooser: a folder, or cancel when it is empty.
    void chooseFolder(const QString &folder);
    void build();

    // A missing widget ends the whole run with its name, so callers use the result without a null
    // check. QVERIFY would not compile here, as it leaves the function with a plain return.
    template <typename T>
    T *child(const char *name) const
    {
        T *w = pref->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    // Found by standard role, so the caption's language does not matter.
    QPushButton *okButton() const
    {
        return child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok);
    }
    QPushButton *cancelButton() const
    {
        return child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Cancel);
    }

    // Owned by the test: made by build(), deleted by cleanup(). Call build() once per test, as a
    // second call would drop the first window without deleting it.
    Pref *pref = nullptr;
    QString chooserTitle;
    QString chooserStart;
    // Copied, like the title, while the chooser is open; the dialog is gone by the time
    // folderChooser() compares them.
    QFileDialog::Options chooserOptions;
};

void TestPref::init()
{
    QFile::remove(Config::kFileName);
    mosaicState.autoPathSave = true;
    mosaicState.pathSavePerso.clear();
    // A marker that no accepted OK in these tests produces: the reference's folder is /photos/ref
    // and custom folders are temporary ones. Finding "/before" afterwards therefore proves that
    // pathSave was left alone.
    mosaicState.pathSave = QStringLiteral("/before");
    mosaicState.pathRef = QStringLiteral("/photos/ref/chat.png");
    mosaicState.connexion = true;
}

// Qt Test also calls this after a failed test. Deleting null is harmless, so a test that stopped
// before build() needs no special case.
void TestPref::cleanup()
{
    delete pref;
    pref = nullptr;
}

// The destructor of the local settings object writes the file, so call this before build(), which
// must find the values there.
void TestPref::store(bool autoPathSave, const QString &pathSavePerso)
{
    QSettings settings(Config::kFileName, QSettings::IniFormat);
    settings.setValue(QStringLiteral("autoPathSave"), autoPathSave);
    settings.setValue(QStringLiteral("pathSavePerso"), pathSavePerso);
}

// A missing file simply gives an empty list, which is how the tests see that nothing was stored.
QStringList TestPref::storedKeys()
{
    QSettings settings(Config::kFileName, QSettings::IniFormat);
    return settings.allKeys();
}

// pref is assigned before the wait, so cleanup() still deletes the window when it is never
// exposed.
void TestPref::build()
{
    pref = new Pref;
    pref->show();
    QVERIFY(QTest::qWaitForWindowExposed(pref));
}

// The callback is registered first, since the click on the button does not return until the
// chooser has been answered. The button must already be enabled, which means the custom folder
// choice is selected.
void TestPref::chooseFolder(const QString &folder)
{
    whenModal<QFileDialog>([this, folder](QFileDialog *dialog) {
        chooserTitle = dialog->windowTitle();
        chooserOptions = dialog->options();
        chooserStart = dialog->directory().absolutePath();
        if (folder.isEmpty()) {
            dialog->reject();
        } else {
            // With nothing typed in the name field, a folder chooser answers the folder it shows.
            dialog->setDirectory(folder);
            // accept() is virtual, so the cast only gets round the access level; QFileDialog's own
            // version still runs and delivers the folder.
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides its override
        }
    });
    child<QToolButton>("save_toolButton")->click();
}

void TestPref::construction_data()
{
    QTest::addColumn<bool>("autoPathSave");
    QTest::addColumn<bool>("connexion");
    QTest::addColumn<QString>("stored"); // "pathSavePerso" in the file; null: no file at all

    QTest::newRow("first use") << true << true << QString();
    QTest::newRow("custom folder, statistics refused") << false << false << "/out/dir";
    QTest::newRow("beside the reference, a folder stored") << true << true << "/out/dir";
}

void TestPref::construction()
{
    QFETCH(bool, autoPathSave);
    QFETCH(bool, connexion);
    QFETCH(QString, stored);
    if (!stored.isNull())
        store(autoPathSave, stored);
    mosaicState.autoPathSave = autoPathSave;
    mosaicState.connexion = connexion;
    // A value found nowhere else, to show that building the window replaces the path in memory
    // with the one from the file, or with an empty one when there is no file.
    mosaicState.pathSavePerso = QStringLiteral("stale");

    build();
    QCOMPARE(pref->windowModality(), Qt::ApplicationModal);
    QCOMPARE(mosaicState.pathSavePerso, stored.isNull() ? QString() : stored);
    QCOMPARE(child<QRadioButton>("radioButton")->isChecked(), autoPathSave);
    QCOMPARE(child<QRadioButton>("radioButton_2")->isChecked(), !autoPathSave);
    QCOMPARE(child<QLineEdit>("pathSave_lineEdit")->text(), mosaicState.pathSavePerso);
    // Read-only even when enabled: the path can only come from the chooser, not from typing.
    QVERIFY(child<QLineEdit>("pathSave_lineEdit")->isReadOnly());
    QCOMPARE(child<QLineEdit>("pathSave_lineEdit")->isEnabled(), !autoPathSave);
    QCOMPARE(child<QToolButton>("save_toolButton")->isEnabled(), !autoPathSave);
    QCOMPARE(child<QCheckBox>("connexion_checkBox")->isChecked(), connexion);
}

void TestPref::radioButtonsCouple()
{
    build();
    auto *custom = child<QRadioButton>("radioButton_2");
    auto *beside = child<QRadioButton>("radioButton");

    QTest::mouseClick(custom, Qt::LeftButton);
    QVERIFY(custom->isChecked());
    // The click changes mosaicState at once, without waiting for OK. This is why leaving the
    // window by Cancel or the title bar has to put the old choice back.
    QVERIFY(!mosaicState.autoPathSave);
    QVERIFY(child<QLineEdit>("pathSave_lineEdit")->isEnabled());
    QVERIFY(child<QToolButton>("save_toolButton")->isEnabled());

    QTest::mouseClick(beside, Qt::LeftButton);
    QVERIFY(beside->isChecked());
    QVERIFY(mosaicState.autoPathSave);
    QVERIFY(!child<QLineEdit>("pathSave_lineEdit")->isEnabled());
    QVERIFY(!child<QToolButton>("save_toolButton")->isEnabled());
    // Nothing is stored before OK.
    QVERIFY(storedKeys().isEmpty());
}

void TestPref::folderChooser_data()
{
    QTest::addColumn<QString>("stored");  // "pathSavePerso" in the file before the window opens
    QTest::addColumn<QString>("subdir");  // folder to choose, under a temporary folder; empty: cancel
    QTest::addColumn<QString>("expected"); // "<tmp>" stands for the temporary folder

    // Cancelled: the field keeps what it showed, and no folder is made up.
    QTest::newRow("cancelled, nothing stored") << QString() << QString() << "";
    QTest::newRow("cancelled, a folder stored") << "/stored/dir" << QString() << "/stored/dir";
    QTest::newRow("a folder chosen") << "/stored/dir" << "sortie" << "<tmp>/sortie";
    // "\" is an ordinary character in a file name here: the folder keeps its name.
    QTest::newRow("a folder named with a backslash") << QString() << "a\\b" << "<tmp>/a\\b";
}

void TestPref::folderChooser()
{
    QFETCH(QString, stored);
    QFETCH(QString, subdir);
    QFETCH(QString, expected);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Stays empty when the row names no subfolder, which chooseFolder() takes as a cancel.
    QString folder;
    if (!subdir.isEmpty()) {
        // The folder has to exist before the chooser can show it. For "sortie" under a temporary
        // folder /tmp/x, both folder and expected become /tmp/x/sortie.
        QVERIFY(QDir(tmp.path()).mkpath(subdir));
        folder = tmp.path() + QLatin1Char('/') + subdir;
    }
    expected.replace(QStringLiteral("<tmp>"), tmp.path());
    if (!stored.isNull())
        store(true, stored);

    build();
    // The window opens with the automatic choice, which disables the chooser button, and click()
    // on a disabled button does nothing. Selecting the custom folder first enables it.
    QTest::mouseClick(child<QRadioButton>("radioButton_2"), Qt::LeftButton);
    chooseFolder(folder);

    QCOMPARE(chooserTitle, QStringLiteral("Sélectionner un dossier"));
    QVERIFY(chooserOptions.testFlag(QFileDialog::ShowDirsOnly));
    // Without this option a folder reached through a symbolic link would come back as the link's
    // target.
    QVERIFY(chooserOptions.testFlag(QFileDialog::DontResolveSymlinks));
    QCOMPARE(mosaicState.pathSavePerso, expected);
    QCOMPARE(child<QLineEdit>("pathSave_lineEdit")->text(), expected);
}

void TestPref::okWithEmptyCustomPath()
{
    build();
    QTest::mouseClick(child<QRadioButton>("radioButton_2"), Qt::LeftButton);
    // Must exist before OK is clicked, so that the message box is closed and recorded instead of
    // blocking the test.
    MessageBoxCloser boxes;
    okButton()->click();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Chemin vide"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Le chemin spécifié est vide."));
    QVERIFY(pref->isVisible());
    QVERIFY(storedKeys().isEmpty());
    // A refused OK changes nothing: the window stays open, the file stays empty and the marker
    // from init() is still there.
    QCOMPARE(mosaicState.pathSave, QStringLiteral("/before"));
}

void TestPref::okWithMissingFolder_data()
{
    QTest::addColumn<QString>("stored"); // the custom folder in the file; "<tmp>": chosen, then removed

    QTest::newRow("stored folder gone") << "/Tesra-absent/Out";
    QTest::newRow("chosen folder removed before OK") << "<tmp>";
}

// A custom folder that is not there is refused, never made at OK or at the render.
void TestPref::okWithMissingFolder()
{
    QFETCH(QString, stored);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString chosen = tmp.path() + QStringLiteral("/sorties");
    // This row makes the folder, chooses it, then removes it, so a check made only at the time of
    // choosing would miss it. The other row gets its missing folder from the settings file.
    if (stored == QLatin1String("<tmp>")) {
        QVERIFY(QDir().mkpath(chosen));
        build();
        QTest::mouseClick(child<QRadioButton>("radioButton_2"), Qt::LeftButton);
        chooseFolder(chosen);
        QVERIFY(QDir(chosen).removeRecursively());
        stored = chosen;
    } else {
        // File and state both say custom, so the window opens ready for OK without a click on the
        // radio button.
        store(false, stored);
        mosaicState.autoPathSave = false;
        build();
    }
    // Both branches meet here with the same starting point: a selected custom path whose folder
    // does not exist.
    QCOMPARE(mosaicState.pathSavePerso, stored);

    MessageBoxCloser boxes;
    okButton()->click();

    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Dossier introuvable"));
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Le dossier %1 n'existe pas. Choisissez un dossier existant.")
                                      .arg(QDir::toNativeSeparators(stored)));
    QVERIFY(pref->isVisible());
    // The refusal must not create the folder as a side effect.
    QVERIFY(!QFileInfo::exists(stored));
    QCOMPARE(mosaicState.pathSave, QStringLiteral("/before"));
}

void TestPref::ok_data()
{
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("pathRef");
    QTest::addColumn<bool>("uncheckStatistics");
    QTest::addColumn<QString>("pathSave");

    QTest::newRow("custom folder") << true << "/photos/ref/chat.png" << false << "<tmp>";
    // The expected path is the reference's folder: /photos/ref/chat.png gives /photos/ref, and in
    // the next row chat.png, which has no slash, gives an empty path rather than the working
    // directory. The test never creates /photos/ref, so OK must not demand that it exists, as it
    // does for a custom folder.
    QTest::newRow("beside the reference") << false << "/photos/ref/chat.png" << false << "/photos/ref";
    QTest::newRow("reference without folder") << false << "chat.png" << false << "";
    QTest::newRow("statistics refused") << false << "/photos/ref/chat.png" << true << "/photos/ref";
}

void TestPref::ok()
{
    QFETCH(bool, custom);
    QFETCH(QString, pathRef);
    QFETCH(bool, uncheckStatistics);
    QFETCH(QString, pathSave);
    mosaicState.pathRef = pathRef;

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    pathSave.replace(QStringLiteral("<tmp>"), tmp.path());
    build();
    if (custom) {
        QTest::mouseClick(child<QRadioButton>("radioButton_2"), Qt::LeftButton);
        chooseFolder(tmp.path());
    }
    // init() sets the consent to true, so the box starts ticked and one click unticks it.
    if (uncheckStatistics)
        QTest::mouseClick(child<QCheckBox>("connexion_checkBox"), Qt::LeftButton);

    MessageBoxCloser boxes;
    okButton()->click();
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(!pref->isVisible());

    QSettings settings(Config::kFileName, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("autoPathSave")).toBool(), !custom);
    // Without a custom choice the key holds an empty path, since init() removed the file and
    // nothing was chosen.
    QCOMPARE(settings.value(QStringLiteral("pathSavePerso")).toString(),
             custom ? tmp.path() : QString());
    QCOMPARE(mosaicState.autoPathSave, !custom);
    QCOMPARE(mosaicState.pathSave, pathSave);
    QCOMPARE(mosaicState.connexion, !uncheckStatistics);
    // The consent is stored by the main window when it closes, not here.
    QVERIFY(!settings.contains(QStringLiteral("connexion")));
}

void TestPref::cancel_data()
{
    QTest::addColumn<bool>("custom");
    QTest::addColumn<bool>("chooseFolder");
    QTest::addColumn<bool>("uncheckStatistics");
    QTest::addColumn<QList<int>>("icons"); // the message boxes shown, in order
    QTest::addColumn<bool>("staysOpen");

    // Kept as an int so that the column can be a plain QList<int>, the type cancel() collects the
    // recorded icons in.
    const int warning = QMessageBox::Warning;
    QTest::newRow("nothing changed") << false << false << false << QList<int>{} << false;
    // Unticking the statistics box alone brings no warning; in these rows it is the switch to the
    // custom folder that does.
    QTest::newRow("statistics box only") << false << false << true << QList<int>{} << false;
    QTest::newRow("custom folder chosen") << true << true << true << QList<int>{warning} << false;
    // An empty custom path is no reason to keep the window open: Cancel puts the stored choice back.
    QTest::newRow("custom without a folder") << true << false << false << QList<int>{warning} << false;
}

void TestPref::cancel()
{
    QFETCH(bool, custom);
    QFETCH(bool, chooseFolder);
    QFETCH(bool, uncheckStatistics);
    QFETCH(QList<int>, icons);
    QFETCH(bool, staysOpen);

    build();
    if (custom)
        QTest::mouseClick(child<QRadioButton>("radioButton_2"), Qt::LeftButton);
    // The chooser is opened and then cancelled, as an empty string means cancel, so the path is
    // still empty when Cancel is clicked. The fetched bool hides the method of the same name,
    // hence the explicit this.
    if (chooseFolder)
        this->chooseFolder(QString());
    if (uncheckStatistics)
        QTest::mouseClick(child<QCheckBox>("connexion_checkBox"), Qt::LeftButton);

    MessageBoxCloser boxes;
    cancelButton()->click();

    // The whole list is compared, so a second box or a missing one fails too. Once it matches, a
    // non-empty icons guarantees that boxes[0] exists below.
    QList<int> shown;
    for (const auto &box : boxes.boxes)
        shown << box.icon;
    QCOMPARE(shown, icons);
    if (!icons.isEmpty()) {
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("Modifications annulées"));
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Vos modifications ne seront pas prises en compte."));
    }
    QCOMPARE(pref->isVisible(), staysOpen);
    QVERIFY(storedKeys().isEmpty());
    QCOMPARE(mosaicState.pathSave, QStringLiteral("/before"));
    // Still true in the rows that untick the box: Cancel drops that change as well.
    QVERIFY(mosaicState.connexion);
    if (!staysOpen) {
        // No file was stored, so the choice put back is the one init() started from: beside the
        // reference, with no custom folder.
        QVERIFY(mosaicState.autoPathSave);
        QCOMPARE(mosaicState.pathSavePerso, QString());
    }
}

// Three different paths tell the outcomes apart: /stored in the file, the temporary folder as the
// unconfirmed choice and /before in pathSave. After closing, the custom path must be /stored again
// and pathSave untouched. No MessageBoxCloser is prepared, because closing this way is expected to
// bring no warning, unlike Cancel.
void TestPref::titleBarCloseForgetsTheChoice()
{
    store(true, QStringLiteral("/stored"));
    build();
    QTest::mouseClick(child<QRadioButton>("radioButton_2"), Qt::LeftButton);
    QTemporaryDir tmp;
    chooseFolder(tmp.path());
    QCOMPARE(mosaicState.pathSavePerso, tmp.path());
    QVERIFY(!mosaicState.autoPathSave);

    QVERIFY(pref->close());
    QVERIFY(mosaicState.autoPathSave);
    QCOMPARE(mosaicState.pathSavePerso, QStringLiteral("/stored"));
    QCOMPARE(mosaicState.pathSave, QStringLiteral("/before"));
}

QTEST_MAIN(TestPref)
#include "tst_pref.moc"
