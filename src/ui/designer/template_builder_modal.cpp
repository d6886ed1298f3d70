/*
 * Runs the designer window: it holds the editor engine, lays out the panels around the canvas and
 * passes the engine's results on to them. The constructor loads the document, creates the editor
 * and then builds the panels, because the properties panel reads the editor while being built.
 * Later, edits and shortcuts yield a Redraw, and apply() refreshes the parts it names and re-arms
 * the timer for the engine's next due time. Saving and exporting collect the record from the
 * editor once it has an id and a name. The ways of closing meet in _on_close(), whose work is done
 * once.
 */
#include "ui/designer/template_builder_modal.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/designer/page_settings.h"
#include "core/designer/template_saving.h"
#include "core/logging/logger.h"
#include "core/templates/export_manager.h"
#include "core/templates/template_manager.h"
#include "ui/designer/color_picker_dialog.h"
#include "ui/designer/designer_keys.h"
#include "ui/designer/field_manager.h"
#include "ui/designer/layers_panel.h"
#include "ui/designer/page_settings_section.h"
#include "ui/designer/properties_panel.h"
#include "ui/designer/template_canvas.h"
#include "ui/designer/template_info_dialog.h"
#include "ui/designer/tools_panel.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

using namespace designer;

namespace {

QPushButton* header_button(const QString& text, QWidget* parent, int width, const char* fill, const char* hover,
                           const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return could press one
    // of them.
    b->setAutoDefault(false);
    ThemeManager::style_button(b, shell::WidgetStyle{.fg_color = fill, .hover_color = hover, .text_color = "#FFFFFF",
                                                     .font_size = 12, .bold = true, .width = width, .height = 32});
    return b;
}

// The name serves as object name and as style selector, so the background applies to this frame
// and is not inherited by the frames nested in it.
QFrame* column_frame(QWidget* parent, const char* name) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; border-radius: 8px; }")
                         .arg(QString::fromLatin1(name), ThemeManager::get_color("bg_secondary")));
    return f;
}

// The stored template's relative overlay-picture paths become the files they
// name, so the pictures show while editing and are copied on saving.
void resolve_overlay_paths(DesignerDocument& doc, const TemplateManager& store) {
    for (ElementId id : doc.decoration_ids()) {
        Value& d = *doc.find(id);
        // A missing type reads as a null Value, which differs from "image", so such decorations
        // are skipped along with those whose path is absent or not a string.
        if (!d.is_object() || d.value("type", Value()) != "image" || !d.contains("path") || !d["path"].is_string()) continue;
        const std::string p = d["path"].get<std::string>();
        // An absolute path already names its file, and an empty one has nothing to look up.
        if (p.empty() || std::filesystem::path(p).is_absolute()) continue;
        const auto file = store.resolve_asset_path(p);
        std::error_code ec;
        // Changed in place through the reference. If the store has no such file, or the check
        // fails and reports through `ec`, the relative path stays as it was.
        if (!file.empty() && std::filesystem::is_regular_file(file, ec)) d["path"] = file.string();
    }
    // Unlike the decorations, the preview is edited as a copy, so it has to be handed back through
    // set_preview().
    Value preview = doc.preview();
    if (preview.is_object() && preview.value("type", Value()) == "image" && preview.contains("path") &&
        preview["path"].is_string()) {
        const std::string p = preview["path"].get<std::string>();
        // An empty or absolute path gives an empty `file` here, which the check below treats as
        // nothing to change.
        const auto file = p.empty() || std::filesystem::path(p).is_absolute() ? std::filesystem::path()
                                                                              : store.resolve_asset_path(p);
        std::error_code ec;
        if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
            preview["path"] = file.string();
            doc.set_preview(std::move(preview));
        }
    }
}

}  // namespace

