#ifndef TESRA_FENEXPLICATIONEXPORTWEB_H
#define TESRA_FENEXPLICATIONEXPORTWEB_H

#include <QWidget>

namespace Ui {
class FenExplicationExportWeb;
}

// What the web export does, shown each time its check box is ticked, with a link to an example.
class FenExplicationExportWeb : public QWidget
{
    Q_OBJECT

public:
    explicit FenExplicationExportWeb(QWidget *parent = nullptr);
    ~FenExplicationExportWeb() override;

private slots:
    void on_ok_pushButton_clicked();

private:
    Ui::FenExplicationExportWeb *ui;
};

#endif
