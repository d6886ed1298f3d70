/*
 * Fills a scrolling list with one row per layer and turns clicks on a row into edits of the
 * document. refresh() asks layer_rows() for the current layers and builds the widgets from the
 * answer. A click passes the editor and the row's layer id to a core function, and the result goes
 * to modal_->apply(). The click handlers never touch the rows themselves, so what the list shows
 * changes only when refresh() runs again.
 */
#include "ui/designer/layers_panel.h"

#include <QHBoxLayout>
#include <QScrollArea>

#include "core/designer/layers_model.h"
#include "ui/designer/designer_widgets.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

using namespace designer;

namespace {

// Makes the small buttons of a row. They take no keyboard focus, so clicking one leaves the focus
// where it was.
QPushButton* row_button(const QString& text, QWidget* parent, int width, const char* fill = "",
                        const char* hover = "") {
    auto* b = designer_button(text, parent, width, 24, 10, fill, hover);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// Builds the fixed frame around the rows once; refresh() later replaces only what is inside list.
// The closing refresh() needs list_layout_ to be set and modal's editor to be usable already.
LayersPanel::LayersPanel(QWidget* parent, TemplateBuilderModal* modal) : QFrame(parent), modal_(modal) {
    setObjectName(QStringLiteral("layers_panel"));
    setStyleSheet(QStringLiteral("QFrame#layers_panel { background-color: %1; border-radius: 12px; }")
                      .arg(ThemeManager::get_color("bg_tertiary")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(5);
    col->addWidget(designer_label(QStringLiteral("لایهها"), this, 15, true));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("layers_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(200);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("layer_rows"));
    list_layout_ = new QVBoxLayout(list);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(3);
    list_layout_->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    col->addWidget(scroll);
    refresh();
}

// Pointers taken from rows or empty_label before this call must not be used after it, since their
// widgets are on the way to deletion.
void LayersPanel::refresh() {
    while (QLayoutItem* item = list_layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the layout the widget is still a child of list and would go on being painted,
            // so it is hidden. deleteLater() keeps it alive until control is back in the event
            // loop, which matters when the refresh was started by a click on a button of this very
            // row.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    rows.clear();
    empty_label = nullptr;
    const auto layer_list = layer_rows(modal_->editor().document());
    if (layer_list.empty()) {
        empty_label = designer_label(QString::fromUtf8(NO_LAYERS_TEXT), list, 12, false, Qt::AlignHCenter);
        empty_label->setObjectName(QStringLiteral("no_layers"));
        empty_label->setStyleSheet(QStringLiteral("QLabel { color: gray; background: transparent; padding: 10px 0; }"));
        list_layout_->addWidget(empty_label);
        return;
    }
    for (const LayerRow& layer : layer_list) {
        auto* frame = new QFrame(list);
        frame->setObjectName(QStringLiteral("layer_row"));
        frame->setStyleSheet(QStringLiteral("QFrame#layer_row { background-color: %1; border-radius: 8px; }")
                                 .arg(ThemeManager::get_color("bg_secondary")));
        auto* line = new QHBoxLayout(frame);
        line->setContentsMargins(10, 5, 5, 5);
        line->setSpacing(2);
        Row row;
        row.id = layer.id;
        row.label = designer_label(QString::number(layer.number) + QStringLiteral(". ") + QString::fromStdString(layer.name),
                                   frame, 12, false, Qt::AlignLeft);
        row.up = row_button(QStringLiteral("▲"), frame, 25);
        row.down = row_button(QStringLiteral("▼"), frame, 25);
        row.select = row_button(QStringLiteral("انتخاب"), frame, 60);
        row.remove = row_button(QStringLiteral("✕"), frame, 30, "#F44336", "#D32F2F");
        // A long name gives way to the buttons rather than widening the column.
        row.label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The tooltip carries the full text for a label that was cut short.
        row.label->setToolTip(row.label->text());
        line->addWidget(row.label, 1);
        line->addWidget(row.up);
        line->addWidget(row.down);
        line->addWidget(row.select);
        line->addWidget(row.remove);
        // The handlers capture a copy of the id because layer refers into layer_list, which ends
        // with this function.
        const ElementId id = layer.id;
        // Up is +1 and down is -1: the list runs from the top-most layer down, so a step up the
        // list is a step forward in the stack.
        connect(row.up, &QPushButton::clicked, this, [this, id] { modal_->apply(move_layer(modal_->editor(), id, +1)); });
        connect(row.down, &QPushButton::clicked, this, [this, id] { modal_->apply(move_layer(modal_->editor(), id, -1)); });
        connect(row.select, &QPushButton::clicked, this, [this, id] {
            modal_->apply(select_layer(modal_->editor(), id));
        });
        connect(row.remove, &QPushButton::clicked, this, [this, id] { modal_->apply(delete_layer(modal_->editor(), id)); });
        list_layout_->addWidget(frame);
        rows.push_back(row);
    }
}

}  // namespace mirvalto