// The parameter `existing` is moved from in the initialiser list, so is_edit_mode looks at the
// member instead. Members are initialised in the order of their declaration, which means
// existing_template must be declared before is_edit_mode.
TemplateBuilderModal::TemplateBuilderModal(QWidget* parent, const TemplateManager& store,
                                           std::optional<Value> existing)
    : QDialog(parent), template_manager(store), existing_template(std::move(existing)),
      is_edit_mode(existing_template.has_value()) {
    setObjectName(QStringLiteral("template_builder"));
    // Keeps tools, canvas and side column in this order from left to right, even if the
    // application's own direction is right to left.
    setLayoutDirection(Qt::LeftToRight);
    setWindowTitle(QStringLiteral("قالبساز حرفهای"));
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QStringLiteral("QDialog#template_builder { background-color: %1; }").arg(ThemeManager::get_color("bg_main")));

    // Uses the screen the parent is on, else the primary one. Without a screen the window keeps
    // Qt's default size.
    QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Both areas are passed on: the full screen, and the part left free by taskbars and docks.
        const QRect all = screen->geometry(), free = screen->availableGeometry();
        const WindowGeometry g = designer_window_geometry(
            ScreenArea{all.width(), all.height(), free.x(), free.y(), free.width(), free.height()});
        // The minimum comes first because setGeometry() is bounded by it. On a small screen it has
        // already been reduced, as min_clamped records.
        setMinimumSize(g.min_width, g.min_height);
        setGeometry(g.x, g.y, g.width, g.height);
        min_size_clamped = g.min_clamped;
        if (g.min_clamped)
            app_logger().info("قالبساز: کمینه اندازه پنجره به " + std::to_string(g.min_width) + "x" +
                              std::to_string(g.min_height) + " صفحه نمایش محدود شد");
    }

    // A new template starts from this default document; in edit mode it is replaced by the stored
    // record.
    DesignerDocument document;
    if (existing_template) {
        try {
            document = DesignerDocument(*existing_template);
            resolve_overlay_paths(document, template_manager);
        } catch (const std::exception& e) {
            // Never edit (and then save) a blank page in place of a stored template.
            app_logger().log_exception("خطا در بارگذاری قالب برای ویرایش", e);
            // Construction still runs to its end so that the object is complete. The caller must
            // look at this flag before showing the window, as open_template_builder() does.
            load_failed = true;
        }
    }
    // Must come before build_layout(), since panels ask for the editor in their constructors. The
    // editor shares clock_ with arm_timer(), so due times and "now" are on one scale.
    editor_ = std::make_unique<DesignerEditor>(std::move(document), clock_);

    choose_export_path = [](QWidget* over) {
        QString path = QFileDialog::getSaveFileName(over, QStringLiteral("ذخیره پکیج قالب"), QString(),
                                                    QStringLiteral("ZIP files (*.zip)"));
        // "card" becomes "card.zip" while "card.ZIP" is kept. The empty string of a cancelled
        // dialog stays empty, so callers can still recognise it.
        if (!path.isEmpty() && !path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) path += QStringLiteral(".zip");
        return path;
    };
    choose_background_image = [](QWidget* over) {
        return QFileDialog::getOpenFileName(over, QStringLiteral("انتخاب عکس پسزمینه"), QString(),
                                            QStringLiteral("تصاویر (*.png *.jpg *.jpeg *.gif *.bmp);;همه فایلها (*.*)"));
    };

    timer_.setSingleShot(true);
    // A timeout runs tick() and hands its redraw to apply(), which arms the timer again. The
    // single shot thus repeats for as long as the engine reports a due time.
    connect(&timer_, &QTimer::timeout, this, [this] { apply(editor_->tick()); });

    build_layout();
    arm_timer();
    // With the focus on the window itself, no text entry keeps the first shortcuts from reaching
    // keyPressEvent().
    setFocus();
    app_logger().info("TemplateBuilderModal باز شد");
}

TemplateBuilderModal::~TemplateBuilderModal() { timer_.stop(); }

