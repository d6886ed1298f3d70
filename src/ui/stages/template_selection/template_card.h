#pragma once
// One template of the store as a card: its picture, name, description, the
// fields button and the select, edit, duplicate and delete buttons.
#include <filesystem>
#include <functional>
#include <string>

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include "core/records/app_context.h"
#include "core/records/value.h"
#include "ui/shell/tooltip.h"
#include "core/templates/template_manager.h"

namespace mirvalto {

class TemplateCard {
public:
    using IdCallback = std::function<void(const std::string& id)>;
    using RecordCallback = std::function<void(const Value& record)>;

    struct Callbacks {
        IdCallback on_select;
        RecordCallback on_view_fields;
        IdCallback on_edit;
        IdCallback on_delete;
        IdCallback on_duplicate;
    };

    // Fills `card` (which it styles, but does not place) with the record as
    // listed from `source_path`. The picture is read and scaled once, here.
    TemplateCard(QFrame* card, Value template_record, std::filesystem::path source_path, const UiFonts& fonts,
                 const TemplateManager& template_manager, Callbacks callbacks);

    void set_selected(bool selected);

    Value template_data;  // the record as listed
    std::string template_id;
    std::filesystem::path source_path;  // the file the record was listed from
    Callbacks callbacks;
    QPointer<QFrame> card;
    UiFonts fonts;
    const TemplateManager& template_manager;
    QPixmap preview_image;  // the shown thumbnail; null when the colour preview is shown
    QPointer<QLabel> preview_label;
    QPointer<QLabel> name_label;
    QPointer<QLabel> description_label;
    QPointer<QPushButton> fields_btn;
    QPointer<QPushButton> select_btn;
    QPointer<QPushButton> edit_btn;
    QPointer<QPushButton> duplicate_btn;
    QPointer<QPushButton> delete_btn;
    QPointer<Tooltip> select_tooltip;
    bool is_selected = false;

private:
    void build();
    QFrame* build_preview();
    void style_card(const std::string& border_color, int border_width);
};

}  // namespace mirvalto
