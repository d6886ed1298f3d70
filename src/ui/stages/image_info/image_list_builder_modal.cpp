/*
 * Lets the user set up a picture table from sheet columns and builds it on a worker while the
 * window stays responsive. Widget handlers write into the window's fields; changes to the set of
 * columns redraw the order tiles and the title rows from those fields. _build freezes the fields
 * into one config and submits a job, whose progress and outcome are posted back to
 * on_build_progress and on_build_ended. A successful build stores the config and the table
 * builder, and _close ends the dialog, stopping a job that is still running. The function
 * registered at the end wraps this sequence for callers.
 */
#include "ui/stages/image_info/image_list_builder_modal.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIntValidator>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

#include "core/imagelist/image_list_table_builder.h"
#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "core/tasks/ui_delivery.h"
#include "ui/designer/color_picker_dialog.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/stages/image_info/calculated_column_dialog.h"
#include "ui/stages/image_info/image_list_builder_seam.h"
#include "ui/stages/image_info/segmented_button.h"

namespace mirvalto {

namespace {

// The starting size, used again to centre the window; unlike a fixed size it can be changed by the
// user.
constexpr int kWidth = 900;
constexpr int kHeight = 700;
const char* const kSection = "#2b2b2b";
const char* const kTile = "#0D47A1";
const char* const kImageTile = "#1565C0";
const char* const kCalcStrip = "#E65100";

// Empty until set_hook is called, and run() checks for that before calling it.
ImageListBuilderModal::Hook& hook() {
    static ImageListBuilderModal::Hook h;
    return h;
}

// Asks the theme at each call, so a widget gets the colour in force when it is created.
QString text_colour() { return ThemeManager::get_color("text_primary"); }

// An empty `colour` means the theme's text colour. The transparent background lets the section or
// tile behind the label show through.
QLabel* label(QWidget* parent, const QString& text, int size = 13, bool bold = false,
              Qt::Alignment align = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter,
              const QString& colour = QString()) {
    auto* l = new QLabel(text, parent);
    l->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
    l->setAlignment(align);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.isEmpty() ? text_colour() : colour));
    return l;
}

// The hover shade is worked out from the fill: darker(125) divides the brightness by 1.25, so
// #2E7D32 goes from a brightness of 125 to about 100.
QPushButton* small_button(QWidget* parent, const QString& text, const QString& fill, int w, int h) {
    auto* b = new QPushButton(text, parent);
    b->setFixedSize(w, h);
    b->setFont(get_font(12, FontWeight::Bold));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: none; border-radius: 6px; }"
                                    "QPushButton:hover { background: %2; }")
                         .arg(fill, QColor(fill).darker(125).name()));
    return b;
}

// takeAt hands over ownership of the item, so it is deleted here, while its widget is a separate
// object and is deleted later. Nested layouts would not have their widgets removed; the two
// layouts cleared this way hold just widgets and stretches directly.
void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();  // gone from the screen now, deleted once its own signals are done
            w->deleteLater();
        }
        delete item;
    }
}

QString swatch_style(const std::string& hex) {
    return QStringLiteral("background: %1; border: 1px solid #777; border-radius: 6px;").arg(qs(hex));
}

}  // namespace

// Gives back the hook in place before, so that a caller can restore it.
ImageListBuilderModal::Hook ImageListBuilderModal::set_hook(Hook h) {
    Hook previous = std::move(hook());
    hook() = std::move(h);
    return previous;
}

