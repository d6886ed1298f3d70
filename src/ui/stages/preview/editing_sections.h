#pragma once
// One call that puts step 4's editing panels into the side panel's section
// containers of the preview screen. The screen keeps the returned panels and
// calls, from its page loader, for every page it shows:
//     sections.fields->build_field_editor(template_config, first_entry_or_null);
//     sections.fields->update_adjustment_sliders(image_page_or_minus_1);
//     sections.pages->update_nav_buttons();
// and routes the delete button under the page and the page list's row
// arrows to sections.pages->delete_current_page() and
// sections.pages->reorder_page(row, direction).
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "ui/stages/preview/field_values_panel.h"
#include "ui/stages/preview/page_edit_panel.h"
#include "ui/stages/preview/preview_edit_host.h"

namespace mirvalto {

struct EditingSectionContainers {
    QWidget* fields = nullptr;       // "مقادیر متغیرها"
    QWidget* adjustments = nullptr;  // "تنظیم جایگاه تصویر"
    QWidget* reorder = nullptr;      // "جابهجایی صفحات"
    QWidget* insert = nullptr;       // "افزودن تصویر جدید"
    QWidget* replace = nullptr;      // "جایگزینی عکس"
};

struct EditingSections {
    QPointer<FieldValuesPanel> fields;
    QPointer<PageEditPanel> pages;
};

// Builds each section into its container (a null container is skipped).
// The panels are children of `owner` and live as long as it does.
inline EditingSections install_editing_sections(PreviewEditHost& host, const EditingSectionContainers& c,
                                                QObject* owner) {
    EditingSections s;
    s.fields = new FieldValuesPanel(host, owner);
    s.pages = new PageEditPanel(host, owner);
    if (c.fields) s.fields->build_fields_section(c.fields);
    if (c.adjustments) s.fields->build_adjustments_section(c.adjustments);
    if (c.reorder) s.pages->build_reorder_section(c.reorder);
    if (c.insert) s.pages->build_insert_section(c.insert);
    if (c.replace) s.pages->build_replace_section(c.replace);
    // "Replace" takes the photo of the slot the sliders place.
    if (s.fields->widgets().main_image_selector)
        QObject::connect(s.fields->widgets().main_image_selector.data(), &QComboBox::currentIndexChanged, s.pages.data(),
                         [p = s.pages](int index) {
                             if (p) p->set_replace_slot(index);
                         });
    return s;
}

}  // namespace mirvalto
