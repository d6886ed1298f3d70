/*
 * Builds a column of buttons in one pass and then only recolours them as state changes. A click
 * either picks a tool, which is passed to the canvas, or asks the editor for a change and hands
 * the result to the window's apply(). State shows through colour alone: one method repaints the
 * tool buttons, another the three switches, and both go through paint(). The editor must exist
 * before construction, since the constructor ends by reading its view options, while the canvas
 * may come later because its uses are guarded.
 */
#include "ui/designer/tools_panel.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "core/config/config.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/designer/template_canvas.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

using designer::Tool;

namespace {

// The dark appearance's colours.
constexpr const char* kDefault = "#1F6AA5";
constexpr const char* kDefaultHover = "#144870";
constexpr const char* kHighlight = "#4CAF50";
constexpr const char* kHighlightHover = "#388E3C";
constexpr const char* kParagraph = "#00897B";
constexpr const char* kParagraphHover = "#00695C";
constexpr const char* kForm = "#9C27B0";
constexpr const char* kFormHover = "#7B1FA2";
constexpr const char* kClear = "#78909C";
constexpr const char* kClearHover = "#607D8B";

// Adds a 1-pixel line with 8 pixels of space above and below. The line gets a row of its own so
// that the row's margins can inset it by 5 pixels at each side. Callers may drop the returned
// pointer, as the parent widget owns the line.
QFrame* separator(QWidget* parent, QVBoxLayout* layout) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: #5A5A5A;"));
    layout->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(5, 0, 5, 0);
    row->addWidget(line);
    layout->addLayout(row);
    layout->addSpacing(8);
    return line;
}

}  // namespace