// Builds the sections from top to bottom, in the order they appear. The window's fields must hold
// their starting values before this body runs, since the swatches, tiles and title rows are drawn
// from them.
ImageListBuilderModal::ImageListBuilderModal(QWidget* parent, std::shared_ptr<const SheetTable> excel_df,
                                             std::string excel_file_column, const ImageList& images)
    : QDialog(parent),
      excel_df_(std::move(excel_df)),
      excel_file_column_(std::move(excel_file_column)),
      images_(deep_copy_images(images)) {  // the worker's own; the caller's records stay the caller's
    // Without a table the header list stays empty: the column section shows no boxes and the
    // calculated-column dialog gets nothing to tick.
    if (excel_df_) headers_ = excel_df_->headers();
    setObjectName(QStringLiteral("image_list_builder_modal"));
    setWindowTitle(QStringLiteral("ساخت لیست تصویری"));
    setWindowModality(Qt::ApplicationModal);
    resize(kWidth, kHeight);
    setStyleSheet(QStringLiteral("QDialog#image_list_builder_modal { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("builder_body"));
    body->setStyleSheet(QStringLiteral("QWidget#builder_body { background: %1; }").arg(ThemeManager::get_color("bg_secondary")));
    // section() adds its frames to content_ and takes their parent from it, so this layout has to
    // exist on `body` before the first section is made.
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(20, 16, 20, 16);
    content_->setSpacing(14);
    scroll->setWidget(body);

    content_->addWidget(label(body, QStringLiteral("ساخت لیست تصویری"), 24, true, Qt::AlignCenter, QStringLiteral("#64B5F6")));

    // Page.
    {
        QWidget* s = section(QStringLiteral("تنظیمات صفحه"));
        auto* grid = new QHBoxLayout();
        grid->setDirection(QBoxLayout::RightToLeft);
        grid->addWidget(label(s, QStringLiteral("سایز برگه:")));
        size_choice = new SegmentedButton(s, {QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A6")}, true);
        size_choice->set(QStringLiteral("A4"));
        // The segment text is stored as it stands, so the labels "A3", "A4" and "A6" are also the
        // values that reach the config.
        size_choice->on_change = [this](const QString& v) { page_size = v.toStdString(); };
        grid->addWidget(size_choice);
        grid->addSpacing(30);
        grid->addWidget(label(s, QStringLiteral("جهت برگه:")));
        orientation_choice = new SegmentedButton(s, {QStringLiteral("عمودی"), QStringLiteral("افقی")}, true);
        orientation_choice->set(QStringLiteral("عمودی"));
        // The config holds an English key and not the shown label; whatever is not the landscape
        // label counts as portrait.
        orientation_choice->on_change = [this](const QString& v) {
            page_orientation = v == QStringLiteral("افقی") ? "landscape" : "portrait";
        };
        grid->addWidget(orientation_choice);
        grid->addStretch(1);
        static_cast<QVBoxLayout*>(s->layout())->addLayout(grid);
    }
    // Products per page.
    {
        QWidget* s = section(QStringLiteral("تعداد محصولات در هر صفحه"));
        auto* row = new QHBoxLayout();
        row->setDirection(QBoxLayout::RightToLeft);
        row->addWidget(label(s, QStringLiteral("تعداد:")));
        count_slider = new QSlider(Qt::Horizontal, s);
        count_slider->setRange(5, 15);
        count_slider->setSingleStep(1);
        count_slider->setPageStep(1);
        count_slider->setValue(10);
        // Swaps the ends of the slider, so in a left-to-right layout 5 is at the right and 15 at
        // the left.
        count_slider->setInvertedAppearance(true);
        count_label = label(s, QStringLiteral("10"), 14, true, Qt::AlignCenter);
        count_label->setFixedWidth(40);
        // Connected after setValue(10), so that first call does not write products_per_page; later
        // moves of the slider do.
        connect(count_slider, &QSlider::valueChanged, this, [this](int v) {
            products_per_page = v;
            count_label->setText(QString::number(v));
        });
        row->addWidget(count_slider, 1);
        row->addWidget(count_label);
        static_cast<QVBoxLayout*>(s->layout())->addLayout(row);
    }
    // Photos.
    {
        QWidget* s = section(QStringLiteral("تنظیمات تصاویر"));
        uniform_box = new QCheckBox(QStringLiteral("سایز تصاویر یکسان"), s);
        uniform_box->setFont(get_font(13));
        uniform_box->setLayoutDirection(Qt::RightToLeft);
        uniform_box->setStyleSheet(QStringLiteral("color: %1;").arg(text_colour()));
        connect(uniform_box, &QCheckBox::toggled, this, [this](bool on) { uniform_image_size = on; });
        auto* col = static_cast<QVBoxLayout*>(s->layout());
        col->addWidget(uniform_box, 0, Qt::AlignRight);
        auto* note = label(s,
                           QStringLiteral("(اگر فعال باشد، همه عکسها سایز استاندارد یکسان خواهند داشت و جدول بر اساس آن بزرگ میشود)"),
                           11, false, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter, QStringLiteral("#9E9E9E"));
        note->setWordWrap(true);
        col->addWidget(note);
    }
    // Sheet columns.
    {
        QWidget* s = section(QStringLiteral("انتخاب ستونهای اکسل"));
        auto* list_scroll = new QScrollArea(s);
        list_scroll->setFixedHeight(200);
        list_scroll->setWidgetResizable(true);
        list_scroll->setFrameShape(QFrame::NoFrame);
        auto* list = new QWidget(list_scroll);
        list->setStyleSheet(QStringLiteral("background: #1f1f1f;"));
        auto* list_col = new QVBoxLayout(list);
        for (const auto& h : headers_) {
            QString text = qs(h);
            // The match column is marked in the box's text alone. The map key and the handler
            // below use the plain header, so the added words do not get into the column data.
            if (h == excel_file_column_) text = qs(h + " (ستون تطابق)");
            auto* box = new QCheckBox(text, list);
            box->setFont(get_font(13));
            box->setLayoutDirection(Qt::RightToLeft);
            box->setStyleSheet(QStringLiteral("color: %1;").arg(text_colour()));
            // `h` is captured by value because the loop's reference does not outlive the
            // constructor.
            connect(box, &QCheckBox::toggled, this, [this, h](bool on) { toggle_sheet_column(h, on); });
            list_col->addWidget(box);
            column_boxes[h] = box;
        }
        list_col->addStretch(1);
        list_scroll->setWidget(list);
        static_cast<QVBoxLayout*>(s->layout())->addWidget(list_scroll);
    }
    // Calculated columns.
    {
        QWidget* s = section(QStringLiteral("ستونهای محاسباتی"));
        auto* col = static_cast<QVBoxLayout*>(s->layout());
        // The dialog lives on the stack and run() blocks, so its result is read before it is
        // destroyed. A cancelled dialog has no result and changes nothing here.
        add_calculated_button = UIHelpers::create_button_primary(s, QStringLiteral("➕ افزودن"), [this] {
            CalculatedColumnDialog dialog(this, headers_);
            dialog.run();
            if (dialog.result) add_calculated_column(*dialog.result);
        });
        add_calculated_button->setFixedWidth(150);
        col->addWidget(add_calculated_button, 0, Qt::AlignRight);
        auto* list_scroll = new QScrollArea(s);
        list_scroll->setFixedHeight(250);
        list_scroll->setWidgetResizable(true);
        list_scroll->setFrameShape(QFrame::NoFrame);
        calc_list_ = new QWidget(list_scroll);
        calc_list_->setStyleSheet(QStringLiteral("background: #1f1f1f;"));
        calc_list_layout_ = new QVBoxLayout(calc_list_);
        // This stretch stays the last item for good; add_calculated_column inserts its strips in
        // front of it, which keeps them at the top.
        calc_list_layout_->addStretch(1);
        list_scroll->setWidget(calc_list_);
        col->addWidget(list_scroll);
    }
    // Column order.
    {
        QWidget* s = section(QStringLiteral("چیدمان ستونها (با تغییر عدد موقعیت را تغییر دهید)"));
        auto* col = static_cast<QVBoxLayout*>(s->layout());
        auto* row_scroll = new QScrollArea(s);
        row_scroll->setFixedHeight(110);
        row_scroll->setWidgetResizable(true);
        row_scroll->setFrameShape(QFrame::NoFrame);
        row_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tiles_row_ = new QWidget(row_scroll);
        tiles_row_->setStyleSheet(QStringLiteral("background: #1f1f1f;"));
        tiles_layout_ = new QHBoxLayout(tiles_row_);
        tiles_layout_->setDirection(QBoxLayout::LeftToRight);
        tiles_layout_->setContentsMargins(6, 6, 6, 6);
        row_scroll->setWidget(tiles_row_);
        col->addWidget(row_scroll);
        confirm_order_button =
            small_button(s, QStringLiteral("✓ تایید ترتیب ستونها"), QStringLiteral("#2E7D32"), 200, 36);
        connect(confirm_order_button, &QPushButton::clicked, this, [this] { confirm_column_order(); });
        col->addWidget(confirm_order_button, 0, Qt::AlignCenter);
        // Created before rebuild_tiles() below, which also refreshes this label.
        order_status = label(s, qs(order_status_text()), 12);
        order_status->setWordWrap(true);
        col->addWidget(order_status);
        rebuild_tiles();
    }
    // Header titles and colours.
    {
        QWidget* s = section(QStringLiteral("تغییرات در عنوانهای جدول"), true);
        auto* col = static_cast<QVBoxLayout*>(s->layout());
        col->addWidget(label(s, QStringLiteral("عنوانهای سفارشی ستونها:"), 13, true));
        auto* list_scroll = new QScrollArea(s);
        list_scroll->setFixedHeight(150);
        list_scroll->setWidgetResizable(true);
        list_scroll->setFrameShape(QFrame::NoFrame);
        titles_list_ = new QWidget(list_scroll);
        titles_list_->setStyleSheet(QStringLiteral("background: #1f1f1f;"));
        titles_layout_ = new QVBoxLayout(titles_list_);
        list_scroll->setWidget(titles_list_);
        col->addWidget(list_scroll);
        col->addWidget(label(s, QStringLiteral("رنگهای هدر جدول:"), 13, true));
        // One pass for the background colour and one for the text colour. `background` is captured
        // by value, so the buttons of a row keep acting on their own colour.
        for (const bool background : {true, false}) {
            auto* row = new QHBoxLayout();
            row->setDirection(QBoxLayout::RightToLeft);
            row->addWidget(label(s, background ? QStringLiteral("رنگ پسزمینه:") : QStringLiteral("رنگ متن:")));
            auto* swatch = new QLabel(s);
            swatch->setFixedSize(60, 35);
            swatch->setStyleSheet(swatch_style(background ? header_bg_color : header_text_color));
            (background ? bg_swatch : text_swatch) = swatch;
            row->addWidget(swatch);
            auto* pick = UIHelpers::create_button_primary(s, QStringLiteral("🎨 انتخاب رنگ"),
                                                          [this, background] { choose_colour(background); });
            auto* reset = UIHelpers::create_button_secondary(s, QStringLiteral("بازنشانی"),
                                                             [this, background] { reset_colour(background); });
            row->addWidget(pick);
            row->addWidget(reset);
            row->addStretch(1);
            col->addLayout(row);
        }
        // Fills the list from the present columns; it needs titles_layout_, which was set above.
        rebuild_titles();
    }
    // Buttons.
    {
        auto* row = new QHBoxLayout();
        row->setDirection(QBoxLayout::RightToLeft);
        row->addStretch(1);
        build_button = small_button(body, QStringLiteral("ساخت لیست تصویری"), QStringLiteral("#2E7D32"), 200, 40);
        cancel_button = small_button(body, QStringLiteral("لغو"), QStringLiteral("#424242"), 150, 40);
        build_button->setObjectName(QStringLiteral("image_list_build_button"));
        connect(build_button, &QPushButton::clicked, this, [this] { _build(); });
        connect(cancel_button, &QPushButton::clicked, this, [this] { _close(); });
        row->addWidget(build_button);
        row->addWidget(cancel_button);
        row->addStretch(1);
        content_->addLayout(row);
    }
    content_->addStretch(1);

    // Centres the starting size: on a 1920x1080 screen at the origin x = 960 - 450 = 510 and y =
    // 540 - 350 = 190.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 720);
    move(area.x() + area.width() / 2 - kWidth / 2, area.y() + area.height() / 2 - kHeight / 2);
}

// The job captures `this`, so it has to be finished here, in the destructor's body, while the
// members it posts to still exist.
ImageListBuilderModal::~ImageListBuilderModal() { stop_worker(); }

// Makes a titled frame, adds it below the earlier ones and returns it as the parent for the
// section's widgets. Its layout is a QVBoxLayout, which the constructor's static_casts rely on.
QWidget* ImageListBuilderModal::section(const QString& title, bool header_section) {
    auto* frame = new QFrame(content_->parentWidget());
    frame->setObjectName(QStringLiteral("builder_section"));
    frame->setStyleSheet(QStringLiteral("QFrame#builder_section { background: %1; border-radius: 10px; }").arg(kSection));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(16, 12, 16, 14);
    col->setSpacing(8);
    col->addWidget(label(frame, title, header_section ? 18 : 16, true, Qt::AlignCenter,
                         header_section ? QStringLiteral("#64B5F6") : QString()));
    content_->addWidget(frame);
    return frame;
}

void ImageListBuilderModal::run() {
    // Queued so that it runs inside exec()'s event loop, when the window is already up and can
    // take the focus.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
        setFocus();
        if (hook()) hook()(*this);
    });
    exec();
}

// ---------------------------------------------------------------------------
// Columns

std::string ImageListBuilderModal::display_name(const std::string& id) const {
    // The lookup goes from the image column to the ticked headers and then to the calculated
    // columns. A sheet column's id is its header, so it is returned as is; a calculated id becomes
    // the name the user gave. An unknown id is shown unchanged.
    if (id == IMAGE_COLUMN_ID) return "تصویر";
    if (std::find(selected_columns.begin(), selected_columns.end(), id) != selected_columns.end()) return id;
    for (const auto& c : calculated_columns)
        if (c.id == id) return c.name;
    return id;
}

std::string ImageListBuilderModal::order_status_text() const {
    // Names follow column_order, so the text reflects the order of the table and not the order in
    // which columns were ticked.
    std::vector<std::string> names;
    for (const auto& id : column_order.ids) names.push_back(display_name(id));
    return column_order_status(names);
}

// Works from a click and from a direct call alike. If the state already matches `ticked` it
// returns at once, so a repeated call cannot add a header twice.
void ImageListBuilderModal::toggle_sheet_column(const std::string& header, bool ticked) {
    const bool selected = std::find(selected_columns.begin(), selected_columns.end(), header) != selected_columns.end();
    if (ticked && !selected) {
        // Both lists take the header at the end. selected_columns therefore keeps the order of
        // ticking, while column_order can be rearranged afterwards.
        selected_columns.push_back(header);
        column_order.append(header);
    } else if (!ticked && selected) {
        // A custom title in header_titles is left in place, so ticking the same header again
        // brings it back.
        selected_columns.erase(std::remove(selected_columns.begin(), selected_columns.end(), header),
                               selected_columns.end());
        column_order.remove(header);
    } else {
        return;
    }
    if (const auto it = column_boxes.find(header); it != column_boxes.end() && it->second &&
                                                     it->second->isChecked() != ticked) {
        // Reached when the call did not come from the box itself. Signals are blocked so that
        // setChecked does not call this method again.
        const QSignalBlocker block(it->second);
        it->second->setChecked(ticked);
    }
    rebuild_tiles();
    rebuild_titles();
}

// Takes the name, operation and columns from the given value, but sets the id, the column order
// and the formula itself, so they agree with this window's headers.
void ImageListBuilderModal::add_calculated_column(const Value& r) {
    CalculatedColumn c = CalculatedColumn::from_value(r);
    // The id is chosen before the column joins the list, so the column is not compared with
    // itself.
    c.id = next_calculated_column_id(calculated_columns, headers_);
    c.columns = in_sheet_order(c.columns, headers_);
    // Worked out after the sorting, so the formula names the columns in the same order as
    // c.columns.
    c.formula = calculated_column_formula(c.operation, c.columns);
    calculated_columns.push_back(c);
    auto* strip = new QFrame(calc_list_);
    strip->setStyleSheet(QStringLiteral("QFrame { background: %1; border-radius: 6px; }").arg(kCalcStrip));
    auto* row = new QHBoxLayout(strip);
    row->setDirection(QBoxLayout::RightToLeft);
    row->setContentsMargins(10, 4, 10, 4);
    row->addWidget(label(strip, qs(c.name + " (" + c.formula + ")"), 12, true, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter,
                         QStringLiteral("#FFFFFF")),
                   1);
    auto* remove = small_button(strip, QStringLiteral("✕"), QStringLiteral("#C62828"), 30, 26);
    // A copy for the handler, since `c` is gone when the button is clicked.
    const std::string id = c.id;
    connect(remove, &QPushButton::clicked, this, [this, id] { remove_calculated_column(id); });
    row->addWidget(remove);
    // Inserts just before the closing stretch: with one strip present the count is 2, so the new
    // strip goes to index 1, below the first.
    calc_list_layout_->insertWidget(calc_list_layout_->count() - 1, strip);
    calculated_entries[id] = strip;
    column_order.append(id);
    rebuild_tiles();
    rebuild_titles();
}

// Drops the column from the list, the strip display, the order and the custom titles, then
// redraws. Unlike an unticked sheet column, it leaves no title behind.
void ImageListBuilderModal::remove_calculated_column(const std::string& id) {
    calculated_columns.erase(std::remove_if(calculated_columns.begin(), calculated_columns.end(),
                                            [&](const CalculatedColumn& c) { return c.id == id; }),
                             calculated_columns.end());
    if (auto it = calculated_entries.find(id); it != calculated_entries.end()) {
        // Deleted later because the click being handled comes from a button inside this strip.
        if (it->second) it->second->deleteLater();
        calculated_entries.erase(it);
    }
    column_order.remove(id);
    header_titles.erase(id);
    rebuild_tiles();
    rebuild_titles();
}

// Changes the order and then the numbers and the status line; the tiles themselves stay where they
// are until the next rebuild_tiles(). When move_left returns false nothing is refreshed.
void ImageListBuilderModal::move_column_left(const std::string& id) {
    if (column_order.move_left(id)) update_positions();
}

// The counterpart of move_column_left, with the same refresh of numbers and status and no redraw
// of the tiles.
void ImageListBuilderModal::move_column_right(const std::string& id) {
    if (column_order.move_right(id)) update_positions();
}

// Takes the text of a tile's position field. " 3 " is trimmed and moves the column to 3, while an
// empty field or "abc" fails to convert and the old number is put back. The range is not checked
// here; the number goes to move_to as typed.
void ImageListBuilderModal::type_column_position(const std::string& id, const QString& text) {
    bool ok = false;
    const long long p = text.trimmed().toLongLong(&ok);
    if (!ok) {
        update_positions();  // the entry shows the column's place again
        return;
    }
    column_order.move_to(id, p);
    rebuild_tiles();
}

// Takes the column out of the order alone. It stays among the selected or calculated columns and
// keeps its title row; for a sheet column, unticking and ticking its box appends it to the order
// again.
void ImageListBuilderModal::remove_column_from_order(const std::string& id) {
    column_order.remove(id);
    rebuild_tiles();
}

// The image column is put in front first and the tiles are redrawn, so the message and the tiles
// show the same final order.
void ImageListBuilderModal::confirm_column_order() {
    column_order.ensure_image_first();
    rebuild_tiles();
    show_message_box(MessageBoxKind::Information, QStringLiteral("موفق"),
                     QStringLiteral("ترتیب ستونها تایید شد:\n") + qs(order_status_text()), this);
}

// Refreshes the numbers without replacing the entries, which is why the plus and minus buttons can
// call it directly. setText does not emit editingFinished, so no move is started by it.
void ImageListBuilderModal::update_positions() {
    for (auto& [id, entry] : position_entries)
        if (entry) entry->setText(QString::number(column_order.position(id)));
    if (order_status) order_status->setText(qs(order_status_text()));
}

// Redraws the row from column_order and then the status line. It destroys the tiles, so code
// running inside a tile's own signal must defer the call.
void ImageListBuilderModal::rebuild_tiles() {
    if (!tiles_layout_) return;
    clear_layout(tiles_layout_);
    // The old tiles are only scheduled for deletion, so both maps are emptied now to stop later
    // code from finding them.
    tiles.clear();
    position_entries.clear();
    for (const auto& id : column_order.ids) {
        const bool image = id == IMAGE_COLUMN_ID;
        auto* tile = new QFrame(tiles_row_);
        tile->setFixedSize(140, 80);
        tile->setObjectName(QStringLiteral("column_tile"));
        tile->setStyleSheet(QStringLiteral("QFrame#column_tile { background: %1; border-radius: 8px; }")
                                .arg(image ? kImageTile : kTile));
        auto* col = new QVBoxLayout(tile);
        col->setContentsMargins(6, 4, 6, 4);
        col->setSpacing(2);
        auto* name = label(tile, qs(display_name(id)), 11, true, Qt::AlignCenter, QStringLiteral("#FFFFFF"));
        name->setWordWrap(true);
        name->setMaximumWidth(128);
        col->addWidget(name, 1);
        // The image tile gets a fixed "1" with a lock and no controls, so it has no entry in
        // position_entries and cannot be moved or removed from here.
        if (image) {
            col->addWidget(label(tile, QStringLiteral("1 🔒"), 12, true, Qt::AlignCenter, QStringLiteral("#FFFFFF")));
        } else {
            auto* row = new QHBoxLayout();
            row->setSpacing(3);
            auto* minus = small_button(tile, QStringLiteral("−"), QStringLiteral("#1976D2"), 24, 24);
            auto* entry = new QLineEdit(QString::number(column_order.position(id)), tile);
            entry->setFixedSize(32, 24);
            entry->setAlignment(Qt::AlignCenter);
            entry->setStyleSheet(QStringLiteral("background: #FFFFFF; color: #000000; border-radius: 4px;"));
            auto* plus = small_button(tile, QStringLiteral("+"), QStringLiteral("#1976D2"), 24, 24);
            auto* remove = small_button(tile, QStringLiteral("✕"), QStringLiteral("#C62828"), 24, 24);
            // Minus and plus need no deferral, since moving a column does not rebuild the tiles.
            connect(minus, &QPushButton::clicked, this, [this, id] { move_column_left(id); });
            connect(plus, &QPushButton::clicked, this, [this, id] { move_column_right(id); });
            connect(remove, &QPushButton::clicked, this, [this, id] {
                // Deferred: the tile that holds the button goes with the redraw.
                QTimer::singleShot(0, this, [this, id] { remove_column_from_order(id); });
            });
            // Fires on Enter and when the field loses focus. The text is read now and passed on by
            // value, because the redraw that follows replaces this entry.
            connect(entry, &QLineEdit::editingFinished, this, [this, id, entry] {
                const QString text = entry->text();
                QTimer::singleShot(0, this, [this, id, text] { type_column_position(id, text); });
            });
            row->addWidget(minus);
            row->addWidget(entry);
            row->addWidget(plus);
            row->addWidget(remove);
            col->addLayout(row);
            position_entries[id] = entry;
        }
        tiles_layout_->addWidget(tile);
        tiles[id] = tile;
    }
    // Takes up the spare width, so a few tiles stay together at the start of the row.
    tiles_layout_->addStretch(1);
    if (order_status) order_status->setText(qs(order_status_text()));
}

// Redraws one title row per column: the image column if it is in the order, then ticked headers,
// then calculated columns. The order of the tiles plays no part, so moving a column needs no call
// here.
void ImageListBuilderModal::rebuild_titles() {
    if (!titles_layout_) return;
    clear_layout(titles_layout_);
    title_entries.clear();
    std::vector<std::string> ids;
    // A position of 0 is read as not being in the order, and then the image column gets no row.
    if (column_order.position(IMAGE_COLUMN_ID)) ids.push_back(IMAGE_COLUMN_ID);
    for (const auto& c : selected_columns) ids.push_back(c);
    for (const auto& c : calculated_columns) ids.push_back(c.id);
    if (ids.empty()) {
        titles_layout_->addWidget(label(titles_list_, QStringLiteral("لطفاً ابتدا ستونهایی را انتخاب کنید"), 12, false,
                                        Qt::AlignCenter, QStringLiteral("#9E9E9E")));
        return;
    }
    for (const auto& id : ids) {
        auto* row = new QWidget(titles_list_);
        auto* line = new QHBoxLayout(row);
        line->setDirection(QBoxLayout::RightToLeft);
        line->setContentsMargins(4, 2, 4, 2);
        auto* name = label(row, qs(display_name(id) + ":"), 12);
        name->setFixedWidth(180);
        line->addWidget(name);
        auto* entry = UIHelpers::create_entry(row);
        entry->setPlaceholderText(QStringLiteral("عنوان پیشفرض"));
        entry->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
        const auto custom = header_titles.find(id);
        // A title typed earlier survives the redraw because it is kept in header_titles; otherwise
        // the field starts with the column's own name.
        entry->setText(qs(custom != header_titles.end() ? custom->second : display_name(id)));
        // textEdited reports the user's typing but not setText, so filling the field from code, as
        // the reset below does, does not record a custom title.
        connect(entry, &QLineEdit::textEdited, this, [this, id](const QString& t) { header_titles[id] = t.toStdString(); });
        line->addWidget(entry, 1);
        auto* reset = UIHelpers::create_button_secondary(row, QStringLiteral("بازنشانی"), [this, id, entry] {
            header_titles.erase(id);
            entry->setText(qs(display_name(id)));
        });
        line->addWidget(reset);
        titles_layout_->addWidget(row);
        title_entries[id] = entry;
    }
    titles_layout_->addStretch(1);
}

// `target` refers to the field itself, so one method serves both colours. Cancelling the picker
// leaves field and swatch alone, and a std::exception is shown in a message box and does not
// travel on into Qt's event handling.
void ImageListBuilderModal::choose_colour(bool background) {
    try {
        std::string& target = background ? header_bg_color : header_text_color;
        const auto chosen = ask_color_hex(qs(target),
                                          background ? QStringLiteral("انتخاب رنگ پسزمینه هدر")
                                                     : QStringLiteral("انتخاب رنگ متن هدر"),
                                          this);
        if (!chosen) return;
        target = chosen->toStdString();
        (background ? bg_swatch : text_swatch)->setStyleSheet(swatch_style(target));
    } catch (const std::exception& e) {
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در انتخاب رنگ:\n") + QString::fromStdString(e.what()), this);
    }
}

// Puts back the default of the chosen colour and repaints its swatch, so field and display stay in
// step.
void ImageListBuilderModal::reset_colour(bool background) {
    std::string& target = background ? header_bg_color : header_text_color;
    target = background ? DEFAULT_HEADER_BG_COLOR : DEFAULT_HEADER_TEXT_COLOR;
    (background ? bg_swatch : text_swatch)->setStyleSheet(swatch_style(target));
}

// Gathers the fields into the one value that the job works from and that becomes the result. It
// changes nothing in the window.
Value ImageListBuilderModal::assemble_config() const {
    Value titles = Value::object();
    for (const auto& [id, entry] : title_entries) {
        if (!entry) continue;
        const std::string t = entry->text().trimmed().toStdString();
        // Only real changes are stored. For a column shown as Price, " Cost " is saved as "Cost",
        // while " Price " or an empty field adds no entry.
        if (!t.empty() && t != display_name(id)) titles[id] = t;
    }
    Value selected = Value::array(), calculated = Value::array(), order = Value::array();
    for (const auto& c : selected_columns) selected.push_back(c);
    for (const auto& c : calculated_columns) calculated.push_back(c.to_value());
    for (const auto& id : column_order.ids) order.push_back(id);
    return Value{{"page_size", page_size},
                 {"page_orientation", page_orientation},
                 {"products_per_page", products_per_page},
                 {"uniform_image_size", uniform_image_size},
                 {"selected_columns", selected},
                 {"calculated_columns", calculated},
                 {"column_order", order},
                 {"excel_file_column", excel_file_column_},
                 {"header_titles", titles},
                 {"header_bg_color", header_bg_color},
                 {"header_text_color", header_text_color}};
}

// ---------------------------------------------------------------------------
// Building

void ImageListBuilderModal::after(int ms, std::function<void()> task) {
    // closed_ is tested when the timer fires, not when it is set, so a step planned before the
    // window closed is dropped. With `this` as context, Qt also drops the timer if the window is
    // destroyed.
    QTimer::singleShot(ms, this, [this, task = std::move(task)] {
        if (!closed_) task();
    });
}

// Refuses to start while a build runs or after closing, and needs at least one sheet or calculated
// column; the image column alone is not enough.
void ImageListBuilderModal::_build() {
    if (building() || closed_) return;
    if (selected_columns.empty() && calculated_columns.empty()) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"),
                         QStringLiteral("لطفاً حداقل یک ستون انتخاب کنید یا یک ستون محاسباتی بسازید"), this);
        return;
    }
    // Kept as a member so that on_build_ended can store exactly the settings this build used as
    // the result.
    pending_config_ = assemble_config();
    app_logger().info("تنظیمات لیست تصویری: " + pending_config_.dump());
    open_progress_window();
    ImageListBuildRequest request{excel_df_, excel_file_column_, images_, pending_config_};
    // Set before the job is submitted, so a second click cannot start another build.
    building_ = true;
    // The job only reads its request and posts to the window; the window's
    // task group waits for it before the window goes.
    builds_.submit([this, request = std::move(request)](const CancelToken& token) {
        // Runs on the worker. The token's flag carries the cancel request into the build, and the
        // progress callback posts to the window without touching a widget itself. The text is
        // copied into a QString, so the posted task does not depend on the worker's string.
        ImageListBuildOutcome outcome =
            run_image_list_build(request, *token.flag(), [this](double fraction, const std::string& text) {
                post_to(this, [this, fraction, shown = QString::fromStdString(text)] { on_build_progress(fraction, shown); });
            });
        // Held by a shared pointer so that the posted closure can be copied without copying the
        // outcome; the window then moves it out.
        auto ended = std::make_shared<ImageListBuildOutcome>(std::move(outcome));
        post_to(this, [this, ended] { on_build_ended(std::move(*ended)); });
    });
}

