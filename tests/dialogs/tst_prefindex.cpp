// The preferences' library index lines: its size on disk, what each tile size holds, the button
// that empties it after a confirmation, and its size limit.
#include "pref.h"

#include "appstate.h"
#include "config.h"
#include "dialogtestkit.h"
#include "tilelibrary.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Makes folder with count pictures in it, each of its own colour and width.
bool makePictures(const QString &folder, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < count; ++i) {
        QImage img(120 + i, 90, QImage::Format_RGB32);
        img.fill(qRgb(40 * i, 255 - 30 * i, 90));
        if (!img.save(folder + QStringLiteral("/p%1.png").arg(i)))
            return false;
    }
    return true;
}

} // namespace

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

    void answer()
    {
        QFETCH(bool, yes);
        QTemporaryDir tmp;
        QVERIFY(makePictures(tmp.filePath(QStringLiteral("lib")), 6));
        LibraryIndex index(tmp.filePath(QStringLiteral("cache/index.sqlite")));
        mosaicState.index = &index;
        mosaicState.imgBaseSize = 40;
        mosaicState.ratio = 1.0f;
        mosaicState.indexTileSizes = {QSize(40, 40)};
        QVERIFY(analyseBaseDir(mosaicState, QDir(tmp.filePath(QStringLiteral("lib"))), {}));
        mosaicState.baseDirs.clear();

        Pref pref;
        pref.show();
        auto *label = pref.findChild<QLabel *>(QStringLiteral("indexSize_label"));
        QVERIFY(label);
        QVERIFY2(label->text().startsWith(QStringLiteral("Index de la bibliothèque : ")), qPrintable(label->text()));
        QVERIFY(label->text().contains(pref.locale().formattedDataSize(index.sizeOnDisk())));

        QString question;
        whenModal<QMessageBox>([&question, yes](QMessageBox *box) {
            question = box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        pref.findChild<QPushButton *>(QStringLiteral("clearIndex_pushButton"))->click();
        QVERIFY(question.startsWith(QStringLiteral("Vider l'index de la bibliothèque ?")));
        QVERIFY(label->text().contains(pref.locale().formattedDataSize(index.sizeOnDisk())));
        IndexSession session(&index);
        QCOMPARE(session.picturesIn(tmp.filePath(QStringLiteral("lib")), false, {}).size(), yes ? 0 : 6);
        mosaicState.index = nullptr;
    }

    // Each tile size the index holds pictures of is named with what they take, the size used last
    // first; the limit shown is the stored one, and OK stores the new one and gives it to the index.
    void tileSizesAndLimit()
    {
        QTemporaryDir tmp;
        QVERIFY(makePictures(tmp.filePath(QStringLiteral("lib")), 4));
        LibraryIndex index(tmp.filePath(QStringLiteral("cache/index.sqlite")));
        mosaicState.index = &index;
        mosaicState.ratio = 1.0f;
        for (int tile : {20, 40}) {
            mosaicState.indexTileSizes = {QSize(tile, tile)};
            QVERIFY(analyseBaseDir(mosaicState, QDir(tmp.filePath(QStringLiteral("lib"))), {}));
            mosaicState.baseDirs.clear();
        }
        const QList<LibraryIndex::TileSizeUse> held = index.tileSizes();
        QCOMPARE(held.size(), 2);
        QVERIFY(Config::setValue(Config::Key::IndexSizeLimit, 300));
        mosaicState.autoPathSave = true; // beside the reference: OK asks for no folder

        Pref pref;
        pref.show();
        const QString text = pref.findChild<QLabel *>(QStringLiteral("indexTiles_label"))->text();
        const QString first = QStringLiteral("Carreaux de 40 × 40 : %1").arg(pref.locale().formattedDataSize(held.at(0).bytes));
        const QString second = QStringLiteral("Carreaux de 20 × 20 : %1").arg(pref.locale().formattedDataSize(held.at(1).bytes));
        QCOMPARE(text, first + QLatin1Char('\n') + second);
        auto *limit = pref.findChild<QSpinBox *>(QStringLiteral("indexLimit_spinBox"));
        QCOMPARE(limit->value(), 300);
        limit->setValue(0);
        QCOMPARE(limit->text(), QStringLiteral("automatique"));
        limit->setValue(512);
        pref.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(Config::value(Config::Key::IndexSizeLimit).toInt(), 512);
        QCOMPARE(index.sizeLimit(), qint64(512) << 20);
        QCOMPARE(windowLibraryIndex().sizeLimit(), qint64(512) << 20);
        applyIndexSizeLimit(0);
        QVERIFY(Config::setValue(Config::Key::IndexSizeLimit, 0));
        mosaicState.index = nullptr;
    }
};

QTEST_MAIN(TestPrefIndex)
#include "tst_prefindex.moc"
