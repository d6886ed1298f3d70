#pragma once
// Helpers for the shell's widget tests: a short event-loop spin and a
// recorder that answers themed dialogs instead of a user.
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSize>
#include <QString>
#include <QTimer>

#include "ui/shell/dialogs.h"

namespace mirvalto::test {

inline void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

struct RecordedDialog {
    DialogKind kind;
    QString title;
    QString message;
    QSize size;
    QPoint pos;
};

// Records every themed dialog and closes it with `answer` (confirmations get
// it as their result).
class DialogRecorder {
public:
    explicit DialogRecorder(bool answer = true) : answer(answer) {
        previous_ = set_dialog_hook([this](const ShownDialog& d) -> std::optional<bool> {
            dialogs.push_back({d.kind, d.title, d.message, d.window->size(), d.window->pos()});
            return this->answer;
        });
    }
    ~DialogRecorder() { set_dialog_hook(std::move(previous_)); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    bool answer;
    std::vector<RecordedDialog> dialogs;

    std::vector<QString> messages() const {
        std::vector<QString> out;
        for (const auto& d : dialogs) out.push_back(d.message);
        return out;
    }

private:
    DialogHook previous_;
};

}  // namespace mirvalto::test