// Closes an earlier progress window first, so there is one at a time. It is modal to this window,
// which keeps the settings out of reach during the build.
void ImageListBuilderModal::open_progress_window() {
    close_progress_window();
    auto* w = new QDialog(this);
    w->setWindowTitle(QStringLiteral("در حال ساخت جدول..."));
    w->setWindowModality(Qt::WindowModal);
    w->setFixedSize(400, 150);
    w->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ThemeManager::get_color("bg_secondary")));
    auto* outer = new QVBoxLayout(w);
    auto* frame = new QFrame(w);
    frame->setObjectName(QStringLiteral("progress_frame"));
    frame->setStyleSheet(QStringLiteral("QFrame#progress_frame { background: %1; border-radius: 15px; }").arg(kSection));
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    progress_label = label(frame, QStringLiteral("در حال ساخت جدول..."), 14, true, Qt::AlignCenter);
    progress_bar = new QProgressBar(frame);
    progress_bar->setFixedWidth(350);
    // A thousand steps make the bar move smoothly; on_build_progress scales its fraction to match,
    // so both numbers have to change together.
    progress_bar->setRange(0, 1000);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);
    col->addWidget(progress_label);
    col->addWidget(progress_bar, 0, Qt::AlignCenter);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 720);
    w->move(area.x() + area.width() / 2 - 200, area.y() + area.height() / 2 - 75);
    progress_window = w;
    w->show();
    // Paints at once, without waiting for control to return to the event loop.
    w->repaint();
}

