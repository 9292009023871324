#ifndef TESRA_FENINFOCONNEXION_H
#define TESRA_FENINFOCONNEXION_H

#include <QWidget>

namespace Ui {
class FenInfoConnexion;
}

// Shown at the very first start: explains the usage statistics and lets the user refuse them.
// Only "Ok" changes the consent; closing the window by its title bar leaves it as it was.
class FenInfoConnexion : public QWidget
{
    Q_OBJECT

public:
    explicit FenInfoConnexion(QWidget *parent = nullptr);
    ~FenInfoConnexion() override;

private slots:
    void on_ok_pushButton_clicked();

private:
    Ui::FenInfoConnexion *ui;
};

#endif
