/*
 * Paints the designer's page inside the widget and turns a press into a selection. Painting and
 * pressing both start from page_rect, which works out the scale and the centred page box from the
 * current view size, so a press lands on the element drawn under it. Decorations are drawn with
 * the painter scaled to page units, while fields are drawn afterwards in view pixels, because
 * their text arrives as a bitmap already rendered at that scale. The view stores no page data and
 * reads the modal's editor on each paint.
 */
#include "ui/designer/design_canvas_view.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/designer/color_picker.h"
#include "core/designer/field_rules.h"
#include "core/designer/record_values.h"
#include "core/templates/field_text_renderer.h"
#include "core/templates/template_manager.h"
#include "core/templates/template_record.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

namespace {

using designer::text_key;

double num(const Value& obj, const char* key, double fallback) { return designer::number_key(obj, key, fallback); }

// The box is in page units, with each missing number filled in on its own. A decoration with a
// position but no size takes dw and dh, so a logo without one becomes 180 by 120. Presence is
// checked before indexing because d is const and a missing key cannot be created.
QRectF box_of(const Value& d, double dw, double dh) {
    const Value pos = d.contains("position") ? d["position"] : Value::object();
    const Value size = d.contains("size") ? d["size"] : Value::object();
    return QRectF(num(pos, "x", 0), num(pos, "y", 0), num(size, "width", dw), num(size, "height", dh));
}

// A missing or empty colour and a text QColor cannot parse both end in the fallback, so the
// fallback itself has to be a valid colour name.
QColor colour(const Value& d, const char* key, const char* fallback) {
    const QColor c(QString::fromStdString(text_key(d, key).empty() ? std::string(fallback) : text_key(d, key)));
    return c.isValid() ? c : QColor(fallback);
}

// An overlay picture in its box, read at the size it is shown.
bool draw_picture(QPainter& p, const Value& d, double s) {
    // False means nothing was drawn, and the caller then paints the dashed placeholder instead. An
    // empty path, a relative path and an unreadable file all end that way.
    const std::string path = text_key(d, "path");
    if (path.empty() || !QFileInfo(QString::fromStdString(path)).isAbsolute()) return false;
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    const QRectF box = box_of(d, 100, 100);
    // The painter is already scaled by s, so the picture is decoded at view pixels and then drawn
    // into the box in page units. A box 100 wide at s = 0.5 is read 50 pixels wide. The lower
    // limit of 1 keeps a tiny box from asking for a zero size.
    const QSize target(std::max(1, static_cast<int>(box.width() * s)), std::max(1, static_cast<int>(box.height() * s)));
    reader.setScaledSize(target);
    const QImage img = reader.read();
    if (img.isNull()) return false;
    p.drawImage(box, img);
    return true;
}

}  // namespace

DesignCanvasView::DesignCanvasView(QWidget* parent, TemplateBuilderModal* modal) : QWidget(parent), modal_(modal) {
    setObjectName(QStringLiteral("canvas"));
    setMinimumSize(300, 300);
    setFocusPolicy(Qt::StrongFocus);
}

QRectF DesignCanvasView::page_rect(double* scale) const {
    const auto [pw, ph] = get_page_size_from_template(modal_->editor().document().record());
    // Writing the test as !(pw > 0) also catches NaN, for which each comparison is false. The
    // empty rectangle tells callers to stop, and scale is left unwritten, so they initialise their
    // own s.
    if (!(pw > 0) || !(ph > 0) || !std::isfinite(pw) || !std::isfinite(ph)) return {};
    const double margin = 20;
    // The tighter side decides. In a view of 840 by 940 a page of 400 by 600 gives min(800 / 400,
    // 900 / 600) = 1.5, so the page covers 600 by 900 with its corner at (120, 20). The floor of
    // 0.01 keeps s positive for the divisions by it elsewhere, even if a huge page then runs past
    // the view.
    const double s = std::max(0.01, std::min((width() - 2 * margin) / pw, (height() - 2 * margin) / ph));
    if (scale) *scale = s;
    return QRectF((width() - pw * s) / 2, (height() - ph * s) / 2, pw * s, ph * s);
}