// Can be called again with no window open. The null pointer afterwards is what makes a late
// on_build_progress return before it uses the bar and the label.
void ImageListBuilderModal::close_progress_window() {
    if (progress_window) {
        progress_window->hide();
        progress_window->deleteLater();
    }
    progress_window = nullptr;
}

void ImageListBuilderModal::on_build_progress(double fraction, const QString& text) {
    if (closed_ || !progress_window) return;
    // The fraction is taken as 0 to 1 and cut to a whole step: 0.375 sets 375 of 1000.
    progress_bar->setValue(static_cast<int>(fraction * 1000));
    progress_label->setText(text);
    progress_window->repaint();
}

// Runs on the window's side and decides between four endings: cancelled or closed, an error, a
// table with pages, and a build without pages. The delayed steps take the progress window away
// before a message box opens over this one.
void ImageListBuilderModal::on_build_ended(ImageListBuildOutcome outcome) {
    builds_.wait_all();  // the job posted this as its last act
    building_ = false;
    if (closed_ || outcome.cancelled) return;
    if (outcome.error) {
        // Copied because the timers fire after `outcome` is gone.
        const QString error = QString::fromStdString(*outcome.error);
        // Progress window away at 100 ms, error box at 200 ms. The dialog itself stays open, so
        // the user can change settings and build again.
        after(100, [this] { close_progress_window(); });
        after(200, [this, error] {
            show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                             QStringLiteral("خطا در ساخت لیست تصویری:\n") + error, this);
        });
        return;
    }
    after(200, [this] { close_progress_window(); });
    const int pages = outcome.pages();
    // A build that reports success but has zero pages is treated as a failure and goes on to the
    // message at the end.
    if (outcome.built && pages > 0) {
        table_builder_ = outcome.builder;
        // Stored before the success box appears, so a window closed in the short time before it
        // still ends as accepted with this result.
        result_ = pending_config_;
        after(300, [this, pages] {
            show_message_box(MessageBoxKind::Information, QStringLiteral("موفق"),
                             QStringLiteral("لیست تصویری با موفقیت ساخته شد!\n") + QString::number(pages) +
                                 QStringLiteral(" صفحه ایجاد شد."),
                             this);
            // The window closes once the box is answered, and never before 400 ms.
            after(100, [this] { _close(); });
        });
        return;
    }
    // An outcome may come without a builder, in which case the failure message is made from an
    // empty summary.
    const Value summary = outcome.builder ? outcome.builder->summary : Value::object();
    after(300, [this, summary] {
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         qs(isolate_latin_runs(image_list_failure_message(summary, excel_file_column_))), this);
    });
}

