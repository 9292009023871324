#ifndef TESRA_TEST_DIALOGTESTKIT_H
#define TESRA_TEST_DIALOGTESTKIT_H

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>

// Answers the modal message boxes a piece of code opens: while it is alive, every message box that
// becomes the active modal window is recorded and closed with its OK button.
class MessageBoxCloser
{
public:
    struct Box {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    MessageBoxCloser()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Clicking OK hides the box at once, so a box is never answered twice.
            if (!box || !box->isVisible())
                return;
            boxes.append({box->icon(), box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        });
        timer.start();
    }

    QList<Box> boxes;

private:
    QTimer timer;
};

// Runs `answer` on the first modal window of type T that appears (a file dialog, typically).
template <typename T>
void whenModal(std::function<void(T *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start();
}

#endif
