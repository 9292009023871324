#ifndef TESRA_WINDOWFIXTURE_H
#define TESRA_WINDOWFIXTURE_H

// The state a window test starts from and what it checks at its end, for the tests' init() and
// cleanup(), and the secondary windows opened from the advanced group.

#include "windowtestkit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace WindowTestKit {

class WindowFixture
{
protected:
    // No settings file (or one of `settings` when given), the engine's state as before any window,
    // the file choosers answering from `answers`, a temporary folder and a watcher of the dialogs.
    void setUpWindowTest(const char *settings = nullptr)
    {
        removeSettingsFile();
        if (settings)
            writeSettingsFile(settings);
        resetEngineState();
        installChoosers();
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        dialogs = std::make_unique<DialogWatcher>();
    }

    // The window, the watcher and the folder gone; no chooser was asked more than it had answers for.
    void tearDownWindowTest()
    {
        window.reset();
        dialogs.reset();
        tmp.reset();
        QCOMPARE(answers.unexpected, 0);
    }

    QString file(const QString &name) const { return tmp->path() + QLatin1Char('/') + name; }

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<DialogWatcher> dialogs;
    std::unique_ptr<FenPrinc> window;
};

// Opens the secondary window of type Dialog from the advanced group's button `button`, lets `fill`
// set it and answers OK.
template <typename Dialog>
void answerFromAdvancedGroup(FenPrinc &window, const char *button, const std::function<void(Dialog &)> &fill)
{
    child<QGroupBox>(window, "groupBox")->setChecked(true);
    auto *opener = child<QPushButton>(window, button);
    QVERIFY(opener && opener->isEnabled());
    opener->click();
    Dialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<Dialog *>(w); found && found->isVisible())
            dialog = found;
    QVERIFY(dialog);
    fill(*dialog);
    dialog->template findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
}

} // namespace WindowTestKit

#endif