ToolsPanel::ToolsPanel(QWidget* parent, TemplateBuilderModal* modal) : QFrame(parent), modal_(modal) {
    setObjectName(QStringLiteral("tools_panel"));
    setStyleSheet(QStringLiteral("QFrame#tools_panel { background: transparent; }"));
    setFixedWidth(80);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 5, 0, 0);
    col->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("ابزارها"), this);
    title->setFont(get_font(12, FontWeight::Bold));
    title->setAlignment(Qt::AlignHCenter);
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(ThemeManager::get_color("text_primary")));
    col->addWidget(title);
    col->addSpacing(10);
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background-color: #5A5A5A;"));
    auto* line_row = new QHBoxLayout;
    line_row->setContentsMargins(5, 0, 5, 0);
    line_row->addWidget(line);
    col->addLayout(line_row);
    col->addSpacing(10);

    // The title and its line stay outside the scroll area, so they remain visible while the
    // buttons scroll.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("tools_scroll"));
    // Lets the inner widget follow the viewport's width; the stretch at its end also depends on
    // this to receive spare height.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea#tools_scroll, QScrollArea#tools_scroll > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { width: 6px; background: transparent; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; }"
        "QScrollBar::handle:vertical:hover { background: %2; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }").arg(kDefault, kDefaultHover));
    auto* area = new QWidget(scroll);
    auto* l = new QVBoxLayout(area);
    l->setContentsMargins(5, 0, 5, 5);
    l->setSpacing(0);

    // The references captured here are used only while the constructor runs. The click handler
    // outlives it, so it copies `t` instead. Registering the button in tool_buttons is what makes
    // sync_tool_ui recolour it.
    auto tool = [&](Tool t, const QString& glyph, int size, bool bold, const QString& caption) {
        QPushButton* b = entry(area, glyph, size, bold, caption);
        b->setObjectName(QStringLiteral("tool_") + QString::fromLatin1(designer::tool_key(t)));
        tool_buttons[t] = b;
        connect(b, &QPushButton::clicked, this, [this, t] { _set_tool(t); });
    };
    tool(Tool::Select, QStringLiteral("↖"), 18, false, QStringLiteral("انتخاب"));
    separator(area, l);
    tool(Tool::Rect, QStringLiteral("▭"), 18, false, QStringLiteral("مستطیل"));
    tool(Tool::Ellipse, QStringLiteral("○"), 18, false, QStringLiteral("بیضی"));
    tool(Tool::Line, QStringLiteral("─"), 18, false, QStringLiteral("خط"));
    separator(area, l);
    tool(Tool::Image, QStringLiteral("🖼"), 18, false, QStringLiteral("تصویر"));
    separator(area, l);
    auto* heading = new QLabel(QStringLiteral("عناصر متغیر"), area);
    heading->setFont(get_font(10, FontWeight::Bold));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                               .arg(ThemeManager::get_color("text_primary")));
    l->addSpacing(5);
    l->addWidget(heading);
    l->addSpacing(8);
    tool(Tool::Logo, QStringLiteral("🖼️"), 16, false, QStringLiteral("لوگو"));
    tool(Tool::Field, QStringLiteral("T"), 18, true, QStringLiteral("فیلد"));
    tool(Tool::Paragraph, QStringLiteral("¶"), 20, true, QStringLiteral("پاراگراف"));
    // Without this button the map simply has no FormField entry, and sync_tool_ui needs no check
    // because it walks the map.
    if (config::ENABLE_PDF_FORMS) tool(Tool::FormField, QStringLiteral("📝"), 16, false, QStringLiteral("فیلد فرم"));
    tool(Tool::MainImage, QStringLiteral("📷"), 16, false, QStringLiteral("عکس"));
    // This button performs an action and is not a tool, so it stays out of tool_buttons and keeps
    // its highlight colour whatever tool is chosen.
    add_slot_btn = entry(area, QStringLiteral("➕"), 18, false, QStringLiteral("افزودن"));
    add_slot_btn->setObjectName(QStringLiteral("add_slot_btn"));
    paint(add_slot_btn, kHighlight, kHighlightHover);
    connect(add_slot_btn, &QPushButton::clicked, this, [this] {
        if (!modal_->canvas) return;
        // Halving both sizes gives the page centre: a 600 by 800 page puts the slot at 300, 400.
        // The tool then returns to Select.
        const auto [w, h] = modal_->canvas->_get_page_size();
        modal_->canvas->_add_main_image_at_position(w / 2, h / 2);
        _set_tool(Tool::Select);
    });
    separator(area, l);
    grid_btn = entry(area, QStringLiteral("⊞"), 18, false, QStringLiteral("شبکه"));
    snap_btn = entry(area, QStringLiteral("⊡"), 18, false, QStringLiteral("چسبیدن"));
    rulers_btn = entry(area, QStringLiteral("📏"), 18, false, QStringLiteral("خطکش"));
    clear_guides_btn = entry(area, QStringLiteral("✕∥"), 16, false, QStringLiteral("پاکگاید"));
    grid_btn->setObjectName(QStringLiteral("grid_btn"));
    snap_btn->setObjectName(QStringLiteral("snap_btn"));
    rulers_btn->setObjectName(QStringLiteral("rulers_btn"));
    clear_guides_btn->setObjectName(QStringLiteral("clear_guides_btn"));
    paint(clear_guides_btn, kClear, kClearHover);
    // The three switch handlers leave the button colours alone; sync_toggles derives them from the
    // editor's options. Before the canvas exists a click does nothing.
    connect(grid_btn, &QPushButton::clicked, this, [this] {
        if (modal_->canvas) modal_->apply(modal_->editor().toggle_grid());
    });
    connect(snap_btn, &QPushButton::clicked, this, [this] {
        if (modal_->canvas) modal_->apply(modal_->editor().toggle_snap());
    });
    connect(rulers_btn, &QPushButton::clicked, this, [this] {
        if (modal_->canvas) modal_->apply(modal_->editor().toggle_rulers());
    });
    connect(clear_guides_btn, &QPushButton::clicked, this, [this] {
        if (modal_->canvas) modal_->apply(modal_->editor().clear_guides());
    });
    // Takes up the spare height, so the entries stay packed at the top.
    l->addStretch(1);
    scroll->setWidget(area);
    col->addWidget(scroll, 1);

    // The canvas does not exist yet: this only colours the buttons.
    sync_tool_ui(Tool::Select);
    // Must follow the creation of the three switches, which paint() dereferences. Options that are
    // already on show highlighted from the start.
    sync_toggles();
}