void TemplateBuilderModal::build_layout() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("builder_header"));
    header->setFixedHeight(50);
    header->setStyleSheet(QStringLiteral("QFrame#builder_header { background-color: %1; }")
                              .arg(ThemeManager::get_color("bg_secondary")));
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(20, 9, 15, 9);
    hl->setSpacing(5);
    auto* title = new QLabel(QStringLiteral("قالبساز حرفهای"), header);
    title->setFont(get_font(18, FontWeight::Bold));
    title->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(ThemeManager::get_color("text_primary")));
    hl->addWidget(title);
    hl->addStretch(1);
    save_btn = header_button(QStringLiteral("💾 ذخیره قالب"), header, 130, "#4CAF50", "#388E3C", "save_btn");
    hl->addWidget(save_btn);
    // A new template gets its id and name from the dialog that saving or exporting opens, so this
    // button exists only when a stored one is edited.
    if (is_edit_mode) {
        id_name_btn = header_button(QStringLiteral("🆔 تغییر شناسه/نام"), header, 140, "#78909C", "#607D8B", "id_name_btn");
        hl->addWidget(id_name_btn);
        connect(id_name_btn, &QPushButton::clicked, this, [this] { _open_id_name_modal(); });
    }
    export_btn = header_button(QStringLiteral("📦 خروجی ZIP"), header, 130, "#2196F3", "#1976D2", "export_btn");
    hl->addWidget(export_btn);
    close_btn = header_button(QStringLiteral("✕ بستن"), header, 90, "#757575", "#616161", "close_btn");
    hl->addWidget(close_btn);
    connect(save_btn, &QPushButton::clicked, this, [this] { _save_template(); });
    connect(export_btn, &QPushButton::clicked, this, [this] { _export_zip(); });
    connect(close_btn, &QPushButton::clicked, this, [this] { _on_close(); });
    col->addWidget(header);

    auto* body = new QWidget(this);
    auto* grid = new QHBoxLayout(body);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(5);
    col->addWidget(body, 1);

    tools_column = column_frame(body, "tools_column");
    tools_column->setFixedWidth(80);
    auto* tl = new QVBoxLayout(tools_column);
    tl->setContentsMargins(0, 0, 0, 5);
    tools_panel = new ToolsPanel(tools_column, this);
    tl->addWidget(tools_panel, 1);
    grid->addWidget(tools_column, 0);

    auto* middle = column_frame(body, "canvas_column");
    auto* ml = new QVBoxLayout(middle);
    ml->setContentsMargins(0, 0, 0, 0);
    auto* dark = new QFrame(middle);
    dark->setObjectName(QStringLiteral("canvas_holder"));
    dark->setStyleSheet(QStringLiteral("QFrame#canvas_holder { background-color: #2B2B2B; border-radius: 8px; }"));
    auto* dl = new QVBoxLayout(dark);
    dl->setContentsMargins(5, 5, 5, 5);
    canvas = new TemplateCanvas(dark, this);
    dl->addWidget(canvas);
    ml->addWidget(dark);
    // Stretch 3 here against 1 for the side column: of 1600 free pixels the canvas gets about 1200
    // and the side about 400. The side column does not go below its minimum of 320.
    grid->addWidget(middle, 3);

    auto* side = column_frame(body, "side_column");
    side->setMinimumWidth(320);
    auto* sl = new QVBoxLayout(side);
    sl->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(side);
    scroll->setObjectName(QStringLiteral("side_scroll"));
    // Lets the panels follow the width of the scroll area and take a new height when one of them
    // is rebuilt with more or fewer rows.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* panels = new QWidget(scroll);
    panels->setObjectName(QStringLiteral("side_panels"));
    auto* pl = new QVBoxLayout(panels);
    pl->setContentsMargins(6, 6, 6, 6);
    pl->setSpacing(10);
    layers_panel = new LayersPanel(panels, this);
    pl->addWidget(layers_panel);
    properties_panel = new PropertiesPanel(panels, this);
    pl->addWidget(properties_panel);
    field_manager = new FieldManager(panels, this);
    pl->addWidget(field_manager);
    page_settings = new PageSettingsSection(panels, this);
    pl->addWidget(page_settings);
    // Takes up the spare height, so short panels stay together at the top instead of spreading
    // out.
    pl->addStretch(1);
    scroll->setWidget(panels);
    sl->addWidget(scroll);
    grid->addWidget(side, 1);
}

Value TemplateBuilderModal::get_template_data() { return editor_->collect(); }

