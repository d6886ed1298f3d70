/*
 * Shows the program's log entries in a modal window, with their counts and buttons to clear or
 * copy them. _load_logs() fills logs_data, from which _populate_logs() draws the coloured text and
 * _update_stats() the counts line. The constructor loads first and then builds the widgets, and
 * _clear_logs() repeats load, draw and count in that order. Copying works from the displayed text
 * and removes the direction marks that were added for the screen.
 */
#include "ui/windows/error_report_modal.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "core/text/text_utils.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

namespace rep = log_report;

namespace {
// The program runs in the dark appearance.
constexpr bool DARK = true;
// Serves the fixed texts of this window; the log lines themselves do not pass through it.
QString shaped(const char* s) { return qs(shape_text(std::string(s))); }
}  // namespace

ErrorReportModal::ErrorReportModal(QWidget* master, AppLogger* logger, std::optional<std::filesystem::path> logs_dir)
    : windows::ModalWindow(master, "مودال ارسال گزارش خطا بسته شد", logger),
      logs_dir_(std::move(logs_dir)) {
    setObjectName(QStringLiteral("error_report_modal"));
    setWindowTitle(shaped("ارسال گزارش خطا"));
    const QRect screen = windows::screen_area(master);
    // Takes 70 % of the screen area's width and 75 % of its height, with fractions cut off: an
    // area of 1920 by 1080 gives 1344 by 810.
    windows::place_modal(this, master, QSize(int(screen.width() * 0.7), int(screen.height() * 0.75)), true,
                         QSize(800, 600));
    setStyleSheet(QStringLiteral("QDialog#error_report_modal { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_main")));
    // Logged before the entries are loaded, so that the opening can itself be part of the report.
    log().info("مودال ارسال گزارش خطا باز شد");
    // Must precede _create_ui(), which already draws the text and the counts from logs_data.
    _load_logs();
    _create_ui();
    present();
}

// Replaces logs_data but draws nothing: the caller has to refresh the text and the counts. A
// directory given to the constructor wins over the logger's own. If the directory is empty, no
// file is looked for and load_entries() gets none.
void ErrorReportModal::_load_logs(bool include_ring) {
    std::optional<std::filesystem::path> file;
    const std::filesystem::path dir = logs_dir_ ? *logs_dir_ : log().log_dir();
    if (!dir.empty()) file = rep::todays_log_file(dir);
    logs_data = rep::load_entries(log(), file, include_ring);
}