// Appends a button with its caption to the layout of `area`, which must therefore be set before
// the first call. The order of calls is the order on screen.
QPushButton* ToolsPanel::entry(QWidget* area, const QString& glyph, int glyph_size, bool bold, const QString& caption) {
    auto* block = new QWidget(area);
    block->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* bl = new QVBoxLayout(block);
    bl->setContentsMargins(0, 3, 0, 3);
    bl->setSpacing(1);
    auto* button = new QPushButton(glyph, block);
    // In a dialog, an auto-default button could be pressed by Enter.
    button->setAutoDefault(false);
    // Clicking a tool leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    // Both properties must be set before paint(), which reads them back for the font each time it
    // restyles the button.
    button->setProperty("glyph_size", glyph_size);
    button->setProperty("glyph_bold", bold);
    paint(button, kDefault, kDefaultHover);
    bl->addWidget(button, 0, Qt::AlignHCenter);
    auto* label = new QLabel(caption, block);
    label->setFont(get_font(9));
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(ThemeManager::get_color("text_primary")));
    bl->addWidget(label);
    area->layout()->addWidget(block);
    return button;
}

// The "fill" property remembers the last colour, so an unchanged button is not restyled. Going
// from Rect to Line restyles two buttons, and the rest return at the first line. Only the fill is
// compared, so a new hover colour takes effect only together with a new fill.
void ToolsPanel::paint(QPushButton* button, const char* fill, const char* hover) {
    if (button->property("fill").toString() == QLatin1String(fill)) return;
    button->setProperty("fill", QString::fromLatin1(fill));
    ThemeManager::style_button(button, shell::WidgetStyle{.corner_radius = 6,
                                                          .fg_color = fill,
                                                          .hover_color = hover,
                                                          .text_color = "#FFFFFF",
                                                          .font_size = button->property("glyph_size").toInt(),
                                                          .bold = button->property("glyph_bold").toBool(),
                                                          .width = 50,
                                                          .height = 50});
}

// The chosen tool is tested first, so Paragraph and FormField also turn to the highlight and get
// their own colours back when another tool is chosen.
void ToolsPanel::sync_tool_ui(Tool tool) {
    current_tool = tool;
    for (auto& [t, button] : tool_buttons) {
        if (t == tool) paint(button, kHighlight, kHighlightHover);
        else if (t == Tool::Paragraph) paint(button, kParagraph, kParagraphHover);
        else if (t == Tool::FormField) paint(button, kForm, kFormHover);
        else paint(button, kDefault, kDefaultHover);
    }
}

// The buttons change even when there is no canvas to tell.
void ToolsPanel::_set_tool(Tool tool) {
    sync_tool_ui(tool);
    if (modal_->canvas) modal_->canvas->set_tool(tool);
}

// Reads the options afresh instead of flipping colours, so repeated calls are harmless.
void ToolsPanel::sync_toggles() {
    const designer::ViewOptions& v = modal_->editor().view();
    paint(grid_btn, v.show_grid ? kHighlight : kDefault, v.show_grid ? kHighlightHover : kDefaultHover);
    paint(snap_btn, v.snap_to_grid ? kHighlight : kDefault, v.snap_to_grid ? kHighlightHover : kDefaultHover);
    paint(rulers_btn, v.show_rulers ? kHighlight : kDefault, v.show_rulers ? kHighlightHover : kDefaultHover);
}

}  // namespace mirvalto