void DesignCanvasView::mousePressEvent(QMouseEvent* event) {
    // A ConfirmEntry that held the focus has had its focusOutEvent by the end of this call, so its
    // text is reported while the old element is still selected.
    setFocus();
    double s = 1;
    const QRectF page = page_rect(&s);
    if (page.isEmpty()) return;
    const QPointF at = event->position();
    auto& editor = modal_->editor();
    // This undoes the page transform: with the page at (120, 20) and s = 1.5, a press at (270,
    // 170) becomes the page point (100, 100). Presses beside the page are passed on too, as
    // coordinates outside its range.
    modal_->apply(editor.select(editor.find_item_at({(at.x() - page.left()) / s, (at.y() - page.top()) / s})));
}

void DesignCanvasView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor("#E0E0E0"));
    const auto& editor = modal_->editor();
    double s = 1;
    const QRectF page = page_rect(&s);
    if (page.isEmpty()) return;
    const auto [pw, ph] = get_page_size_from_template(editor.document().record());
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(page.translated(3, 3), QColor("#BDBDBD"));
    const Value* page_block = editor.document().find_block("page");
    const Value page_cfg = page_block ? *page_block : Value::object();
    p.fillRect(page, QColor(QString::fromStdString(color_picker::validate_color(text_key(page_cfg, "background_color"), "#FFFFFF"))));

    // The background picture, fitted as "contain" in this simple view.
    const std::string bg = text_key(page_cfg, "background_image");
    if (!bg.empty()) {
        const auto file = modal_->template_manager.resolve_asset_path(bg);
        QImageReader reader(QString::fromStdString(file.string()));
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        if (full.isValid() && full.width() > 0 && full.height() > 0) {
            // The whole picture stays visible with its proportions kept. A 2000 by 1000 picture on
            // a page shown at 600 by 900 is read at 600 by 300 and starts 300 pixels below the
            // page's top edge.
            const QSize target = full.scaled(page.size().toSize(), Qt::KeepAspectRatio);
            reader.setScaledSize(target);
            const QImage img = reader.read();
            if (!img.isNull())
                p.drawImage(QPointF(page.center().x() - img.width() / 2.0, page.center().y() - img.height() / 2.0), img);
        }
    }

    // Up to the matching restore, one unit is one page unit and nothing shows outside the page.
    // Fields are drawn after the restore, so they are not clipped.
    p.save();
    p.translate(page.topLeft());
    p.scale(s, s);
    p.setClipRect(QRectF(0, 0, pw, ph));
    const auto& doc = editor.document();
    // Ids and decorations are parallel lists, so one index must serve both. List order is paint
    // order, and a later decoration covers an earlier one.
    for (std::size_t i = 0; i < doc.decoration_ids().size(); ++i) {
        const Value& d = doc.decorations()[i];
        const std::string type = text_key(d, "type");
        const bool selected = doc.decoration_ids()[i] == editor.selection();
        QPen outline(Qt::NoPen);
        if (selected) {
            outline = QPen(QColor("#4CAF50"));
            // Dividing by s cancels the painter's scale: at s = 0.5 the pen is 4 units wide and
            // shows as 2 pixels. The dashed frames below use the same rule.
            outline.setWidthF(2 / s);
        }
        const double opacity = std::clamp(num(d, "opacity", 1.0), 0.0, 1.0);
        p.setOpacity(opacity);
        if (type == "rect" || type == "ellipse") {
            const QRectF b = box_of(d, 0, 0);
            p.setPen(outline);
            p.setBrush(colour(d, "fill", "#000000"));
            const double r = num(d, "radius", 0);
            if (type == "ellipse") p.drawEllipse(b);
            else if (r > 0) p.drawRoundedRect(b, r, r);
            else p.drawRect(b);
        } else if (type == "line" && d.contains("points") && d["points"].is_array() && d["points"].size() >= 2) {
            QPen pen(colour(d, "color", "#000000"));
            // A line never gets thinner than one view pixel. At s = 0.25 a width of 1 is raised to
            // 4 units, which is 1 pixel on screen.
            pen.setWidthF(std::max(1.0 / s, num(d, "width", 1)));
            p.setPen(pen);
            p.drawLine(QPointF(num(d["points"][0], "x", 0), num(d["points"][0], "y", 0)),
                       QPointF(num(d["points"][1], "x", 0), num(d["points"][1], "y", 0)));
        } else if (type == "image" && draw_picture(p, d, s)) {
            if (selected) {
                p.setPen(outline);
                p.setBrush(Qt::NoBrush);
                p.drawRect(box_of(d, 100, 100));
            }
        } else if (type == "image" || type == "logo" || type == "main_image") {
            // An image gets here only when draw_picture has returned false, whereas logo and
            // main_image have no picture of their own in this view and always use the placeholder.
            const QRectF b = type == "logo" ? box_of(d, 180, 120) : type == "main_image" ? box_of(d, 400, 500) : box_of(d, 100, 100);
            const QColor c(type == "logo" ? "#2196F3" : type == "main_image" ? "#9C27B0" : "#607D8B");
            if (type == "main_image") p.fillRect(b, QColor("#F5F5F5"));
            QPen dash(c);
            dash.setStyle(Qt::DashLine);
            dash.setWidthF(2 / s);
            p.setPen(dash);
            p.setBrush(Qt::NoBrush);
            p.drawRect(b);
            // The caption keeps roughly the same size on screen at small scales: s = 0.5 asks for
            // 24, which the painter halves to 12.
            p.setFont(get_font(std::max(6, static_cast<int>(12 / s))));
            p.setPen(c);
            const QString text = type == "logo" ? QStringLiteral("لوگو")
                                 : type == "main_image" ? QStringLiteral("عکس محصول")
                                                        : QStringLiteral("تصویر");
            p.drawText(b, Qt::AlignCenter, text);
        }
        p.setOpacity(1.0);
    }
    p.restore();

    // Fields through the shared renderer, at the view's scale.
    for (std::size_t i = 0; i < doc.field_ids().size(); ++i) {
        const Value& f = doc.fields()[i];
        const Value pos = f.contains("position") ? f["position"] : Value::object();
        // The painter is unscaled again, so each position is multiplied by s and moved by the page
        // corner by hand. The bitmap's offsets below are added as they are, since it was rendered
        // for this scale.
        const QPointF anchor(page.left() + num(pos, "x", 0) * s, page.top() + num(pos, "y", 0) * s);
        const std::string type = text_key(f, "type");
        if (type == "form_field") {
            const Value size = f.contains("size") ? f["size"] : Value::object();
            const QRectF b(anchor, QSizeF(num(size, "width", 200) * s, num(size, "height", 30) * s));
            p.setPen(QColor("#666666"));
            p.setBrush(Qt::white);
            p.drawRect(b);
            p.setFont(get_font(std::max(8, static_cast<int>(10 * s))));
            p.drawText(b, Qt::AlignCenter, QStringLiteral("[") + QString::fromStdString(text_key(f, "label")) + QStringLiteral("]"));
            continue;
        }
        std::string text = designer::field_preview_text(f);
        if (text.empty()) text = "فیلد";
        if (auto bitmap = render_field_to_image(f, text, s)) {
            if (bitmap->image.width() >= 1 && bitmap->image.height() >= 1)
                p.drawImage(QPointF(anchor.x() + bitmap->x_offset, anchor.y() + bitmap->y_offset), bitmap->image);
        }
        if (doc.field_ids()[i] == editor.selection()) {
            const FieldBounds b = type == "paragraph" ? get_paragraph_bounds(f) : estimate_text_field_bounds(f);
            QPen dash(QColor("#FF9800"), 2);
            dash.setStyle(Qt::DashLine);
            p.setPen(dash);
            p.setBrush(Qt::NoBrush);
            // The bounds come in page units, and the extra 2 pixels on each side are added after
            // scaling, so the gap round the text is the same at each zoom.
            p.drawRect(QRectF(page.left() + b.x * s - 2, page.top() + b.y * s - 2, b.width * s + 4, b.height * s + 4));
        }
        if (type == "paragraph") {
            const Value size = f.contains("size") ? f["size"] : Value::object();
            QPen dash(QColor("#2196F3"));
            dash.setStyle(Qt::DashLine);
            p.setPen(dash);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(anchor, QSizeF(num(size, "width", 200) * s, num(size, "height", 100) * s)));
        }
    }
    // The page edge is drawn last so that elements crossing it do not hide it.
    p.setPen(QPen(QColor("#9E9E9E"), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(page);
}

}  // namespace mirvalto