// Asks the job to stop and blocks until it has ended. The destructor and _close both use it, and
// the build's cancel flag is what keeps the wait short.
void ImageListBuilderModal::stop_worker() {
    builds_.cancel_and_wait();
    building_ = false;
}

// The one way out for the cancel button, the title bar, Escape and a finished build. A second call
// returns at once, so closing by hand before the timed close after a success does no harm.
void ImageListBuilderModal::_close() {
    if (closed_) return;
    closed_ = true;  // tasks posted earlier now do nothing
    if (building()) {
        // Closed during a build: no result, whatever the worker still finishes.
        stop_worker();
        result_.reset();
        table_builder_.reset();
    }
    close_progress_window();
    // The stored result alone decides the dialog's code, so a window closed without a successful
    // build is rejected.
    done(result_ ? QDialog::Accepted : QDialog::Rejected);
}

// The event is ignored because _close() ends the dialog itself through done(), after the worker
// has been stopped.
void ImageListBuilderModal::closeEvent(QCloseEvent* event) {
    event->ignore();
    _close();
}

// QDialog calls this on Escape; sending it to _close() makes that key stop a running build too.
// _close() uses done() and not reject(), so the two do not call each other in a circle.
void ImageListBuilderModal::reject() { _close(); }

// ---------------------------------------------------------------------------

void install_image_list_builder_dialog() {
    // Registers the function that opens this window, so code that goes through the seam does not
    // need the class. The modal lives on the stack: run() blocks, the config and builder are taken
    // out, and the window is destroyed on return.
    set_image_list_builder_dialog([](QWidget* parent, std::shared_ptr<const SheetTable> excel_df,
                                     const std::string& excel_file_column, const ImageList& images) {
        ImageListBuildResult out;
        ImageListBuilderModal modal(parent, std::move(excel_df), excel_file_column, images);
        modal.run();
        out.config = modal.get_result();
        out.table_builder = modal.get_table_builder();
        // If the pair does not count as built, both parts are replaced together, so a caller does
        // not get a config without its table.
        if (!out.built()) out = ImageListBuildResult{};
        return out;
    });
}

}  // namespace mirvalto
