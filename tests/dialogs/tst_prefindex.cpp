// The preferences' library index line: its size on disk, and the button that empties it after a
// confirmation.
#include "pref.h"

#include "appstate.h"
#include "dialogtestkit.h"
#include "tilelibrary.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestPrefIndex : public QObject
{
    Q_OBJECT

private slots:
    void answer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("confirmed: emptied") << true;
        QTest::newRow("refused: kept") << false;
    }

    // Runs the whole path once per answer: scan six pictures into an index on disk, open the
    // preferences on it, press the button, answer the box, then read the index back.
    void answer()
    {
        QFETCH(bool, yes);
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("lib"))));
        for (int i = 0; i < 6; ++i) {
            // Width and colour both depend on i, so the six pictures differ; at i = 5 the fill is
            // (200, 105, 90), still inside the channel range.
            QImage img(120 + i, 90, QImage::Format_RGB32);
            img.fill(qRgb(40 * i, 255 - 30 * i, 90));
            QVERIFY(img.save(tmp.filePath(QStringLiteral("lib/p%1.png").arg(i))));
        }
        LibraryIndex index(tmp.filePath(QStringLiteral("cache/index.sqlite")));
        mosaicState.index = &index;
        mosaicState.imgBaseSize = 40;
        mosaicState.ratio = 1.0f;
        mosaicState.indexTileSizes = {QSize(40, 40)};
        QVERIFY(analyseBaseDir(mosaicState, QDir(tmp.filePath(QStringLiteral("lib"))), {}));
        // Drops the scan's result held in memory, leaving the index as the place where the six
        // pictures are recorded.
        mosaicState.baseDirs.clear();

        Pref pref;
        pref.show();
        auto *label = pref.findChild<QLabel *>(QStringLiteral("indexSize_label"));
        QVERIFY(label);
        QVERIFY2(label->text().startsWith(QStringLiteral("Index de la bibliothèque : ")), qPrintable(label->text()));
        QVERIFY(label->text().contains(pref.locale().formattedDataSize(index.sizeOnDisk())));

        QString question;
        // Set up before the click, because the box is answered while click() is still running and
        // question is read right after it.
        whenModal<QMessageBox>([&question, yes](QMessageBox *box) {
            question = box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        pref.findChild<QPushButton *>(QStringLiteral("clearIndex_pushButton"))->click();
        QVERIFY(question.startsWith(QStringLiteral("Vider l'index de la bibliothèque ?")));
        // The size is read afresh here, so after a Yes the label must have followed the emptied
        // index.
        QVERIFY(label->text().contains(pref.locale().formattedDataSize(index.sizeOnDisk())));
        IndexSession session(&index);
        QCOMPARE(session.picturesIn(tmp.filePath(QStringLiteral("lib")), false, {}).size(), yes ? 0 : 6);
        // mosaicState outlives this function, while index is a local object that is about to be
        // destroyed.
        mosaicState.index = nullptr;
    }
};

QTEST_MAIN(TestPrefIndex)
#include "tst_prefindex.moc"
