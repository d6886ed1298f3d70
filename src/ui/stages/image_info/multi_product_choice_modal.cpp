/*
 * Builds a fixed-size modal question with two answer buttons and passes the answer to a callback.
 * run() blocks in exec(); a button, Escape or the close box leads to _close_modal, which hides the
 * window, runs the callback if an answer was recorded and ends the dialog with done(). choice_
 * carries the answer from the button to the callback and the result code. closing_ lets the
 * closing path run once and is not set back, so one object serves one run(). The hook is a single
 * function shared by the whole process.
 */
#include "ui/stages/image_info/multi_product_choice_modal.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

namespace {

constexpr int kWidth = 700;
constexpr int kHeight = 550;

MultiProductChoiceModal::Hook& hook() {
    static MultiProductChoiceModal::Hook h;
    return h;
}

// Gives `missing` for an absent key and for a null value alike. A string is taken as it is,
// because dump() would put it in quotes; a number such as 12 goes through dump() and becomes "12".
QString value_text(const Value& info, const char* key, const char* missing) {
    const auto it = info.find(key);
    if (it == info.end() || it->is_null()) return QString::fromUtf8(missing);
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QLabel* label(QWidget* parent, const QString& text, const QFont& font, const QString& color, Qt::Alignment align) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(align);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(color));
    return l;
}

// `name` is both the object name and the selector of the style sheet, so the two have to stay
// equal for the colours to apply. arg() puts it in for every %1, that is in the plain rule and in
// the hover rule.
QPushButton* choice_button(QWidget* parent, const QString& text, const char* name, const char* fill, const char* hover) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(60);
    b->setFont(get_font(15, FontWeight::Bold));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton#%1 { background: %2; color: #FFFFFF; border: none; border-radius: 15px; "
                                    "padding: 0 12px; } QPushButton#%1:hover { background: %3; }")
                         .arg(QString::fromLatin1(name), QString::fromLatin1(fill), QString::fromLatin1(hover)));
    return b;
}

}  // namespace

// The column name comes from the workbook and may be Latin inside a Persian line, so it alone goes
// through isolate_latin_runs.
QString multi_product_info_text(const Value& info) {
    const QString column = value_text(info, "file_column", "نامشخص");
    return QStringLiteral("تعداد سطرهای تکراری: ") + value_text(info, "total_duplicate_rows", "0") +
           QStringLiteral("\nتعداد مقادیر منحصر به فرد: ") + value_text(info, "unique_values", "0") +
           QStringLiteral("\nستون تطابق: ") + qs(isolate_latin_runs(column.toStdString()));
}

// Handing back the earlier hook lets a test restore it afterwards; an empty Hook switches the call
// in run() off.
MultiProductChoiceModal::Hook MultiProductChoiceModal::set_hook(Hook h) {
    Hook previous = std::move(hook());
    hook() = std::move(h);
    return previous;
}

