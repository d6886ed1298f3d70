/*
 * Turns the property rows of the selected element into live editors and sends confirmed values
 * back to the engine. refresh() retires the old content widget, asks property_model() for rows and
 * passes them to build_row(), which creates and connects the widgets. Their handlers call edit(),
 * which hands the engine's redraw to the modal's apply(); that may call refresh() again, so an
 * edit can replace the widget that sent it. Widgets are found again by object names such as
 * prop:key and prop:key:part. Edits go to built_for as it stands when the handler runs.
 */
#include "ui/designer/properties_panel.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QSlider>
#include <QTimer>

#include "core/logging/logger.h"
#include "ui/designer/designer_widgets.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

using namespace designer;

namespace {

constexpr int kDefaultFont = 12;

QString q(const std::string& s) { return QString::fromStdString(s); }

// The test is for a null part, not an empty one. A null part gives "prop:key", while an empty but
// non-null part gives "prop:key:", the name row_button() looks up when no value is passed.
QString row_name(const std::string& key, const QString& part = QString()) {
    return QStringLiteral("prop:") + q(key) + (part.isNull() ? QString() : QStringLiteral(":") + part);
}

QPushButton* styled_button(const QString& text, QWidget* parent, int width, int height, int font,
                           const std::string& fill = {}, const std::string& hover = {}) {
    return designer_button(text, parent, width, height, font > 0 ? font : kDefaultFont, fill, hover);
}

ConfirmEntry* number_entry(const QString& text, QWidget* parent, int font, bool on_leave) {
    auto* e = new ConfirmEntry(text, parent, on_leave);
    e->setFont(get_font(font));
    // Numbers and colours read left to right, also inside a Persian window.
    e->setLayoutDirection(Qt::LeftToRight);
    return e;
}

// The maximum width is what makes word wrap take effect; without it a long text would ask for a
// wider column. The "nothing selected" text passes 10000, which in practice lifts the limit.
QLabel* grey_label(const QString& text, QWidget* parent, int font, int wrap_width, Qt::Alignment align) {
    auto* l = designer_label(text, parent, font, false, align);
    l->setWordWrap(true);
    l->setMaximumWidth(wrap_width);
    l->setStyleSheet(QStringLiteral("QLabel { color: gray; background: transparent; }"));
    return l;
}

// A one-line row of widgets inside `parent`.
QHBoxLayout* line_in(QWidget* parent, QWidget** line, int spacing = 4) {
    *line = new QWidget(parent);
    // The layout installs itself on the new container. The caller receives that container through
    // `line` and still has to add it to its own column.
    auto* h = new QHBoxLayout(*line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    return h;
}

// The slider position of a stored value and back.
int slider_position(const PropertyRow& row) {
    // Text that is not a number reads as 0 and is then clamped like a stored value outside the
    // range, so the position stays within 0 and slider_steps. std::clamp requires slider_min not
    // to exceed slider_max.
    const double v = std::clamp(q(row.shown).toDouble(), row.slider_min, row.slider_max);
    const double span = row.slider_max - row.slider_min;
    // With a range of 0 to 1 and 100 steps, a stored 0.25 gives position 25. A range of zero width
    // has nothing to divide by and gives position 0.
    return span > 0 ? static_cast<int>(std::lround((v - row.slider_min) / span * row.slider_steps)) : 0;
}

// The inverse of slider_position(). With a range of 0 to 1 and 100 steps, position 7 gives "0.07":
// twelve significant digits hide binary rounding noise, and the 'g' format drops trailing zeros.
std::string slider_value(const PropertyRow& row, int position) {
    // The range is multiplied by the position before the division, which keeps the sum in double;
    // position / slider_steps alone would be an integer division. std::max keeps a step count of 0
    // from dividing by zero.
    const double v = row.slider_min + (row.slider_max - row.slider_min) * position / std::max(1, row.slider_steps);
    return QString::number(v, 'g', 12).toStdString();
}

}  // namespace

PropertiesPanel::PropertiesPanel(QWidget* parent, TemplateBuilderModal* modal) : QFrame(parent), modal_(modal) {
    setObjectName(QStringLiteral("properties_panel"));
    setStyleSheet(QStringLiteral("QFrame#properties_panel { background-color: %1; border-radius: 12px; }")
                      .arg(ThemeManager::get_color("bg_tertiary")));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(10, 10, 10, 10);
    column_->setSpacing(5);
    column_->addWidget(designer_label(q(PROPERTIES_TITLE), this, 15, true));
    // A cancelled dialog returns an empty string, which change_picture() takes as "leave the
    // picture alone".
    choose_picture = [](QWidget* over) {
        return QFileDialog::getOpenFileName(over, QStringLiteral("انتخاب تصویر"), QString(),
                                            QStringLiteral("تصاویر (*.png *.jpg *.jpeg *.gif *.bmp);;همه فایلها (*.*)"));
    };
    // Building at once means that the modal's editor must exist before this panel is constructed.
    refresh();
}

QPushButton* PropertiesPanel::row_button(const QString& key, const QString& value) const {
    return content ? content->findChild<QPushButton*>(QStringLiteral("prop:") + key + QStringLiteral(":") + value)
                   : nullptr;
}

void PropertiesPanel::refresh() {
    QString focused;
    // Remembered so that focus is given back just when the same element is rebuilt, not when the
    // selection moved to another one whose rows may have the same names.
    const ElementId previous = built_for;
    if (content) {
        // The editors being thrown away write nothing more.
        for (auto* e : content->findChildren<ConfirmEntry*>()) e->on_confirm = nullptr;
        for (auto* t : content->findChildren<ConfirmTextBox*>()) t->on_confirm = nullptr;
        // Check boxes, menus, sliders and buttons report through Qt signals rather than
        // on_confirm, so they are silenced separately.
        for (auto* w : content->findChildren<QWidget*>()) w->blockSignals(true);
        // Read before hide(), because hiding a widget that holds the focus moves the focus
        // elsewhere. For the same reason the confirm callbacks are cleared first: losing the focus
        // could otherwise count as leaving the entry and write its old text.
        QWidget* f = QApplication::focusWidget();
        if (f && content->isAncestorOf(f)) focused = f->objectName();
        content->hide();
        // Deletion waits for the event loop because refresh() can run inside a signal handler of
        // one of these widgets. Deleting at once would destroy the sender while its handler is
        // still on the stack.
        content->deleteLater();
    }
    // The label was a child of the old content, so the pointer would dangle once that content is
    // deleted.
    nothing_label = nullptr;
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("properties_content"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    // The old content may still be in this column until its deferred deletion, but being hidden it
    // takes up no room.
    column_->addWidget(content);

    const auto& editor = modal_->editor();
    built_for = editor.selection();
    const PropertyModel model = property_model(editor.document(), built_for);
    if (model.kind == PropertyKind::Nothing) {
        // With no_element here, edit() returns without touching the document.
        built_for = no_element;
        nothing_label = grey_label(q(NOTHING_SELECTED_TEXT), content, 12, 10000, Qt::AlignHCenter);
        nothing_label->setObjectName(QStringLiteral("nothing_selected"));
        col->addSpacing(20);
        col->addWidget(nothing_label);
        col->addSpacing(20);
        return;
    }
    for (const PropertyRow& row : model.rows) build_row(row, col);

    // Rebuilding after an edit keeps the keyboard in the editor it went to.
    if (!focused.isEmpty() && built_for == previous) {
        // The new build may lack the row that had the focus, for instance when an edit changed
        // which rows apply. Then no editor is focused here.
        if (QWidget* again = content->findChild<QWidget*>(focused)) {
            // Another refresh may delete this widget before the timer fires; the QPointer then
            // reads as null and the focus call is skipped.
            QPointer<QWidget> target(again);
            // Zero delay means "after the current event". Focus set right now could be undone by
            // the rest of the click or Tab that caused the rebuild.
            QTimer::singleShot(0, this, [target] {
                if (target) target->setFocus();
            });
        }
    }
}

// The target is built_for, not the selection, so a value goes to the element whose editors are on
// show. The redraw passed to apply() may rebuild this panel before the call returns, so callers
// should expect their widgets to be retired by then.
void PropertiesPanel::edit(const std::string& key, const std::string& value, EditMode mode) {
    if (built_for == no_element) return;
    modal_->apply(edit_property(modal_->editor(), built_for, key, value, mode));
}

// Asks the model again instead of trusting the typed text, since the engine may store a different
// form of it. The text is returned by value because `row` points into the local model. A key
// without a row gives an empty string.
std::string PropertiesPanel::shown_now(const std::string& key) const {
    const PropertyModel model = property_model(modal_->editor().document(), built_for);
    const PropertyRow* row = find_row(model, key);
    return row ? row->shown : std::string();
}

void PropertiesPanel::change_picture() {
    // The path is empty both when the dialog is cancelled and when no chooser is set.
    const QString path = choose_picture ? choose_picture(modal_) : QString();
    if (path.isEmpty()) return;
    const PictureChange change = change_overlay_picture(modal_->editor(), built_for, path.toStdString());
    // On an error the method returns before apply(), so nothing is redrawn and the user sees just
    // the message.
    if (!change.error.empty()) {
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در بارگذاری تصویر:\n") + q(change.error), modal_);
        return;
    }
    modal_->apply(change.redraw);
}

void PropertiesPanel::build_row(const PropertyRow& row, QVBoxLayout* col) {
    const int font = row.font_size > 0 ? row.font_size : kDefaultFont;
    // Copied because `row` belongs to a model that is local to refresh() and is gone by the time a
    // handler fires.
    const std::string key = row.key;
    if (row.gap > 0) col->addSpacing(row.gap);
    if (!row.caption.empty()) col->addWidget(designer_label(q(row.caption), content, font));

    switch (row.widget) {
        case PropertyWidget::Entry: {
            // Rows marked ApplyOn::Enter pass false for on_leave, so moving out of such an entry
            // does not ask for confirmation; other rows pass true.
            auto* e = number_entry(q(row.shown), content, font, row.apply_on != ApplyOn::Enter);
            e->setObjectName(row_name(key));
            e->on_confirm = [this, key, e] { edit(key, e->text().toStdString()); };
            col->addWidget(e);
            break;
        }
        case PropertyWidget::ColorEntry: {
            QWidget* line = nullptr;
            auto* h = line_in(content, &line);
            auto* e = number_entry(q(row.shown), line, 11, true);
            e->setObjectName(row_name(key));
            e->on_confirm = [this, key, e] { edit(key, e->text().toStdString()); };
            auto* pick = styled_button(QStringLiteral("🎨"), line, 40, 28, 14);
            pick->setObjectName(row_name(key, QStringLiteral("pick")));
            connect(pick, &QPushButton::clicked, this, [this, key, e] {
                // The picker starts from the text now in the entry, which may differ from the
                // stored value. No result means no edit.
                const auto chosen = modal_->pick_color(e->text(), modal_);
                if (!chosen) return;
                e->setText(*chosen);
                edit(key, chosen->toStdString());
            });
            h->addWidget(e, 1);
            h->addWidget(pick);
            col->addWidget(line);
            break;
        }
        case PropertyWidget::Menu: {
            auto* m = new QComboBox(content);
            m->setObjectName(row_name(key));
            m->setFont(get_font(font));
            // If the stored word matches none of the choices, the menu shows the first one without
            // writing it to the record.
            int current = 0;
            for (std::size_t i = 0; i < row.choices.size(); ++i) {
                m->addItem(q(row.choices[i].label), q(row.choices[i].word));
                if (row.choices[i].word == row.shown) current = static_cast<int>(i);
            }
            // Set before the connect below, so showing the stored value is not mistaken for a
            // choice by the user. The check box and the slider keep the same order.
            m->setCurrentIndex(current);
            connect(m, &QComboBox::currentIndexChanged, this,
                    [this, key, m](int i) { edit(key, m->itemData(i).toString().toStdString()); });
            col->addWidget(m);
            break;
        }
        case PropertyWidget::Check: {
            auto* c = new QCheckBox(q(row.check_text), content);
            c->setObjectName(row_name(key));
            c->setFont(get_font(font));
            // Check rows travel as the texts "1" and "0"; a shown value other than "1" leaves the
            // box clear.
            c->setChecked(row.shown == "1");
            connect(c, &QCheckBox::toggled, this, [this, key](bool on) { edit(key, on ? "1" : "0"); });
            col->addWidget(c);
            break;
        }
        case PropertyWidget::Slider: {
            QWidget* line = nullptr;
            auto* h = line_in(content, &line);
            auto* s = new QSlider(Qt::Horizontal, line);
            s->setObjectName(row_name(key));
            s->setRange(0, row.slider_steps);
            s->setValue(slider_position(row));
            s->setEnabled(row.enabled);
            auto* value = designer_label(q(row.value_label), line, font, false, Qt::AlignLeft);
            value->setObjectName(row_name(key, QStringLiteral("value")));
            // The fixed width stops the slider from changing length as the number beside it gains
            // or loses digits.
            value->setFixedWidth(row.slider_max > 1 ? 36 : 50);
            // The handler needs the range and step count later, when the model that holds `row` no
            // longer exists.
            const PropertyRow copy = row;
            connect(s, &QSlider::valueChanged, this, [this, key, s, value, copy](int position) {
                // While the handle is held down the moves are sent as Live; a change by keyboard
                // or by a click on the groove is a complete Step of its own.
                edit(key, slider_value(copy, position), s->isSliderDown() ? EditMode::Live : EditMode::Step);
                // The label text comes from the model after the edit, so it follows what the
                // engine stored rather than the raw slider position.
                const PropertyModel now = property_model(modal_->editor().document(), built_for);
                if (const PropertyRow* r = find_row(now, key)) value->setText(q(r->value_label));
            });
            // Ends the run of Live edits that a drag produced, under the same key they were sent
            // with.
            connect(s, &QSlider::sliderReleased, this,
                    [this, key] { modal_->apply(finish_live_edit(modal_->editor(), built_for, key)); });
            h->addWidget(s, 1);
            h->addWidget(value);
            col->addWidget(line);
            break;
        }
        case PropertyWidget::PathLabel: {
            // A long path breaks after its separators, not past the column's edge.
            QString shown = q(row.shown);
            shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B")).replace(QLatin1Char('_'), QStringLiteral("_\u200B"));
            auto* l = grey_label(shown, content, font, 200, Qt::AlignLeft);
            l->setObjectName(row_name(key));
            // AlignAbsolute keeps the path on the left even where the layout runs right to left,
            // which would otherwise mirror AlignLeft.
            l->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
            // Takes the untouched path, without the invisible break characters inserted above.
            l->setToolTip(q(row.shown));
            col->addWidget(l);
            break;
        }
        case PropertyWidget::Hint: {
            auto* l = grey_label(q(row.shown), content, 9, 220, Qt::AlignRight);
            // Hints share this one name instead of carrying their key, so row_widget() does not
            // find them.
            l->setObjectName(QStringLiteral("prop_hint"));
            col->addWidget(l);
            break;
        }
        case PropertyWidget::TextBox: {
            auto* t = new ConfirmTextBox(q(row.shown), content);
            t->setObjectName(row_name(key));
            t->setFont(get_font(font));
            t->setFixedHeight(90);
            t->on_confirm = [this, key, t] { edit(key, t->toPlainText().toStdString()); };
            col->addWidget(t);
            break;
        }
        case PropertyWidget::Button: {
            // A Button row must bring at least one button, as front() on an empty list is
            // undefined.
            const PropertyButton& spec = row.buttons.front();
            auto* b = styled_button(q(spec.text), content, spec.width, spec.height > 0 ? spec.height : 30,
                                    spec.font_size > 0 ? spec.font_size : font, spec.fill, spec.hover);
            b->setObjectName(row_name(key, QStringLiteral("")));
            // This one key opens the file chooser. For other single buttons the key alone says
            // what to do, so they send an empty value.
            if (key == "change_picture") {
                col->addSpacing(5);
                connect(b, &QPushButton::clicked, this, [this] { change_picture(); });
            } else {
                connect(b, &QPushButton::clicked, this, [this, key] { edit(key, ""); });
            }
            col->addWidget(b);
            if (key == "change_picture") col->addSpacing(5);
            break;
        }
        case PropertyWidget::Buttons: {
            auto* box = new QWidget(content);
            auto* grid = new QGridLayout(box);
            grid->setContentsMargins(0, 0, 0, 0);
            grid->setSpacing(3);
            for (const PropertyButton& spec : row.buttons) {
                auto* b = styled_button(q(spec.text), box, spec.width, spec.height, spec.font_size, spec.fill, spec.hover);
                b->setObjectName(row_name(key, q(spec.value)));
                // Copied for the handler, since `spec` refers into the row's own list.
                const std::string value = spec.value;
                connect(b, &QPushButton::clicked, this, [this, key, value] { edit(key, value); });
                grid->addWidget(b, spec.row, spec.column);
            }
            col->addWidget(box, 0, Qt::AlignLeft);
            break;
        }
        case PropertyWidget::RotationEntry: {
            QWidget* line = nullptr;
            auto* h = line_in(content, &line);
            auto* e = number_entry(q(row.shown), line, font, true);
            e->setObjectName(row_name(key));
            auto* apply = styled_button(QStringLiteral("اعمال"), line, 70, 28, 10);
            apply->setObjectName(row_name(key, QStringLiteral("apply")));
            // The entry then shows the value as stored (-90 becomes 270).
            auto confirm = [this, key, e] {
                edit(key, e->text().toStdString());
                // The entry is rewritten only while the element is still in the document; without
                // it there may be no row to read, and the entry would go blank.
                if (modal_->editor().document().find(built_for)) e->setText(q(shown_now(key)));
            };
            e->on_confirm = confirm;
            connect(apply, &QPushButton::clicked, this, confirm);
            h->addWidget(e, 1);
            h->addWidget(apply);
            col->addWidget(line);
            auto* presets = new QWidget(content);
            auto* ph = new QHBoxLayout(presets);
            ph->setContentsMargins(0, 2, 0, 0);
            ph->setSpacing(3);
            for (const PropertyButton& spec : row.buttons) {
                auto* b = styled_button(q(spec.text), presets, spec.width, spec.height, spec.font_size);
                b->setObjectName(row_name(key, q(spec.value)));
                const QString value = q(spec.value);
                // A preset takes the same path as typed text: the "90" button fills in 90 and then
                // confirms it.
                connect(b, &QPushButton::clicked, this, [e, value, confirm] {
                    e->setText(value);
                    confirm();
                });
                ph->addWidget(b);
            }
            ph->addStretch(1);
            col->addWidget(presets);
            break;
        }
        case PropertyWidget::RatioEntry: {
            QWidget* line = nullptr;
            auto* h = line_in(content, &line);
            // Both halves start at 1 whatever the row shows, and neither has a confirm callback,
            // so the ratio is applied by the button alone.
            auto* first = number_entry(QStringLiteral("1"), line, 10, false);
            first->setObjectName(row_name(key, QStringLiteral("first")));
            first->setFixedWidth(50);
            auto* second = number_entry(QStringLiteral("1"), line, 10, false);
            second->setObjectName(row_name(key, QStringLiteral("second")));
            second->setFixedWidth(50);
            auto* apply = styled_button(QStringLiteral("اعمال"), line, 60, 25, 10);
            apply->setObjectName(row_name(key, QStringLiteral("apply")));
            connect(apply, &QPushButton::clicked, this, [this, key, first, second] {
                // The halves are joined into one value: 16 and 9 are sent as "16:9".
                edit(key, first->text().toStdString() + ":" + second->text().toStdString());
            });
            h->addWidget(first);
            h->addWidget(designer_label(QStringLiteral(":"), line, 10, false, Qt::AlignHCenter));
            h->addWidget(second);
            h->addWidget(apply);
            h->addStretch(1);
            col->addWidget(line);
            break;
        }
    }
}

}  // namespace mirvalto
