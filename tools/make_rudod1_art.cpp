// Draws the pictures of the built-in template "rudod1": the header band and
// the footer wave (overlay images) and the card preview shown in step 2.
// They are our own, made here from shapes; the preview's text is drawn with
// the program's field-text renderer.
//
//   build/release/tools/make_rudod1_art resources/templates
//
// writes assets/rudod1_header.png, assets/rudod1_footer.png and
// previews/rudod1.png below the given folder, and reads rudod1.json there
// for the layout of the preview.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "core/records/value.h"
#include "core/templates/field_text_renderer.h"
#include "core/templates/template_record.h"

namespace fs = std::filesystem;
using mirvalto::Value;

namespace {

// These three colours are shared by the header, the footer and the sample vase in the preview, so
// changing one alters all of them.
const QColor kDeep(0x12, 0x3A, 0x52);
const QColor kTeal(0x1F, 0x7A, 0x8C);
const QColor kGold(0xD4, 0xAF, 0x37);

// Header band: a deep teal gradient with soft light circles and a gold rule
// along its lower edge.
QImage header(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. Clearing to transparent lets whatever lies under the
    // overlay show below the curved edge.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, w, h);
    band.setColorAt(0, kDeep);
    band.setColorAt(1, kTeal);
    QPainterPath shape;
    shape.moveTo(0, 0);
    shape.lineTo(w, 0);
    shape.lineTo(w, h * 0.78);
    // The lower edge runs from right to left, from 0.78 h to 0.9 h. At 800 x 202 that is from y =
    // 157.6 to y = 181.8. The control point at 1.02 h lies outside the image, but it only pulls
    // the curve, which itself stays inside.
    shape.cubicTo(w * 0.7, h * 1.02, w * 0.35, h * 0.62, 0, h * 0.9);
    shape.closeSubpath();
    p.fillPath(shape, band);
    // The clip keeps the circles from spilling past the curved edge into the transparent part.
    p.setClipPath(shape);
    for (int i = 0; i < 6; ++i) {
        // Centres step evenly from 0.12 w to 0.97 w (96 to 776 at w = 800), while the sine
        // scatters their heights. The radius cycles through 0.35, 0.43 and 0.51 of h.
        const double cx = w * (0.12 + 0.17 * i), cy = h * (0.25 + 0.18 * std::sin(i * 1.3));
        const double r = h * (0.35 + 0.08 * (i % 3));
        QRadialGradient glow(cx, cy, r);
        // White at 38 of 255 is about 15 % opaque. Fading to zero exactly at the radius leaves the
        // circle without a visible rim.
        glow.setColorAt(0, QColor(255, 255, 255, 38));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(glow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
    // The gold rule lies below the band, so the clip would hide it if it were still on.
    p.setClipping(false);
    QPainterPath rule;
    // This is the band's lower edge moved down 6 px. Both curves repeat the same factors, so a
    // change to one must be made in the other.
    rule.moveTo(w, h * 0.78 + 6);
    rule.cubicTo(w * 0.7, h * 1.02 + 6, w * 0.35, h * 0.62 + 6, 0, h * 0.9 + 6);
    p.setPen(QPen(kGold, 4));
    // drawPath also fills with the current brush, which would still be the last glow.
    p.setBrush(Qt::NoBrush);
    p.drawPath(rule);
    return img;
}

// Footer: a low wave in the header's colours.
QImage footer(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient band(0, 0, w, 0);
    band.setColorAt(0, kTeal);
    band.setColorAt(1, kDeep);
    QPainterPath wave;
    wave.moveTo(0, h * 0.35);
    wave.cubicTo(w * 0.3, h * 0.05, w * 0.65, h * 0.75, w, h * 0.3);
    wave.lineTo(w, h);
    wave.lineTo(0, h);
    wave.closeSubpath();
    p.fillPath(wave, band);
    QPainterPath line;
    // The wave's top edge again, 5 px higher; keep its factors in step with the wave above.
    line.moveTo(0, h * 0.35 - 5);
    line.cubicTo(w * 0.3, h * 0.05 - 5, w * 0.65, h * 0.75 - 5, w, h * 0.3 - 5);
    p.setPen(QPen(kGold, 3));
    p.drawPath(line);
    return img;
}

// The fallback replaces only a value that is not a string, such as the null passed for a missing
// key. A string goes to QColor as it stands.
QColor colour_of(const Value& v, const char* fallback) {
    return QColor(QString::fromStdString(v.is_string() ? v.get<std::string>() : std::string(fallback)));
}

double num(const Value& obj, const char* key, double fallback) {
    // The tests run left to right, so the key is read only after obj is known to be an object that
    // holds it.
    return obj.is_object() && obj.contains(key) && obj[key].is_number() ? obj[key].get<double>() : fallback;
}

// The card preview: the page drawn small from the record, with a sample
// product (a vase outline) in the photo slot and the fields' sample texts.
QImage preview(const Value& record, const fs::path& root, int width) {
    const auto [pw, ph] = mirvalto::get_page_size_from_template(record);
    // Pixels per page unit. Positions, sizes and line widths from the record are multiplied by it:
    // at s = 0.35, x = 100 lands at pixel 35.
    const double s = width / pw;
    QImage img(width, static_cast<int>(std::lround(ph * s)), QImage::Format_ARGB32);
    img.fill(colour_of(record["config"]["page"].value("background_color", Value("#FFFFFF")), "#FFFFFF"));
    {
        // The painter lives only in this block, because an image accepts one active painter at a
        // time and the field renderers below draw on the same img.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Decorations are painted in record order, so later ones cover earlier ones. A type
        // without a branch here is skipped.
        for (const auto& d : record["config"]["decorations"]) {
            const std::string type = d.value("type", "");
            const QRectF box(num(d["position"], "x", 0) * s, num(d["position"], "y", 0) * s,
                             num(d["size"], "width", 100) * s, num(d["size"], "height", 100) * s);
            if (type == "image") {
                // Paths in the record are relative to the templates folder. An image that fails to
                // load is left out and the rest is still drawn.
                QImage pic(QString::fromStdString((root / d.value("path", "")).string()));
                if (!pic.isNull()) p.drawImage(box, pic);
            } else if (type == "rect") {
                p.setBrush(colour_of(d.value("fill", Value()), "#000000"));
                if (d.contains("outline")) p.setPen(QPen(colour_of(d["outline"], "#000000"), num(d, "width", 1) * s));
                else p.setPen(Qt::NoPen);
                const double r = num(d, "radius", 0) * s;
                p.drawRoundedRect(box, r, r);
            } else if (type == "ellipse") {
                p.setBrush(colour_of(d.value("fill", Value()), "#000000"));
                p.setPen(Qt::NoPen);
                p.drawEllipse(box);
            } else if (type == "line" && d["points"].is_array() && d["points"].size() >= 2) {
                p.setPen(QPen(colour_of(d.value("color", Value()), "#000000"), num(d, "width", 1) * s, Qt::SolidLine,
                              Qt::RoundCap));
                // Only the first two points are used; further ones are ignored.
                const auto& a = d["points"][0];
                const auto& b = d["points"][1];
                p.drawLine(QPointF(num(a, "x", 0) * s, num(a, "y", 0) * s), QPointF(num(b, "x", 0) * s, num(b, "y", 0) * s));
            } else if (type == "main_image") {
                // A sample product: a vase on a soft shadow.
                const QPointF c = box.center();
                // One unit is a tenth of the box's shorter side. The vase reaches from 3.4 units
                // above the centre to 3.6 below, so it fits any box shape: a 70 x 100 pixel box
                // gives u = 7 and a vase 49 pixels tall.
                const double u = std::min(box.width(), box.height()) / 10;
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 28));
                // Centred on the vase's foot and drawn first, so the vase covers part of it.
                p.drawEllipse(QPointF(c.x(), c.y() + 3.6 * u), 2.6 * u, 0.5 * u);
                QPainterPath vase;
                vase.moveTo(c.x() - 0.8 * u, c.y() - 3.4 * u);
                vase.lineTo(c.x() + 0.8 * u, c.y() - 3.4 * u);
                vase.cubicTo(c.x() + 0.7 * u, c.y() - 2.2 * u, c.x() + 2.6 * u, c.y() - 1.2 * u, c.x() + 2.2 * u, c.y() + 1.6 * u);
                vase.cubicTo(c.x() + 2.0 * u, c.y() + 3.0 * u, c.x() + 1.2 * u, c.y() + 3.6 * u, c.x(), c.y() + 3.6 * u);
                vase.cubicTo(c.x() - 1.2 * u, c.y() + 3.6 * u, c.x() - 2.0 * u, c.y() + 3.0 * u, c.x() - 2.2 * u, c.y() + 1.6 * u);
                vase.cubicTo(c.x() - 2.6 * u, c.y() - 1.2 * u, c.x() - 0.7 * u, c.y() - 2.2 * u, c.x() - 0.8 * u, c.y() - 3.4 * u);
                QLinearGradient glaze(c.x() - 2.2 * u, 0, c.x() + 2.2 * u, 0);
                glaze.setColorAt(0, kTeal.lighter(130));
                glaze.setColorAt(1, kDeep);
                p.setBrush(glaze);
                p.drawPath(vase);
                p.setPen(QPen(kGold, 0.25 * u));
                p.drawLine(QPointF(c.x() - 2.25 * u, c.y() + 0.6 * u), QPointF(c.x() + 2.25 * u, c.y() + 0.6 * u));
            } else if (type == "logo") {
                // An outline marks the logo's place. Its pen width and corner radius are in pixels
                // and do not follow s.
                p.setPen(QPen(QColor(255, 255, 255, 200), 1, Qt::DashLine));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box, 3, 3);
            }
        }
    }
    for (const auto& f : record["config"]["fields"]) {
        const std::string text = f.value("sample_text", "");
        // A field without a type counts as text, and everything except a paragraph is drawn as a
        // single line.
        if (f.value("type", "text") == "paragraph") mirvalto::draw_paragraph_field(img, f, text, s);
        else mirvalto::draw_single_line_field(img, f, text, s);
    }
    return img;
}

bool save(const QImage& img, const fs::path& p) {
    fs::create_directories(p.parent_path());
    // For PNG, Qt's quality sets only the compression, and low values give smaller files. No
    // picture detail is lost.
    if (!img.save(QString::fromStdString(p.string()), "PNG", 9)) {
        std::fprintf(stderr, "cannot write %s\n", p.string().c_str());
        return false;
    }
    std::printf("%s %dx%d\n", p.string().c_str(), img.width(), img.height());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources/templates folder>\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    std::ifstream in(root / "rudod1.json", std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", (root / "rudod1.json").string().c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const Value record = Value::parse(text.str());

    bool ok = save(header(800, 202), root / "assets" / "rudod1_header.png");
    // save stands left of && so that it runs even after an earlier failure; the other way round,
    // one failed file would skip the rest.
    ok = save(footer(800, 68), root / "assets" / "rudod1_footer.png") && ok;
    // The preview comes last because it loads its images from disk, and so picks up the header and
    // footer just written if the record refers to them.
    ok = save(preview(record, root, 280), root / "previews" / "rudod1.png") && ok;
    return ok ? 0 : 1;
}
