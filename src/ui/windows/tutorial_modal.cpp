/*
 * Shows tutorial sections as a scrolled list of rows that fold open, each with a description and,
 * when the section has a playable address, a button that opens the video in the browser.
 * TutorialModal loads the data first, then builds one TutorialAccordionItem per section and
 * presents itself last. A row owns its open state and creates its content when opened and discards
 * it when closed, so the contents of folded rows cost nothing. After each toggle the row tells the
 * modal through a callback, which only logs it.
 */
#include "ui/windows/tutorial_modal.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "core/help/support_links.h"
#include "core/logging/logger.h"
#include "core/text/text_utils.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

namespace {

QString shaped(const std::string& s) { return qs(shape_text(s)); }

// The dark member of each light / dark pair: the program runs dark.
constexpr const char* MUTED_TEXT = "#BDBDBD";
constexpr const char* ROW_FILL = "#2b2b2b";
constexpr const char* LIST_FILL = "#1E1E1E";
constexpr const char* NUMBER_FILL = "#1565C0";
constexpr const char* NUMBER_TEXT = "#E3F2FD";
constexpr const char* VIDEO_AREA = "#1A1A2E";
constexpr const char* VIDEO_BUTTON = "#0D47A1";
constexpr const char* VIDEO_BUTTON_HOVER = "#0277BD";

// AlignAbsolute keeps the text on the real left even in a right-to-left layout, where Qt would
// otherwise mirror it.
constexpr Qt::Alignment LEFT = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter;

std::string index_text(int index) { return std::to_string(index); }

}  // namespace

// `i` is the row's position counted from 0; it goes to the log and the callback as it is, and only
// the number label adds 1. The section is the row's own copy.
TutorialAccordionItem::TutorialAccordionItem(QWidget* parent, help::TutorialSection section, int i,
                                             ToggleCallback on_toggle)
    : QFrame(parent), section_data(std::move(section)), index(i), on_toggle_(std::move(on_toggle)) {
    setObjectName(QStringLiteral("tutorial_item"));
    setStyleSheet(QStringLiteral("QFrame#tutorial_item { background-color: %1; border-radius: 8px; }").arg(ROW_FILL));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("tutorial_item_header"));
    header->setAttribute(Qt::WA_TranslucentBackground);
    header->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    row->addSpacing(10);

    number_label = windows::plain_label(header, qs(std::to_string(index + 1)), 14, true, QString::fromLatin1(NUMBER_TEXT));
    number_label->setFixedSize(30, 30);
    // The radius is half of the fixed 30 px side, which turns the square label into a circle;
    // change both together.
    number_label->setStyleSheet(QStringLiteral("QLabel { color: %1; background-color: %2; border-radius: 15px; }")
                                    .arg(NUMBER_TEXT, NUMBER_FILL));
    row->addWidget(number_label, 0, Qt::AlignVCenter);
    row->addSpacing(8);

    title_label = windows::plain_label(header, shaped(section_data.title), 15, true,
                                       ThemeManager::get_color("text_primary"), LEFT);
    title_label->setMinimumHeight(46);  // the number's 30 px and 8 px above and below
    row->addWidget(title_label, 1);
    row->addSpacing(10);

    arrow_label = windows::plain_label(header, QString(), 12, false, ThemeManager::get_color("text_primary"));
    arrow_label->setFixedSize(25, 25);
    row->addWidget(arrow_label, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    col->addWidget(header);

    // The labels cover most of the header and receive the mouse events over them first, so the
    // filter is put on them as well as on the header itself.
    for (QWidget* w : {header, static_cast<QWidget*>(number_label), static_cast<QWidget*>(title_label),
                       static_cast<QWidget*>(arrow_label)})
        w->installEventFilter(this);

    app_logger().debug("آکاردیون آیتم " + index_text(index) + " (" + section_data.title + ") ایجاد شد");
    // A section marked as expanded starts open by building its content directly and not through
    // toggle(), so `on_toggle` is not called for the starting state.
    is_expanded = section_data.expanded;
    arrow_label->setText(is_expanded ? QStringLiteral("▼") : QStringLiteral("▶"));
    if (is_expanded) build_content();
}

bool TutorialAccordionItem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* e = static_cast<QMouseEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        // Qt sends the release to the widget that was pressed, even when the pointer has left it.
        // The position is relative to that widget, so the test lets the user cancel a click by
        // dragging off the header before letting go.
        if (e->button() == Qt::LeftButton && w && w->rect().contains(e->position().toPoint())) {
            toggle();
            // Ends the event here. Passed on, a release over a label would climb to the header,
            // whose filter would toggle the row a second time and fold it again.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TutorialAccordionItem::toggle() {
    // Flipped first, because the log line, the arrow and the callback below all read the new
    // state.
    is_expanded = !is_expanded;
    app_logger().debug("آکاردیون " + index_text(index) + (is_expanded ? " باز شد" : " بسته شد"));
    if (is_expanded) {
        build_content();
    } else if (content) {
        // Taken out of the layout by hand because deleteLater() acts only when the event loop runs
        // again; until then the layout would keep room for it.
        layout()->removeWidget(content);
        content->deleteLater();
        content = nullptr;
        // The button is a child of the content and goes with it, so its pointer is cleared too. A
        // row without a video leaves it null after the next opening.
        video_button = nullptr;
    }
    arrow_label->setText(is_expanded ? QStringLiteral("▼") : QStringLiteral("▶"));
    // Called last, when the content and the arrow already match the new state, so the receiver
    // sees a finished row.
    if (on_toggle_) on_toggle_(index, is_expanded);
}

