#pragma once
// Driving the designer's modal windows from a test: an action runs once a
// window of the given type is the active modal window (inside its own event
// loop), as a person would act on it.
#include <functional>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

namespace mirvalto::test {

template <class W>
void when_shown(std::function<void(W*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start();
}

// A key press with Control as the toolkit would deliver it to `target`.
inline void press_ctrl(QWidget* target, Qt::Key key, Qt::KeyboardModifiers extra = Qt::NoModifier,
                       const QString& text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier | extra, text);
    QApplication::sendEvent(target, &press);
}

}  // namespace mirvalto::test
