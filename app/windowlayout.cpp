// The main window's central area in layouts: it grows with the window, the library table taking
// the extra height and width, and starts at the form's size.
//
// The form places its widgets by position. The blocks keep their inner geometry (the parameter
// group and the information group are drawn at their form size); the layouts place the blocks,
// and the library group, whose table is the part worth growing, gets a layout of its own.
#include "fenprinc.h"
#include "ui_fenprinc.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {

// Keeps the library's picture over its group's title, where the title leaves room for it, as the
// group moves and grows.
class TitlePicture : public QObject
{
public:
    TitlePicture(QWidget *group, QWidget *picture)
        : QObject(group)
        , group(group)
        , picture(picture)
        , offset(picture->pos() - group->pos())
    {
        group->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            picture->move(group->pos() + offset);
            picture->raise();
        }
        return false;
    }

private:
    QWidget *group;
    QWidget *picture;
    QPoint offset;
};

void fixAtFormSize(QWidget *w)
{
    w->setFixedSize(w->size());
}

// The buttons on a group's title line, in a row after its title (whose length depends on the
// language and the font), each as wide as its text needs, the last one ending inside the group.
void placeAfterTitle(QGroupBox *group, std::initializer_list<QPushButton *> buttons)
{
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | (group->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
    const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    int x = std::max((*buttons.begin())->x(), label.x() + group->fontMetrics().horizontalAdvance(group->title()) + 6);
    int width = 0;
    for (QPushButton *button : buttons)
        width += std::max(button->width(), button->sizeHint().width()) + 4;
    x = std::max(0, std::min(x, group->width() - width));
    for (QPushButton *button : buttons) {
        const int w = std::max(button->width(), button->sizeHint().width());
        button->setGeometry(x, button->y(), w, button->height());
        x += w + 4;
    }
}

} // namespace

void FenPrinc::layOutWindow()
{
    const QSize formSize = size();
    QWidget *central = centralWidget();

    // The library group: the table over its two buttons.
    auto *library = new QGridLayout(ui->groupBox_7);
    library->setContentsMargins(10, 24, 10, 10);
    library->setHorizontalSpacing(9);
    library->setVerticalSpacing(9);
    library->addWidget(ui->baseDir_tableView, 0, 0, 1, 2);
    library->addWidget(ui->addBaseDir_button, 1, 0);
    library->addWidget(ui->delBaseDir_button, 1, 1);
    for (QWidget *button : {ui->addBaseDir_button, ui->delBaseDir_button})
        button->setMinimumHeight(button->height());
    ui->groupBox_7->setMinimumSize(ui->groupBox_7->size());
    new TitlePicture(ui->groupBox_7, ui->label_4);

    // The information group's values start at a fixed column: it may grow in width only.
    ui->groupBox_3->setMinimumSize(ui->groupBox_3->size());
    ui->groupBox_3->setFixedHeight(ui->groupBox_3->height());
    fixAtFormSize(ui->groupBox);
    placeAfterTitle(ui->groupBox, {ui->method_pushButton, ui->print_pushButton});

    // The reference row: its picture and caption over the path and its button.
    auto *captionRow = new QHBoxLayout;
    captionRow->setSpacing(0);
    ui->label_15->setFixedSize(ui->label_15->size());
    captionRow->addWidget(ui->label_15);
    captionRow->addWidget(ui->label_5, 1);
    auto *pathRow = new QHBoxLayout;
    pathRow->setSpacing(9);
    ui->pathRef_lineEdit->setMinimumSize(ui->pathRef_lineEdit->size());
    ui->toolButton->setFixedSize(ui->toolButton->size());
    pathRow->addWidget(ui->pathRef_lineEdit, 1);
    pathRow->addWidget(ui->toolButton);
    auto *reference = new QVBoxLayout;
    reference->setSpacing(0);
    reference->setContentsMargins(10, 0, 0, 0);
    reference->addLayout(captionRow);
    reference->addLayout(pathRow);

    // The tile modes, right-aligned over the parameters.
    auto *modes = new QHBoxLayout;
    modes->setSpacing(0);
    modes->addStretch(1);
    modes->addWidget(ui->label_16);
    modes->addSpacing(2);
    for (QWidget *button : {ui->tileFixe_button, ui->tileVariable_button}) {
        button->setFixedSize(button->size());
        modes->addWidget(button);
    }
    modes->addSpacing(33);

    // The web export, outside the advanced group: it is no setting of the mosaic itself.
    auto *web = new QHBoxLayout;
    web->setContentsMargins(10, 0, 0, 0);
    web->addWidget(ui->exportationWeb_checkBox);
    web->addWidget(ui->exportationWebZoom_checkBox);
    web->addStretch(1);

    auto *left = new QVBoxLayout;
    left->setSpacing(6);
    left->addLayout(reference);
    left->addWidget(ui->groupBox_7, 1);
    left->addWidget(ui->groupBox_3);

    auto *right = new QVBoxLayout;
    right->setSpacing(6);
    right->addLayout(modes);
    right->addWidget(ui->groupBox);
    right->addLayout(web);
    right->addStretch(1);

    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(10, 4, 12, 4);
    grid->setHorizontalSpacing(19);
    grid->setVerticalSpacing(8);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    ui->LancerMoz->setMinimumHeight(ui->LancerMoz->height());
    grid->addWidget(ui->LancerMoz, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);

    // The form's size to start with, or what the layout needs when that is more (longer texts
    // in another language, a larger font).
    resize(formSize.expandedTo(minimumSizeHint()));
}