// The single way from an engine result to the screen. The flags are independent, so one Redraw can
// refresh several parts. The pointers are tested because the panels are created one after another.
void TemplateBuilderModal::apply(const Redraw& r) {
    // Once closing has begun the editor has been told to clean up, so late results are dropped.
    if (closing_) return;
    if (r.has(RedrawCanvas) && canvas) canvas->refresh();
    if (r.has(RedrawLayers) && layers_panel) layers_panel->refresh();
    if (r.has(RedrawProperties) && properties_panel) properties_panel->refresh();
    if (r.has(RedrawToolsBar) && tools_panel) {
        tools_panel->sync_tool_ui(editor_->tool());
        tools_panel->sync_toggles();
    }
    if (r.has(RedrawFieldList) && field_manager) field_manager->refresh();
    if (r.has(RedrawPageSettings) && page_settings) page_settings->rebuild();
    // Reached even when no flag is set, because an action that redraws nothing may still have
    // moved the next due time.
    arm_timer();
}

void TemplateBuilderModal::arm_timer() {
    const auto due = editor_->next_timer_due();
    if (!due || closing_) {
        timer_.stop();
        return;
    }
    // The difference goes to QTimer unconverted, so the clock has to count in milliseconds. A time
    // already past gives 0 and fires on the next turn of the event loop.
    const auto wait = std::max<long long>(0, (*due - clock_.now()).count());
    // The cap also keeps the value within int. A due time 150,000 ms away is reached in waits of
    // 60,000, 60,000 and 30,000, so tick() may be called before anything is due.
    timer_.start(static_cast<int>(std::min<long long>(wait, 60'000)));
}

// With no focused widget the casts work on null and yield null, so the answer is false.
bool TemplateBuilderModal::text_input_has_focus() const {
    QWidget* w = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w);
}

void TemplateBuilderModal::keyPressEvent(QKeyEvent* event) {
    // The window's own keys never close it, and an entry keeps its keys.
    if (text_input_has_focus()) {
        // Accepting ends the event here. Passed on to QDialog, an Escape pressed in an entry would
        // close the window.
        event->accept();
        return;
    }
    // The key is translated first and compared as a command, so this window does not decide which
    // key combination means what. Delete is the exception: the physical key is checked as well,
    // because BackSpace is left to the canvas.
    const KeyInput key = key_input_of(*event);
    const Command c = recognise_command(key);
    // The window's shortcuts: undo, redo, copy, cut, paste, duplicate, Escape
    // and Delete (BackSpace and the arrows belong to the canvas).
    const bool shortcut = c == Command::Undo || c == Command::Redo || c == Command::Copy || c == Command::Cut ||
                          c == Command::Paste || c == Command::Duplicate || c == Command::Escape ||
                          (c == Command::Delete && event->key() == Qt::Key_Delete);
    if (!shortcut) {
        // QDialog answers Escape with reject(), so that key is held back even when it was not
        // recognised as a command.
        if (event->key() != Qt::Key_Escape) QDialog::keyPressEvent(event);
        return;
    }
    apply(editor_->run(c));
    event->accept();
}

// An empty text starts the picker at black. A picker that fails to open is reported and then
// returns no value, so callers need one check for "no colour" and no error handling of their own.
std::optional<QString> TemplateBuilderModal::pick_color(const QString& current, QWidget* over) {
    try {
        return ask_color_hex(current.isEmpty() ? QStringLiteral("#000000") : current, QStringLiteral("انتخاب رنگ"),
                             over ? over : this);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در نمایش color picker", e);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در انتخاب رنگ:\nپنجره انتخاب رنگ باز نشد."), this);
        return std::nullopt;
    }
}

bool TemplateBuilderModal::show_info_dialog(bool for_export) {
    TemplateInfoDialog dialog(this, for_export ? TemplateInfoDialog::Purpose::Export : TemplateInfoDialog::Purpose::Save);
    return dialog.exec() == QDialog::Accepted;
}

