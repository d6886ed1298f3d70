/*
 * Collects the definition of one computed column in an application-modal form and hands it back as
 * a Value. The constructor builds the widgets from the given headers; run() blocks until the
 * window closes, after which the caller reads `result`. Confirming goes through _on_ok, which
 * checks the input, fills `result` and closes, while cancelling or closing the window empties it.
 * A filled `result` is therefore the sign of acceptance, and it has to be read while the dialog
 * object still exists.
 */
#include "ui/stages/image_info/calculated_column_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/imagelist/image_list_dialog_rules.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/stages/image_info/segmented_button.h"

namespace mirvalto {

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 700;

// One hook is shared by the dialogs of the process. It starts empty and run() tests it before the
// call, so without set_hook nothing extra happens.
CalculatedColumnDialog::Hook& hook() {
    static CalculatedColumnDialog::Hook h;
    return h;
}

// AlignAbsolute keeps the text on the right even in a right-to-left layout, where Qt would
// otherwise mirror AlignRight to the left.
QLabel* right_label(QWidget* parent, const QString& text, int size = 14, bool bold = true) {
    auto* l = new QLabel(text, parent);
    l->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
    l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(ThemeManager::get_color("text_primary")));
    return l;
}

}  // namespace

// Compares the visible text, so these strings must stay equal to the segments made in the
// constructor. A label that matches none of the three, the addition label included, gives "add".
std::string calculated_operation_of(const QString& label) {
    if (label == QStringLiteral("ضرب")) return "multiply";
    if (label == QStringLiteral("تقسیم")) return "divide";
    if (label == QStringLiteral("تفریق")) return "subtract";
    return "add";
}

// Hands back the hook that was set before, so the caller can restore it afterwards.
CalculatedColumnDialog::Hook CalculatedColumnDialog::set_hook(Hook h) {
    Hook previous = std::move(hook());
    hook() = std::move(h);
    return previous;
}

CalculatedColumnDialog::CalculatedColumnDialog(QWidget* parent, std::vector<std::string> available_columns)
    : QDialog(parent), columns_(std::move(available_columns)) {
    setObjectName(QStringLiteral("calculated_column_dialog"));
    setWindowTitle(QStringLiteral("ستون محاسباتی جدید"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(kWidth, kHeight);
    // The selector names this dialog's object name, which keeps the background from cascading into
    // the child widgets.
    setStyleSheet(QStringLiteral("QDialog#calculated_column_dialog { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("calc_frame"));
    frame->setStyleSheet(QStringLiteral("QFrame#calc_frame { background: #2b2b2b; border-radius: 10px; }"));
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(10);

    col->addWidget(right_label(frame, QStringLiteral("نام ستون:")));
    name_entry = UIHelpers::create_entry(frame);
    name_entry->setObjectName(QStringLiteral("calc_name"));
    name_entry->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    name_entry->setFixedHeight(36);
    col->addWidget(name_entry);

    col->addWidget(right_label(frame, QStringLiteral("عملیات:")));
    operation_choice = new SegmentedButton(
        frame, {QStringLiteral("جمع"), QStringLiteral("ضرب"), QStringLiteral("تقسیم"), QStringLiteral("تفریق")}, true);
    operation_choice->set(QStringLiteral("جمع"));
    col->addWidget(operation_choice);

    col->addWidget(right_label(frame, QStringLiteral("انتخاب ستونها:")));
    auto* scroll = new QScrollArea(frame);
    scroll->setFixedHeight(250);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: #1f1f1f; border: none; border-radius: 8px; }"));
    auto* list = new QWidget(scroll);
    list->setStyleSheet(QStringLiteral("background: #1f1f1f;"));
    auto* list_col = new QVBoxLayout(list);
    list_col->setContentsMargins(10, 8, 10, 8);
    for (const auto& c : columns_) {
        auto* box = new QCheckBox(qs(c), list);
        box->setFont(get_font(13));
        box->setLayoutDirection(Qt::RightToLeft);
        box->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeManager::get_color("text_primary")));
        list_col->addWidget(box);
        column_boxes[c] = box;
    }
    list_col->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll);
    col->addStretch(1);

    auto* row = new QHBoxLayout();
    row->setDirection(QBoxLayout::RightToLeft);
    ok_button = UIHelpers::create_button_success(frame, QStringLiteral("تأیید"), [this] { _on_ok(); });
    cancel_button = UIHelpers::create_button_secondary(frame, QStringLiteral("لغو"), [this] {
        result.reset();
        done(QDialog::Rejected);
    });
    ok_button->setFixedSize(150, 40);
    cancel_button->setFixedSize(150, 40);
    row->addStretch(1);
    row->addWidget(ok_button);
    row->addWidget(cancel_button);
    row->addStretch(1);
    col->addLayout(row);

    // Centres on the parent's screen, else the primary one, else an assumed 1280x720 area. With
    // that last one x = 640 - 300 = 340 and y = 360 - 350 = 10.
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 720);
    move(area.x() + area.width() / 2 - kWidth / 2, area.y() + area.height() / 2 - kHeight / 2);
}

void CalculatedColumnDialog::run() {
    // The zero-delay call runs once exec() below has started its event loop, so focus and the hook
    // act on a window that is already shown.
    QTimer::singleShot(0, this, [this] {
        raise();
        activateWindow();
        if (name_entry) name_entry->setFocus();
        if (hook()) hook()(*this);
    });
    exec();
}

// Each failed check warns and returns with the window still open, so what was typed and ticked is
// kept for another try. A name of spaces counts as empty.
void CalculatedColumnDialog::_on_ok() {
    const std::string name = name_entry->text().trimmed().toStdString();
    if (name.empty()) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QStringLiteral("لطفاً نام ستون را وارد کنید"), this);
        return;
    }
    // Collected by walking columns_ and not column_boxes, because the map would give the headers
    // sorted by text.
    std::vector<std::string> ticked;
    for (const auto& c : columns_)  // list order is the sheet's order
        if (column_boxes[c] && column_boxes[c]->isChecked()) ticked.push_back(c);
    if (ticked.size() < 2) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QStringLiteral("حداقل 2 ستون باید انتخاب شود"),
                         this);
        return;
    }
    const std::string op = calculated_operation_of(operation_choice->get());
    Value cols = Value::array();
    for (const auto& c : ticked) cols.push_back(c);
    // The result is complete before done() ends exec(), so the code after run() finds it filled.
    result = Value{{"name", name}, {"operation", op}, {"columns", cols},
                   {"formula", calculated_column_formula(op, ticked)}};
    done(QDialog::Accepted);
}

// Closing from the title bar counts as cancelling, whatever has been entered.
void CalculatedColumnDialog::closeEvent(QCloseEvent* event) {
    result.reset();
    QDialog::closeEvent(event);
}

}  // namespace mirvalto
