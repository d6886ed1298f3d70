#pragma once
// The field list of one template, in the order the later steps show it.
#include <QDialog>
#include <QPushButton>
#include <QScrollArea>

#include "core/records/app_context.h"
#include "core/records/value.h"

namespace mirvalto {

class TemplateFieldsWindow : public QDialog {
    Q_OBJECT
public:
    // Modal for the whole application; deletes itself when closed.
    TemplateFieldsWindow(QWidget* owner, const Value& template_record, const UiFonts& fonts);

    QScrollArea* list = nullptr;
    QPushButton* close_btn = nullptr;
};

}  // namespace mirvalto