void TemplateBuilderModal::_save_template() {
    const auto& doc = editor_->document();
    if (doc.text("id").empty() || doc.text("name").empty()) {
        // After an accepted dialog the whole method runs again, so an id or name that is still
        // empty brings the dialog back. Cancelling leaves the window open with nothing saved.
        if (show_info_dialog(false)) _save_template();
        return;
    }
    // Stays unset for a new template. In edit mode it holds the id from the stored record, or an
    // empty string if that record has no text id.
    std::optional<std::string> existing_id;
    if (is_edit_mode) {
        const auto it = existing_template->find("id");
        existing_id = it != existing_template->end() && it->is_string() ? it->get<std::string>() : std::string();
    }
    // The old id goes along with the new record. If "a" was renamed to "b", the record says "b"
    // and existing_id still says "a", so the two can be told apart.
    const SaveOutcome outcome = save_template(get_template_data(), template_manager, existing_id);
    // Shown before closing because this window is its parent. After a failure the window stays
    // open and the edits are kept.
    show_designer_message(outcome.message, this);
    if (outcome.success) _on_close();
}

void TemplateBuilderModal::_export_zip() {
    Value record = get_template_data();
    if (editor_->document().text("id").empty() || editor_->document().text("name").empty()) {
        // The repeated call collects the record afresh, so the id and name just entered are in it;
        // the copy taken above is dropped.
        if (show_info_dialog(true)) _export_zip();
        return;
    }
    const QString path = choose_export_path ? choose_export_path(this) : QString();
    if (path.isEmpty()) return;
    const std::string id = editor_->document().text("id");
    app_logger().info("در حال خروجی ZIP قالب: " + id);
    app_logger().debug("مسیر خروجی: " + path.toStdString());
    app_logger().debug("تعداد decorations: " + std::to_string(record["config"]["decorations"].size()));
    app_logger().debug("تعداد fields: " + std::to_string(record["config"]["fields"].size()));
    const ExportManager exporter(template_manager);
    // Exports the record as it stands in the editor, including changes that have not been saved.
    // The window stays open either way.
    if (exporter.export_template_zip(record, path.toStdString())) {
        app_logger().info("قالب با موفقیت به ZIP تبدیل شد: " + path.toStdString());
        // The path is wrapped in U+2066 and U+2069, a left-to-right isolate, so its separators and
        // letters keep their order inside the Persian message.
        show_message_box(MessageBoxKind::Information, QStringLiteral("موفقیت"),
                         QStringLiteral("پکیج قالب با موفقیت در مسیر زیر ذخیره شد:\n") + QChar(0x2066) + path +
                             QChar(0x2069),
                         this);
    } else {
        app_logger().error("خطا در خروجی ZIP قالب: " + id);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"), QStringLiteral("خطا در ایجاد پکیج قالب."), this);
    }
}

void TemplateBuilderModal::_open_id_name_modal() {
    if (!is_edit_mode) return;
    IdNameDialog dialog(this);
    dialog.exec();
}

void TemplateBuilderModal::_on_close() {
    if (closing_) return;
    // Set before anything else, so a second close request that arrives during cleanup or done()
    // returns at once, and apply() and arm_timer() do nothing more.
    closing_ = true;
    // A failing cleanup is logged and goes no further; otherwise the exception would keep the
    // window from closing.
    try {
        editor_->cleanup();
    } catch (const std::exception& e) {
        app_logger().debug(std::string("خطا در cleanup Canvas: ") + e.what());
    }
    timer_.stop();
    app_logger().info("TemplateBuilderModal بسته شد");
    // The result is Accepted whether or not the template was saved, so it cannot be used to tell
    // the two apart.
    QDialog::done(QDialog::Accepted);
}

// Does not call the base handler, which would go through reject(); the close button of the window
// frame thus takes the same path as the others.
void TemplateBuilderModal::closeEvent(QCloseEvent* event) {
    _on_close();
    event->accept();
}

// Overridden because QDialog's own version would hide the window without the engine's cleanup.
void TemplateBuilderModal::reject() { _on_close(); }

void open_template_builder(QWidget* parent, const TemplateManager& store, std::optional<Value> existing_template) {
    TemplateBuilderModal modal(parent, store, std::move(existing_template));
    // The window has not been shown at this point, so the message is placed over the parent
    // instead.
    if (modal.load_failed) {
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("این قالب برای ویرایش باز نشد؛ جزئیات در گزارش برنامه ثبت شد."), parent);
        return;
    }
    // Blocks until the window is closed; the modal and its editor live on this stack frame and end
    // with it.
    modal.exec();
}

}  // namespace mirvalto