// Creates all widgets first and fills them at the end, since _populate_logs() writes to log_text
// and _update_stats() to stats_label.
void ErrorReportModal::_create_ui() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* frame = windows::filled_frame(this, QStringLiteral("report_frame"), ThemeManager::get_color("bg_secondary"), 12);
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(0);

    title_label = windows::plain_label(frame, shaped("📋 ارسال گزارش خطا"), 22, true,
                                       ThemeManager::get_color("text_primary"));
    col->addWidget(title_label);
    description_label = windows::plain_label(frame, shaped("آخرین خطاها و لاگهای برنامه در زیر نمایش داده شده است"),
                                             12, false, QStringLiteral("#BDBDBD"));
    col->addWidget(description_label);
    col->addSpacing(5);
    stats_label = windows::plain_label(frame, QString(), 11, false, QStringLiteral("#64B5F6"));
    stats_label->setObjectName(QStringLiteral("report_stats"));
    col->addWidget(stats_label);
    col->addSpacing(15);

    log_text = new QTextEdit(frame);
    log_text->setObjectName(QStringLiteral("report_text"));
    log_text->setAcceptRichText(false);
    log_text->setReadOnly(true);
    // Has to follow setReadOnly(), which resets these flags. It adds selection by keyboard, so the
    // text can be marked without a mouse.
    log_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    log_text->setLineWrapMode(QTextEdit::WidgetWidth);
    log_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // A scroll bar that is always present keeps the wrapping width the same for short and long
    // reports.
    log_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_text->setFrameShape(QFrame::NoFrame);
    QFont mono;
    // The families are tried in order; the style hint below guides Qt to another monospaced font
    // if none of them is installed.
    mono.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSize(10);
    log_text->setFont(mono);
    log_text->document()->setDocumentMargin(10);
    log_text->setStyleSheet(QStringLiteral("QTextEdit#report_text { background-color: #1E1E1E; color: #E0E0E0; "
                                           "selection-background-color: #3D3D3D; selection-color: #FFFFFF; "
                                           "border: none; }"));
    col->addWidget(log_text, 1);
    col->addSpacing(10);

    auto* footer = new QWidget(frame);
    auto* grid = new QGridLayout(footer);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    // Makes one footer button in its own column. Equal stretch gives the columns equal shares of
    // extra width, with each button centred in its column. Capturing by reference is fine here, as
    // the lambda is used only within this function.
    auto button = [&](const char* text, const char* fill, const char* hover, const char* name, int column) {
        windows::ButtonLook look{QString::fromLatin1(fill), QString::fromLatin1(hover)};
        look.font_size = 14;
        look.width = 180;
        look.height = 40;
        auto* b = windows::colored_button(footer, shaped(text), look);
        b->setObjectName(QString::fromLatin1(name));
        grid->setColumnStretch(column, 1);
        grid->addWidget(b, 0, column, Qt::AlignCenter);
        return b;
    };
    clear_button = button("🗑️ پاک کردن لاگ", "#F57C00", "#E65100", "report_clear", 0);
    copy_button = button("📋 کپی لاگها", "#1565C0", "#0D47A1", "report_copy", 1);
    close_button = button("بستن", "#B71C1C", "#9A1A1A", "report_close", 2);
    col->addWidget(footer);

    connect(clear_button, &QPushButton::clicked, this, [this] { _clear_logs(); });
    connect(copy_button, &QPushButton::clicked, this, [this] { _copy_logs(); });
    connect(close_button, &QPushButton::clicked, this, [this] { _on_close(); });

    _populate_logs();
    _update_stats();
}

// Rebuilds the document from logs_data. A run is a piece of text in one style and may cover part
// of a line or several lines, so colour and font are set per run while reading direction is set
// per line.
void ErrorReportModal::_populate_logs() {
    log_text->clear();
    QTextCursor cursor(log_text->document());
    // Records are Persian lines, read from the right whatever character they
    // start with; exception and trace lines are the system's own Latin text.
    QTextBlockFormat record_line;
    record_line.setLayoutDirection(Qt::RightToLeft);
    QTextBlockFormat system_line;
    system_line.setLayoutDirection(Qt::LeftToRight);
    const QFont persian = get_font(13);
    // True while the cursor stands at the beginning of a line. The empty document already has its
    // first block, so that one is formatted in place and not inserted.
    bool line_start = true;
    for (const auto& run : rep::report_runs(logs_data)) {
        // Paths and Latin words inside a Persian record keep their own order.
        const bool persian_run = contains_arabic_script(run.text);
        // The prefix tested below marks a system line. It is compared with the start of the run,
        // so one direction holds for all lines of that run.
        const QString text = qs(persian_run ? isolate_latin_runs(run.text) : run.text);
        const QTextBlockFormat& block =
            text.startsWith(QStringLiteral("  └─")) ? system_line : record_line;
        // A run that follows a line break finds a block made with the previous run's direction and
        // must set its own. A run that continues a line leaves the direction as it is.
        if (line_start) cursor.setBlockFormat(block);
        QTextCharFormat format;
        format.setForeground(QColor(QString::fromLatin1(rep::run_color(run.style, DARK))));
        // Monospaced for the system's text; Persian in the UI font, as the
        // monospaced font's own Persian letters are hard to read.
        format.setFont(persian_run ? persian : log_text->font(),
                       QTextCharFormat::FontPropertiesAll);
        // Line by line, so that each new line gets its direction.
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Splitting "a\nb\n" gives "a", "b" and an empty piece. This writes a, opens a block,
        // writes b and opens another block that stays empty. The next run starts there, with
        // line_start true.
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0) cursor.insertBlock(block);
            if (!lines[i].isEmpty()) cursor.insertText(lines[i], format);
        }
        line_start = text.endsWith(QLatin1Char('\n'));
    }
    // The local cursor is separate from the widget's own. The widget's cursor and the scroll bar
    // are both set back, so the report is shown from its top after each redraw.
    log_text->moveCursor(QTextCursor::Start);
    log_text->verticalScrollBar()->setValue(0);
}

