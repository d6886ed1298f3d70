#pragma once
// A row of joined buttons of which exactly one is selected: a small choice
// shown all at once (a few qualities, a few source tabs).
#include <functional>
#include <vector>

#include <QButtonGroup>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QStringList>

namespace mirvalto {

class SegmentedButton : public QFrame {
    Q_OBJECT
public:
    // `values` in order; with `right_to_left` the first stands at the right.
    SegmentedButton(QWidget* parent, const QStringList& values, bool right_to_left = false, int height = 36);

    // Selects the segment of that value without calling on_change; an unknown
    // value leaves the selection.
    void set(const QString& value);
    // The selected value (empty before any selection).
    QString get() const;
    const QStringList& values() const { return values_; }
    // The button of a value, or nullptr (for tests and tooltips).
    QPushButton* button(const QString& value) const;

    // Called with the value when the user selects a segment.
    std::function<void(const QString&)> on_change;

private:
    void restyle();

    QStringList values_;
    QButtonGroup group_;
    std::vector<QPushButton*> buttons_;
};

}  // namespace mirvalto
