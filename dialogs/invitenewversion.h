#ifndef TESRA_INVITENEWVERSION_H
#define TESRA_INVITENEWVERSION_H

#include <QDialog>

namespace Ui {
class InviteNewVersion;
}

// Shown when the version check says a newer version is online: Open goes to the web site.
class InviteNewVersion : public QDialog
{
    Q_OBJECT

public:
    explicit InviteNewVersion(QWidget *parent = nullptr);
    ~InviteNewVersion() override;

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    Ui::InviteNewVersion *ui;
};

#endif
