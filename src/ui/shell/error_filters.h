#pragma once
// The two filters for harmless toolkit errors: Qt's own messages, and errors
// that escape an event handler. Both drop, with a DEBUG record, only errors
// about commands that reached a destroyed window; everything else goes on to
// the handler that was there before (messages) or to the error log (events).
#include <QApplication>

namespace mirvalto {

// Installs the message filter for the whole process; the previous handler
// gets every message the filter does not drop.
void install_message_filter();
void remove_message_filter();

// The application object: no error raised in an event handler crosses the
// event loop.
class MirvaltoApplication : public QApplication {
    Q_OBJECT
public:
    MirvaltoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace mirvalto
