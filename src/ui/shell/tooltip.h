#pragma once
// A short help text shown under a widget while the pointer rests on it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace mirvalto {

class Tooltip : public QObject {
    Q_OBJECT
public:
    // Lives as long as `widget` (it is the widget's child); the widget's own
    // handling of the pointer stays in force.
    Tooltip(QWidget* widget, const QString& text, int delay = 500);
    ~Tooltip() override;

    QPointer<QWidget> widget;
    QString text;  // the next showing uses it
    int delay;
    QPointer<QWidget> tooltip_window;

    bool is_pending() const { return timer_.isActive(); }
    void show_tooltip();
    void hide_tooltip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTimer timer_;
};

Tooltip* add_tooltip(QWidget* widget, const QString& text, int delay = 500);

}  // namespace mirvalto
