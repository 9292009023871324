// The preview window: how a render is reduced into the view, and the flip to the render before.
#include "fenpreview.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestFenPreview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsHidden();
    void scaling_data();
    void scaling();
    void compareAfterFirstRender();
    void compareAfterSecondRender();
    void onlyTheTwoLatestRendersAreKept();
    void ctrlZCompares();
    void reopensAfterClose();
    void viewsMadeOnThePool();
    void failedRender();

private:
    static QImage filled(int width, int height, QColor colour);
    QColor shownColour() const; // colour at the middle of the label's pixmap, invalid when none
    // The children are found by object name at each call. A rename in the window gives null here,
    // and init() then fails before a test can use the pointer.
    QLabel *label() const { return preview->findChild<QLabel *>(QStringLiteral("label_img")); }
    QPushButton *button() const
    {
        return preview->findChild<QPushButton *>(QStringLiteral("button_ancienRendu"));
    }

    FenPreview *preview = nullptr;
};

void TestFenPreview::init()
{
    preview = new FenPreview(nullptr);
    QVERIFY(label());
    QVERIFY(button());
}

void TestFenPreview::cleanup()
{
    // cleanup() also runs after a failed check, so the window is freed here and not at the end of
    // each test.
    delete preview;
    preview = nullptr;
}

