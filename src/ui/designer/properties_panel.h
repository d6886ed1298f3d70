#pragma once
// The designer's properties panel: the editors of the one selected element,
// laid out from the engine's property rows (designer/property_model). Each
// edit is written the moment it is confirmed; the panel is built again from
// scratch whenever the selection or the selected element changes, so its
// editors always show the record as it stands.
#include <functional>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/designer/designer_document.h"
#include "core/designer/property_model.h"

namespace mirvalto {

class TemplateBuilderModal;

class PropertiesPanel : public QFrame {
    Q_OBJECT
public:
    PropertiesPanel(QWidget* parent, TemplateBuilderModal* modal);
    // Builds the editors for the current selection.
    void refresh();

    // The widget of a row in the current build, by the row's key
    // ("position.x", "fill", "remove_bg", ...); null when there is none.
    template <class W>
    W* row_widget(const QString& key) const {
        return content ? content->findChild<W*>(QStringLiteral("prop:") + key) : nullptr;
    }
    // A button of a row: its value ("16:9", "left", "90"), or "pick" (the
    // colour button), "apply" ("اعمال"), "" for a row's single button.
    QPushButton* row_button(const QString& key, const QString& value = QString()) const;

    // The open-file dialog of "تغییر تصویر" (replaceable by tests).
    std::function<QString(QWidget*)> choose_picture;

    QWidget* content = nullptr;
    QLabel* nothing_label = nullptr;
    // The element the current editors were built for.
    designer::ElementId built_for = designer::no_element;

private:
    void build_row(const designer::PropertyRow& row, QVBoxLayout* column);
    void edit(const std::string& key, const std::string& value,
              designer::EditMode mode = designer::EditMode::Step);
    void change_picture();
    // The current row of a key, after an edit (what the entry shows now).
    std::string shown_now(const std::string& key) const;

    TemplateBuilderModal* modal_;
    QVBoxLayout* column_ = nullptr;
};

}  // namespace mirvalto
