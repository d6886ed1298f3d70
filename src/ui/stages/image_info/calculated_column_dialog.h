#pragma once
// The small window in which one calculated column of an image list is
// defined: its name, the operation and the sheet columns it works on.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "core/records/value.h"

namespace mirvalto {

class SegmentedButton;

class CalculatedColumnDialog : public QDialog {
    Q_OBJECT
public:
    // `available_columns`: the sheet headers, in sheet order.
    CalculatedColumnDialog(QWidget* parent, std::vector<std::string> available_columns);
    // Shows the window and returns once it is closed.
    void run();

    // `name`, `operation`, `columns` (in sheet order), `formula`; none when cancelled.
    std::optional<Value> result;

    QPointer<QLineEdit> name_entry;
    QPointer<SegmentedButton> operation_choice;
    std::map<std::string, QPointer<QCheckBox>> column_boxes;
    QPointer<QPushButton> ok_button, cancel_button;

    // Tests: called once the window is on screen.
    using Hook = std::function<void(CalculatedColumnDialog&)>;
    static Hook set_hook(Hook hook);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _on_ok();
    std::vector<std::string> columns_;
};

// The operation key of a segment label ("جمع" add, "ضرب" multiply, "تقسیم" divide, "تفریق" subtract).
std::string calculated_operation_of(const QString& label);

}  // namespace mirvalto