QImage TestFenPreview::filled(int width, int height, QColor colour)
{
    // The format has no alpha channel, and a uniform colour stays the same when reduced, so the
    // tests can compare colours exactly.
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

QColor TestFenPreview::shownColour() const
{
    const QPixmap pix = label()->pixmap();
    if (pix.isNull())
        return QColor();
    return pix.toImage().pixelColor(pix.width() / 2, pix.height() / 2);
}

void TestFenPreview::startsHidden()
{
    QVERIFY(!preview->isVisible());
    QCOMPARE(preview->size(), QSize(524, 333));
    // Equal minimum and maximum sizes keep the user from resizing the window, so the view keeps
    // its dimensions.
    QCOMPARE(preview->minimumSize(), preview->maximumSize());
    QVERIFY(button()->isCheckable());
    QVERIFY(!button()->isChecked());
}

void TestFenPreview::scaling_data()
{
    QTest::addColumn<QSize>("render");
    QTest::addColumn<QSize>("shown");
    // The smaller of the two factors wins: 500/2000 = 0.25 against 280/1000 = 0.28, so 2000 x 1000
    // becomes 500 x 250.
    QTest::newRow("wide") << QSize(2000, 1000) << QSize(500, 250);
    // Here the height decides: 280/2000 = 0.14, and 1000 x 0.14 = 140.
    QTest::newRow("tall") << QSize(1000, 2000) << QSize(140, 280);
    QTest::newRow("small, not enlarged") << QSize(400, 200) << QSize(400, 200);
    QTest::newRow("exactly the view") << QSize(500, 280) << QSize(500, 280);
    // The other side is rounded down: 100 x 500 / 501 is about 99.8, and 99 is expected.
    QTest::newRow("one pixel too wide") << QSize(501, 100) << QSize(500, 99);
    QTest::newRow("one pixel too high") << QSize(100, 281) << QSize(99, 280);
}

void TestFenPreview::scaling()
{
    QFETCH(QSize, render);
    QFETCH(QSize, shown);

    preview->NouveauRendu(filled(render.width(), render.height(), Qt::red));
    QVERIFY(preview->isVisible());
    // A mosaic larger than the view is reduced on the pool, and shown once it is.
    QTRY_COMPARE(label()->pixmap().size(), shown);
    QCOMPARE(shownColour(), QColor(Qt::red));
    // A view smaller than the label sits in its middle.
    QCOMPARE(label()->alignment(), Qt::AlignCenter);
    QCOMPARE(label()->size(), QSize(500, 280));
}

void TestFenPreview::compareAfterFirstRender()
{
    preview->NouveauRendu(filled(300, 200, Qt::red));

    // There is no earlier render yet. A QLabel holds either a pixmap or a text, so showing the
    // message also leaves the pixmap null.
    button()->click();
    QVERIFY(button()->isChecked());
    QVERIFY(label()->pixmap().isNull());
    QCOMPARE(label()->text(), QStringLiteral("Aucune image"));

    button()->click();
    QVERIFY(!button()->isChecked());
    QCOMPARE(shownColour(), QColor(Qt::red));
}

void TestFenPreview::compareAfterSecondRender()
{
    preview->NouveauRendu(filled(300, 200, Qt::red));
    preview->NouveauRendu(filled(3000, 2000, Qt::blue));
    QTRY_COMPARE(shownColour(), QColor(Qt::blue));

    button()->click();
    QCOMPARE(shownColour(), QColor(Qt::red));
    QCOMPARE(label()->pixmap().size(), QSize(300, 200));

    button()->click();
    QCOMPARE(shownColour(), QColor(Qt::blue));
    QCOMPARE(label()->pixmap().size(), QSize(420, 280));
}

void TestFenPreview::onlyTheTwoLatestRendersAreKept()
{
    // Three renders with a flip in between: the pair to compare has to move on from red and green
    // to green and blue, even while the older view is showing.
    preview->NouveauRendu(filled(300, 200, Qt::red));
    preview->NouveauRendu(filled(300, 200, Qt::green));
    button()->click(); // showing the green one's predecessor
    QCOMPARE(shownColour(), QColor(Qt::red));

    // A new render unchecks the button and shows itself; the one before it is now green.
    preview->NouveauRendu(filled(300, 200, Qt::blue));
    QVERIFY(!button()->isChecked());
    QCOMPARE(shownColour(), QColor(Qt::blue));
    button()->click();
    QCOMPARE(shownColour(), QColor(Qt::green));
}

void TestFenPreview::ctrlZCompares()
{
    preview->NouveauRendu(filled(300, 200, Qt::red));
    preview->NouveauRendu(filled(300, 200, Qt::blue));
    // A shortcut is matched only in the active window, so the key must wait for the activation.
    preview->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(preview));

    // A button's shortcut clicks it the animated way, a moment after the key.
    QTest::keyClick(preview, Qt::Key_Z, Qt::ControlModifier);
    // QTRY_VERIFY keeps the event loop running while it polls; a plain QVERIFY would look before
    // the animated click has finished.
    QTRY_VERIFY(button()->isChecked());
    QCOMPARE(shownColour(), QColor(Qt::red));

    QTest::keyClick(preview, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(!button()->isChecked());
    QCOMPARE(shownColour(), QColor(Qt::blue));
}

void TestFenPreview::reopensAfterClose()
{
    preview->NouveauRendu(filled(300, 200, Qt::red));
    // Leaves the button checked on purpose: the next render then has both a closed window to
    // reopen and a checked button to reset.
    button()->click();
    QVERIFY(button()->isChecked());

    QVERIFY(preview->close());
    QVERIFY(!preview->isVisible());

    preview->NouveauRendu(filled(300, 200, Qt::blue));
    QVERIFY(preview->isVisible());
    QVERIFY(!button()->isChecked());
    QCOMPARE(shownColour(), QColor(Qt::blue));
    // Closing kept the views: the red one is still there to compare with.
    button()->click();
    QCOMPARE(shownColour(), QColor(Qt::red));
}

// Renders that come faster than their views are made: each view lands in its own place.
void TestFenPreview::viewsMadeOnThePool()
{
    preview->NouveauRendu(filled(3000, 2000, Qt::red));
    preview->NouveauRendu(filled(2000, 3000, Qt::blue));
    QTRY_COMPARE(shownColour(), QColor(Qt::blue));
    QCOMPARE(label()->pixmap().size(), QSize(186, 280));
    button()->click();
    QTRY_COMPARE(shownColour(), QColor(Qt::red));
    QCOMPARE(label()->pixmap().size(), QSize(420, 280));

    // The button down while the latest view is made: the one before stays shown.
    preview->NouveauRendu(filled(3000, 2000, Qt::green));
    button()->click();
    QVERIFY(button()->isChecked());
    QTRY_COMPARE(shownColour(), QColor(Qt::blue));
    button()->click();
    QTRY_COMPARE(shownColour(), QColor(Qt::green));
}

void TestFenPreview::failedRender()
{
    // A null image plays the failed render: the window still opens, with no pixmap in the label.
    preview->NouveauRendu(QImage());
    QVERIFY(preview->isVisible());
    QVERIFY(label()->pixmap().isNull());

    preview->NouveauRendu(filled(300, 200, Qt::blue));
    // No image came before the blue one, so the flip gives the message, and the second click must
    // bring the blue one back.
    button()->click();
    QCOMPARE(label()->text(), QStringLiteral("Aucune image"));
    button()->click();
    QCOMPARE(shownColour(), QColor(Qt::blue));
}

QTEST_MAIN(TestFenPreview)
#include "tst_fenpreview.moc"