void TutorialAccordionItem::build_content() {
    // Building over existing content replaces it, so a row never holds two content blocks one
    // below the other.
    if (content) {
        layout()->removeWidget(content);
        content->deleteLater();
        video_button = nullptr;
    }
    content = new QWidget(this);
    content->setObjectName(QStringLiteral("tutorial_item_content"));
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(10, 0, 10, 10);
    col->setSpacing(0);

    if (!section_data.description.empty()) {
        auto* description = windows::plain_label(content, shaped(section_data.description), 13, false,
                                                 ThemeManager::get_color("text_primary"), LEFT);
        description->setObjectName(QStringLiteral("tutorial_description"));
        description->setWordWrap(true);
        // Lines wrap at 600 px; the label's height follows its text.
        description->setFixedWidth(600 + 20);
        // The side margins take 10 px each out of the fixed 620 px, which leaves the 600 px the
        // text wraps at.
        description->setContentsMargins(10, 10, 10, 15);
        auto* line = new QHBoxLayout();
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(description);
        // Takes up the width beyond the fixed label, so the description stays at the start of the
        // line when the window is wide.
        line->addStretch(1);
        col->addLayout(line);
    }

    // One test decides between the two endings: with a playable address the row gets the video
    // area, otherwise a line saying that the video will come later. An address that is present but
    // not playable counts as none.
    if (const auto address = help::playable_video_address(section_data)) {
        auto* area = windows::filled_frame(content, QStringLiteral("tutorial_video_area"), QString::fromLatin1(VIDEO_AREA), 8);
        auto* area_col = new QVBoxLayout(area);
        area_col->setContentsMargins(20, 20, 20, 20);
        area_col->setSpacing(0);
        windows::ButtonLook look{QString::fromLatin1(VIDEO_BUTTON), QString::fromLatin1(VIDEO_BUTTON_HOVER)};
        look.font_size = 14;
        look.height = 50;
        video_button = windows::colored_button(area, shaped("▶ پخش ویدیو آموزشی"), look);
        video_button->setObjectName(QStringLiteral("tutorial_video_button"));
        // The address is not captured; _play_video() works it out again from the section. It needs
        // only `this`, which as the connection's context also ends the connection when the row is
        // destroyed.
        connect(video_button, &QPushButton::clicked, this, [this] { _play_video(); });
        area_col->addWidget(video_button);
        // Embedded addresses get an extra line telling the user that the video opens in the
        // browser; for other playable addresses the button stands alone.
        if (help::is_embedded_video_address(*address)) {
            area_col->addSpacing(5);
            auto* note = windows::plain_label(area, shaped("ویدیو در مرورگر باز میشود"), 11, false,
                                              QString::fromLatin1(MUTED_TEXT));
            note->setObjectName(QStringLiteral("tutorial_browser_note"));
            area_col->addWidget(note);
        }
        col->addWidget(area);
        app_logger().debug("بخش ویدیو برای آکاردیون " + index_text(index) + " ایجاد شد");
    } else {
        auto* soon = windows::plain_label(content, shaped("ویدیو آموزشی به زودی اضافه خواهد شد"), 12, false,
                                          QString::fromLatin1(MUTED_TEXT));
        soon->setObjectName(QStringLiteral("tutorial_video_soon"));
        soon->setContentsMargins(10, 10, 10, 10);
        col->addWidget(soon);
    }
    // Added last to the row's own column, which holds only the header at this point, so the
    // content appears right below it.
    layout()->addWidget(content);
}

void TutorialAccordionItem::_play_video() {
    try {
        const auto address = help::playable_video_address(section_data);
        // A missing address and a failed opening are both turned into exceptions, so one handler
        // below logs them and neither leaves the click handler. The row stays as it was and the
        // button can be pressed again.
        if (!address) throw std::runtime_error("not an http or https address: " + section_data.video_url);
        app_logger().info("باز کردن ویدیو آموزشی: " + *address);
        std::string error;
        if (!help::link_opener().open_in_browser(*address, error)) throw std::runtime_error(error);
        app_logger().debug("ویدیو با موفقیت باز شد");
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در باز کردن ویدیو: ") + e.what());
        app_logger().log_exception("خطا در باز کردن ویدیو", e);
    }
}

