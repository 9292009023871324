#ifndef TESRA_FENINFOCONNEXION_H
#define TESRA_FENINFOCONNEXION_H

#include <QWidget>

class QCloseEvent;

namespace Ui {
class FenInfoConnexion;
}

// Shown at the very first start: explains the usage statistics and asks for them. The box starts
// unticked; only "Ok" with the box ticked allows them, closing the window any other way refuses.
class FenInfoConnexion : public QWidget
{
    Q_OBJECT

public:
    explicit FenInfoConnexion(QWidget *parent = nullptr);
    ~FenInfoConnexion() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_ok_pushButton_clicked();

private:
    Ui::FenInfoConnexion *ui;
    bool answered = false; // closed by "Ok"
};

#endif
