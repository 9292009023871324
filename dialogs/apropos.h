#ifndef TESRA_APROPOS_H
#define TESRA_APROPOS_H

#include <QWidget>

namespace Ui {
class APropos;
}

// The about window: logos, version, the links to the web site and to the social-network page, and
// how many mosaics were made so far (read when the window is built).
class APropos : public QWidget
{
    Q_OBJECT

public:
    explicit APropos(QWidget *parent = nullptr);
    ~APropos() override;

private:
    Ui::APropos *ui;
};

#endif