// Without `candidates` the default file places are searched. A given list is used as it stands,
// even an empty one, which is not the same as passing nothing.
TutorialModal::TutorialModal(QWidget* master, std::optional<std::vector<std::filesystem::path>> candidates)
    : windows::ModalWindow(master, "مودال آموزش بسته شد") {
    setObjectName(QStringLiteral("tutorial_modal"));
    setWindowTitle(shaped("📚 آموزش Mirvalto"));
    const QRect screen = windows::screen_area(master);
    // The size follows the screen: an area of 1600 by 1000 gives 1200 by 850. The casts cut off
    // fractions of a pixel.
    windows::place_modal(this, master, QSize(int(screen.width() * 0.75), int(screen.height() * 0.85)), true,
                         QSize(900, 600));
    setStyleSheet(QStringLiteral("QDialog#tutorial_modal { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_main")));
    app_logger().info("مودال آموزش باز شد");
    // Everything that can fail happens before the first widget: a bad file
    // never leaves a half-built window holding the input grab.
    tutorials = help::load_tutorials(candidates ? *candidates : help::tutorial_data_candidates(), app_logger());
    // Needs `tutorials` loaded, because the rows and the choice between list and empty notice are
    // made from it.
    _create_ui();
    try {
        app_logger().debug("مودال آموزش: " + std::to_string(tutorials.data.sections.size()) + " بخش");
        app_logger().debug("نسخه دادهها: " + tutorials.data.version);
        app_logger().debug("آخرین بهروزرسانی: " + tutorials.data.last_updated);
    } catch (const std::exception& e) {
        app_logger().warning(std::string("خطا در تنظیم لاگر/دیباگر: ") + e.what());
    }
    // Shown only after the rows exist, so the user never sees the window being filled.
    present();
}

void TutorialModal::_create_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* frame = windows::filled_frame(this, QStringLiteral("tutorial_frame"), ThemeManager::get_color("bg_secondary"), 12);
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(0);

    col->addWidget(windows::plain_label(frame, shaped("📚 آموزش کامل Mirvalto"), 24, true,
                                        ThemeManager::get_color("text_primary")));
    col->addSpacing(5);
    col->addWidget(windows::plain_label(frame, shaped("برای مشاهده هر بخش، روی آن کلیک کنید"), 13, false,
                                        QString::fromLatin1(MUTED_TEXT)));
    col->addSpacing(15);

    list = new QScrollArea(frame);
    list->setObjectName(QStringLiteral("tutorial_list"));
    // Makes the inner widget follow the width of the list, so rows stretch with the window; with
    // the horizontal bar off, scrolling is only vertical.
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral("QScrollArea#tutorial_list { background-color: %1; border-radius: 8px; }")
                            .arg(LIST_FILL));
    auto* inner = new QWidget(list);
    inner->setObjectName(QStringLiteral("tutorial_list_inner"));
    inner->setStyleSheet(QStringLiteral("QWidget#tutorial_list_inner { background-color: %1; }").arg(LIST_FILL));
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(10, 5, 10, 5);
    rows->setSpacing(10);

    const auto& sections = tutorials.data.sections;
    // An empty list gets a notice in place of rows. The loop below then does nothing, and the
    // function returns before the close button is made, so code using close_button must allow for
    // that.
    if (sections.empty()) {
        empty_label = windows::plain_label(inner, shaped("هیچ بخش آموزشی یافت نشد"), 14, false,
                                           QString::fromLatin1(MUTED_TEXT));
        empty_label->setObjectName(QStringLiteral("tutorial_empty"));
        empty_label->setContentsMargins(0, 50, 0, 50);
        rows->addWidget(empty_label);
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The position in `sections` becomes the row's index, so the indexes in the log match the
        // order of the loaded data. The callback captures `this`, which outlives the rows as their
        // ancestor.
        auto* item = new TutorialAccordionItem(inner, sections[i], static_cast<int>(i),
                                               [this](int index, bool open) { _on_item_toggle(index, open); });
        rows->addWidget(item);
        // The widget belongs to `inner` through Qt's parent link; this list only keeps the rows in
        // section order for access.
        items.push_back(item);
    }
    // Collects the spare height at the bottom, so a few folded rows stay together at the top and
    // are not spread over the list.
    rows->addStretch(1);
    list->setWidget(inner);
    col->addWidget(list, 1);

    if (sections.empty()) return;  // closed through the title bar
    col->addSpacing(10);
    windows::ButtonLook look{QStringLiteral("#B71C1C"), QStringLiteral("#9A1A1A")};
    look.font_size = 14;
    look.width = 150;
    look.height = 40;
    close_button = windows::colored_button(frame, shaped("بستن"), look);
    close_button->setObjectName(QStringLiteral("tutorial_close"));
    connect(close_button, &QPushButton::clicked, this, [this] { _on_close(); });
    col->addWidget(close_button, 0, Qt::AlignHCenter);
    app_logger().debug("UI مودال آموزش با " + std::to_string(sections.size()) + " بخش ایجاد شد");
}

// Leaves the other rows alone, so several sections can be open at the same time. Closing the
// others on opening one would have to be added here.
void TutorialModal::_on_item_toggle(int index, bool open) {
    app_logger().debug("آکاردیون " + index_text(index) + (open ? " باز شد" : " بسته شد"));
}

// Goes through close(), so the button and the title bar take the same route out, including the
// base window's close handling.
void TutorialModal::_on_close() { close(); }

}  // namespace mirvalto
