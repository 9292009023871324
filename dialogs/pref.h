#ifndef TESRA_PREF_H
#define TESRA_PREF_H

#include <QWidget>

class QCloseEvent;

namespace Ui {
class Pref;
}

// The preferences window: where the finished mosaic is saved and whether anonymous usage
// statistics may be sent. Its two radio buttons and the folder chooser act on the engine state at
// once; OK stores the choice in settings.ini, Cancel (or closing the window) puts it back.
class Pref : public QWidget
{
    Q_OBJECT

public:
    explicit Pref(QWidget *parent = nullptr);
    ~Pref() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_save_toolButton_clicked();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_radioButton_clicked();
    void on_radioButton_2_clicked();
    void on_clearIndex_pushButton_clicked();

private:
    bool customPathIsEmpty() const;
    void showEmptyPath();
    void restoreStoredChoice();
    void showIndexSize();

    Ui::Pref *ui;
    bool confirmed = false; // OK went through: closing keeps the new choice
};

#endif
