#pragma once
// A collapsible section of the step-4 side panel: a header button with the
// title and, under it, the section's body. The body has a QVBoxLayout that
// the section's owner fills; until something is added it shows a note of
// what will be there.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

namespace mirvalto {

class AccordionSection : public QFrame {
    Q_OBJECT
public:
    AccordionSection(QWidget* parent, const QString& key, const QString& title, const QString& placeholder);

    const QString& key() const { return key_; }
    QPushButton* header() const { return header_; }
    // The container the section's panel goes into.
    QWidget* body() const { return body_; }
    QVBoxLayout* body_layout() const { return layout_; }
    QLabel* placeholder() const { return placeholder_; }

    bool expanded() const { return !body_->isHidden(); }
    void set_expanded(bool expanded);
    void toggle() { set_expanded(!expanded()); }

signals:
    void expanded_changed(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString key_;
    QPushButton* header_;
    QWidget* body_;
    QVBoxLayout* layout_;
    QLabel* placeholder_;
};

}  // namespace mirvalto