// Counts logs_data and not the visible text, so it has to be called again after every load.
void ErrorReportModal::_update_stats() {
    stats_label->setText(qs(shape_text(rep::counts_line(rep::count_entries(logs_data)))));
}

// Does nothing unless the user confirms. The log is cleared first, then the entries are reloaded,
// redrawn and recounted, because the widgets do not follow logs_data by themselves.
void ErrorReportModal::_clear_logs() {
    const bool yes = ask_yes_no(
        shaped("تأیید"),
        shaped("آیا مطمئن هستید که میخواهید لاگهای حافظه را پاک کنید؟\n\n"
               "توجه: این کار فقط لاگهای درون حافظه را پاک میکند و فایلهای لاگ دست نخورده میمانند."),
        this);
    if (!yes) return;
    try {
        log().clear_recent_logs();
        // Written after the clearing; the other way round, this line would be cleared with the
        // rest.
        log().info("لاگهای حافظه با موفقیت پاک شدند");
        // The false is passed to load_entries() as include_ring, unlike the load in the
        // constructor, which uses the default.
        _load_logs(false);
        _populate_logs();
        _update_stats();
        show_message_box(MessageBoxKind::Information, shaped("موفق"),
                         shaped("لاگهای حافظه با موفقیت پاک شدند.\nاکنون فقط لاگهای جدید نمایش داده میشوند."), this);
    } catch (const std::exception& e) {
        // The exception ends here, because Qt does not support exceptions leaving a slot. Steps
        // finished before the throw are not undone.
        log().error(std::string("خطا در پاک کردن لاگها: ") + e.what());
        log().log_exception("خطا در پاک کردن لاگها", e);
        show_message_box(MessageBoxKind::Critical, shaped("خطا"),
                         shaped("خطا در پاک کردن لاگها:") + QStringLiteral("\n") + QString::fromUtf8(e.what()), this);
    }
}

// Copies what the window shows, not a fresh load, so entries logged since the last load are not
// included.
void ErrorReportModal::_copy_logs() {
    try {
        // Without the marks that kept Latin runs in order on screen.
        const QString text = qs(strip_bidi_isolates(log_text->toPlainText().toStdString()));
        // A text of blanks alone counts as empty. The trimming serves this test only; the copied
        // text keeps its blanks.
        if (text.trimmed().isEmpty()) {
            show_message_box(MessageBoxKind::Warning, shaped("هشدار"), shaped("هیچ محتوایی برای کپی وجود ندارد."), this);
            return;
        }
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Thrown so that a missing clipboard takes the same path as other failures: logged and
        // shown by the handler below.
        if (!clipboard) throw std::runtime_error("no clipboard");
        clipboard->setText(text);
        log().info("لاگها با موفقیت کپی شدند");
        show_message_box(MessageBoxKind::Information, shaped("موفق"),
                         shaped("لاگها با موفقیت کپی شدند.\nمیتوانید آنها را در هر جایی paste کنید."), this);
    } catch (const std::exception& e) {
        log().error(std::string("خطا در کپی لاگها: ") + e.what());
        log().log_exception("خطا در کپی لاگها", e);
        show_message_box(MessageBoxKind::Critical, shaped("خطا"),
                         shaped("خطا در کپی لاگها:") + QStringLiteral("\n") + QString::fromUtf8(e.what()), this);
    }
}

// Goes through close(), as the title bar does, so both ways of closing run the same close
// handling.
void ErrorReportModal::_on_close() { close(); }

}  // namespace mirvalto