MultiProductChoiceModal::MultiProductChoiceModal(QWidget* parent, const Value& detection_info, OnChoice on_choice)
    : QDialog(parent), info_(detection_info), on_choice_(std::move(on_choice)) {
    setObjectName(QStringLiteral("multi_product_choice_modal"));
    setWindowTitle(QStringLiteral("انتخاب نوع پردازش"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWidth, kHeight);
    // The selector names this dialog, so the background does not cascade into the frames and
    // labels inside it.
    setStyleSheet(QStringLiteral("QDialog#multi_product_choice_modal { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("choice_frame"));
    frame->setStyleSheet(QStringLiteral("QFrame#choice_frame { background: #1a1a1a; border-radius: 15px; }"));
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(14);

    col->addWidget(label(frame, QStringLiteral("Mirvalto"), get_font(26, FontWeight::Bold), QStringLiteral("#64B5F6"),
                         Qt::AlignCenter));
    auto* message = label(frame,
                          QStringLiteral("Mirvalto به صورت خودکار شناسایی کرده که شما میخواهید\nلیست تصویری بسازید.\n\n"
                                         "آیا میخواهید به صورت عادی ادامه دهید یا وارد پروسه\nساخت لیست تصویری شویم؟"),
                          get_font(15), ThemeManager::get_color("text_primary"), Qt::AlignCenter);
    message->setObjectName(QStringLiteral("choice_message"));
    message->setMaximumWidth(600);
    col->addWidget(message, 0, Qt::AlignHCenter);

    auto* box = new QFrame(frame);
    box->setObjectName(QStringLiteral("choice_info_box"));
    box->setStyleSheet(QStringLiteral("QFrame#choice_info_box { background: #0D47A1; border-radius: 12px; }"));
    auto* box_col = new QVBoxLayout(box);
    box_col->setContentsMargins(16, 12, 16, 12);
    auto* info = label(box, multi_product_info_text(info_), get_font(13), QStringLiteral("#FFFFFF"), Qt::AlignCenter);
    info->setObjectName(QStringLiteral("choice_info"));
    box_col->addWidget(info);
    col->addWidget(box);

    // "Normal" at the left, "image list" at the right, whatever the text direction.
    auto* row = new QHBoxLayout();
    row->setDirection(QBoxLayout::LeftToRight);
    row->setSpacing(16);
    normal_button = choice_button(frame, QStringLiteral("عادی ادامه بده"), "choice_normal", "#2E7D32", "#1B5E20");
    image_list_button =
        choice_button(frame, QStringLiteral("میخوام لیست تصویری بسازم"), "choice_image_list", "#E65100", "#BF360C");
    row->addWidget(normal_button, 1);
    row->addWidget(image_list_button, 1);
    col->addLayout(row);
    connect(normal_button, &QPushButton::clicked, this, [this] { choose(CHOICE_NORMAL); });
    connect(image_list_button, &QPushButton::clicked, this, [this] { choose(CHOICE_MULTI_PRODUCT); });

    // AlignAbsolute keeps the text at the left edge in a right-to-left layout too, where a bare
    // AlignLeft would be mirrored to the right.
    col->addWidget(label(frame,
                         QStringLiteral("• عادی ادامه بده: همان روش قبلی (یک تصویر برای هر محصول)\n"
                                        "• لیست تصویری: ساخت لیست تصویری برای محصولات تکراری"),
                         get_font(12), ThemeManager::get_color("text_secondary"),
                         Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter));
    col->addStretch(1);

    // At the centre of the screen: half its width less half the window's, whole pixels.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 720);
    // area.x() and area.y() carry the offset of a second monitor. On a 1920 x 1080 screen at the
    // origin this gives 960 - 350 = 610 and 540 - 275 = 265; the 1280 x 720 fallback gives 290 and
    // 85.
    move(area.x() + area.width() / 2 - kWidth / 2, area.y() + area.height() / 2 - kHeight / 2);
}

// Both timers are set before exec(), which returns only after the window has closed, so they fire
// inside its event loop. The hook therefore meets a running dialog and may press a button. With
// `this` as context, a timer still pending is dropped when the object is destroyed.
void MultiProductChoiceModal::run() {
    // Raised again after 100 ms: switching a shown window's stay-on-top flag
    // off would hide it, so the window is lifted instead of pinned.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
        setFocus();
        if (hook()) hook()(*this);
    });
    QTimer::singleShot(100, this, [this] {
        raise();
        activateWindow();
    });
    exec();
}

void MultiProductChoiceModal::choose(const char* choice) {
    // Stored before closing, since _close_modal tells an answer from a plain close by choice_
    // alone.
    choice_ = choice;
    _close_modal();
}

void MultiProductChoiceModal::_close_modal() {
    // on_choice may open windows with event loops of their own, and a further close request can
    // arrive meanwhile; the flag keeps the callback from running twice.
    if (closing_) return;
    closing_ = true;
    // Hiding ends the modal loop and lets go of the input; the window itself
    // lives on while on_choice runs (and shows what it shows).
    hide();
    if (choice_) {
        app_logger().info("انتخاب نوع پردازش: " + *choice_);
        if (on_choice_) {
            // This runs inside a Qt event handler, and exceptions must not travel through the
            // event loop. A failing callback is logged and the window still reaches done().
            try {
                on_choice_(*choice_);
            } catch (const std::exception& e) {
                app_logger().log_exception("خطا در اجرای انتخاب نوع پردازش", e);
            }
        }
    } else {
        app_logger().warning("پنجره انتخاب نوع پردازش بدون انتخاب بسته شد");
    }
    // The result is Accepted as soon as an answer was recorded, even if the callback threw. exec()
    // returns only after this method has finished, so the caller of run() finds the callback's
    // work done.
    done(choice_ ? QDialog::Accepted : QDialog::Rejected);
}

void MultiProductChoiceModal::closeEvent(QCloseEvent* event) {
    event->ignore();  // the close box records nothing; _close_modal ends the window
    _close_modal();
}

void MultiProductChoiceModal::keyPressEvent(QKeyEvent* event) {
    // QDialog would answer Escape with reject(), passing by _close_modal and its log entry, so the
    // key is taken here first.
    if (event->key() == Qt::Key_Escape) {
        _close_modal();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace mirvalto
