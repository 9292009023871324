/*
 * Shows a MethodChoice in the window's controls and writes it back only on OK, then emits
 * chosen(). Index 1 of the method list stands for Likeness and index 0 for Classic in the
 * constructor, the greying slot and the OK slot, so the order of the two items must not change.
 */
#include "fenmethode.h"
#include "ui_fenmethode.h"

FenMethode::FenMethode(MethodChoice *choice, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::FenMethode)
    , choice(choice)
{
    ui->setupUi(this);
    ui->method_comboBox->addItem(tr("Classique"));
    ui->method_comboBox->addItem(tr("Ressemblance"));
    ui->maxUses_spinBox->setSpecialValueText(tr("sans limite"));
    ui->method_comboBox->setCurrentIndex(choice->method == MatchMethod::Likeness ? 1 : 0);
    ui->pull_slider->setValue(choice->pullPercent);
    ui->refine_checkBox->setChecked(choice->refine);
    ui->maxUses_spinBox->setValue(choice->maxUses);
    ui->everyPhoto_checkBox->setChecked(choice->useEveryPhoto);
    auto showPull = [this](int percent) { ui->pullValue_label->setText(tr("%1 %").arg(percent)); };
    connect(ui->pull_slider, &QSlider::valueChanged, this, showPull);
    // The slider was set before the connection existed, so the label needs this first call; the
    // next line does the same for the greying.
    showPull(choice->pullPercent);
    on_method_comboBox_currentIndexChanged(ui->method_comboBox->currentIndex());
}

FenMethode::~FenMethode()
{
    delete ui;
}

void FenMethode::on_method_comboBox_currentIndexChanged(int index)
{
    // The pull and the refinement belong to the likeness method; the use limits to both.
    const bool likeness = index == 1;
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (QWidget *w : {static_cast<QWidget *>(ui->pull_label), static_cast<QWidget *>(ui->pull_slider),
                       static_cast<QWidget *>(ui->pullValue_label), static_cast<QWidget *>(ui->refine_checkBox)})
        w->setEnabled(likeness);
}

void FenMethode::on_buttonBox_accepted()
{
    // Greyed controls are saved too, so the pull and refinement settings are still there when the
    // user returns to Likeness.
    choice->method = ui->method_comboBox->currentIndex() == 1 ? MatchMethod::Likeness : MatchMethod::Classic;
    choice->pullPercent = ui->pull_slider->value();
    choice->refine = ui->refine_checkBox->isChecked();
    choice->maxUses = ui->maxUses_spinBox->value();
    choice->useEveryPhoto = ui->everyPhoto_checkBox->isChecked();
    emit chosen();
    close();
}

void FenMethode::on_buttonBox_rejected()
{
    close();
}
