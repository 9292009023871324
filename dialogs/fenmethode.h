#ifndef TESRA_FENMETHODE_H
#define TESRA_FENMETHODE_H

#include "mosaicstate.h"

#include <QWidget>

namespace Ui {
class FenMethode;
}

// How the tiles are chosen: the method, the likeness method's colour pull and refinement, and the
// photo use limits. What the window keeps between runs (settings.ini) and hands to the render.
struct MethodChoice {
    MatchMethod method = MatchMethod::Classic;
    int pullPercent = 50;  // 0..100
    bool refine = true;
    int maxUses = 0;       // 0: no limit
    bool useEveryPhoto = false;
};

// The method window, opened from the advanced group. OK writes the choice it was given and emits
// chosen(); Cancel or closing leaves it as it was. Controls that do not apply to the method shown
// are greyed.
class FenMethode : public QWidget
{
    Q_OBJECT

public:
    explicit FenMethode(MethodChoice *choice, QWidget *parent = nullptr);
    ~FenMethode() override;

signals:
    void chosen();

private slots:
    void on_method_comboBox_currentIndexChanged(int index);
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    Ui::FenMethode *ui;
    MethodChoice *choice;
};

#endif
