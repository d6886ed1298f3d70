#pragma once
// Camera-like test photos for the benchmarks: 4000 x 3000, a scene of lit
// shapes over textured ground (four octaves of value noise), fine detail and
// per-channel sensor noise, saved as JPEG quality 92: the size and entropy of
// a real 12 MP photo, not flat colour that decodes and compresses for free.
#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/tasks/task_runner.h"

namespace mirvalto::bench {

inline constexpr int kCameraW = 4000, kCameraH = 3000;

// The benchmarks' catalogue page: A4 with four photo slots (two of them
// placed at their own size), a card, a rule and three field texts.
inline std::string four_slot_template_json(const std::string& id) {
    std::string json = R"JSON({"id": "ID", "name": "bench", "config": {
  "page": {"size": "A4", "background_color": "#FAF7F2"},
  "image": {"margin": 40, "border": {"width": 1, "color": "#D0C8B8"}},
  "decorations": [
    {"type": "rect", "position": {"x": 20, "y": 20}, "size": {"width": 555, "height": 700}, "fill": "#FFFFFF",
     "radius": 12, "outline": "#E3D9CA", "width": 1.5},
    {"type": "main_image", "id": "s0", "position": {"x": 40, "y": 40}, "size": {"width": 250, "height": 320}},
    {"type": "main_image", "id": "s1", "position": {"x": 305, "y": 40}, "size": {"width": 250, "height": 320},
     "resize_image": false},
    {"type": "main_image", "id": "s2", "position": {"x": 40, "y": 380}, "size": {"width": 250, "height": 320},
     "resize_image": false},
    {"type": "main_image", "id": "s3", "position": {"x": 305, "y": 380}, "size": {"width": 250, "height": 320}},
    {"type": "line", "points": [{"x": 40, "y": 740}, {"x": 555, "y": 740}], "color": "#D4AF37", "width": 2}
  ],
  "fields": [
    {"id": "title", "position": {"x": 555, "y": 750}, "font_size": 24, "align": "right", "bold": true,
     "color": "#22313F"},
    {"id": "price", "position": {"x": 40, "y": 752}, "font_size": 20, "align": "left", "digit_mode": "fa",
     "color": "#C0392B"},
    {"id": "note", "type": "paragraph", "position": {"x": 40, "y": 785}, "size": {"width": 515, "height": 45},
     "font_size": 11, "align": "justify", "color": "#555555"}
  ]}})JSON";
    json.replace(json.find("\"ID\""), 4, "\"" + id + "\"");
    return json;
}

// Value noise: a random grid of `cell` pixels, bilinearly interpolated.
struct NoiseOctave {
    int cell, gw, gh;
    std::vector<float> grid;
    NoiseOctave(int cell_, int w, int h, std::mt19937& rng) : cell(cell_), gw(w / cell_ + 2), gh(h / cell_ + 2) {
        std::uniform_real_distribution<float> d(-1.f, 1.f);
        grid.resize(static_cast<size_t>(gw) * gh);
        for (auto& v : grid) v = d(rng);
    }
    float at(int x, int y) const {
        const float fx = float(x) / cell, fy = float(y) / cell;
        const int ix = int(fx), iy = int(fy);
        const float tx = fx - ix, ty = fy - iy;
        const float* r0 = &grid[static_cast<size_t>(iy) * gw + ix];
        const float* r1 = r0 + gw;
        const float a = r0[0] + (r0[1] - r0[0]) * tx, b = r1[0] + (r1[1] - r1[0]) * tx;
        return a + (b - a) * ty;
    }
};

inline QImage make_camera_photo(int index) {
    std::mt19937 rng(1000u + static_cast<unsigned>(index) * 7919u);
    std::uniform_real_distribution<double> u(0, 1);
    QImage img(kCameraW, kCameraH, QImage::Format_RGB32);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient ground(0, 0, kCameraW * 0.2, kCameraH);
        ground.setColorAt(0, QColor::fromHsv((index * 47) % 360, 70, 225));
        ground.setColorAt(1, QColor::fromHsv((index * 47 + 80) % 360, 140, 90));
        p.fillRect(img.rect(), ground);
        p.setPen(Qt::NoPen);
        for (int k = 0; k < 40; ++k) {  // objects: lit blobs, boxes, thin stripes
            const double x = u(rng) * kCameraW, y = u(rng) * kCameraH, r = 60 + u(rng) * 500;
            const QColor c = QColor::fromHsv(int(u(rng) * 360), 80 + int(u(rng) * 170), 60 + int(u(rng) * 190));
            if (k % 3 == 0) {
                QRadialGradient g(x - r * 0.3, y - r * 0.3, r * 1.3);
                g.setColorAt(0, c.lighter(170));
                g.setColorAt(1, c.darker(220));
                p.setBrush(g);
                p.drawEllipse(QPointF(x, y), r, r * (0.5 + u(rng)));
            } else if (k % 3 == 1) {
                p.setBrush(c);
                p.save();
                p.translate(x, y);
                p.rotate(u(rng) * 90);
                p.drawRect(QRectF(-r, -r * 0.6, 2 * r, 1.2 * r));
                p.restore();
            } else {
                p.setPen(QPen(c, 2 + u(rng) * 6));
                for (int s = 0; s < 12; ++s) p.drawLine(QPointF(x + s * 11, y), QPointF(x + s * 11 + r, y + r * 0.8));
                p.setPen(Qt::NoPen);
            }
        }
    }
    // Texture (four octaves) modulating the light, then sensor noise.
    std::vector<NoiseOctave> octaves;
    for (int cell : {400, 90, 17, 3}) octaves.emplace_back(cell, kCameraW, kCameraH, rng);
    const float amp[4] = {0.18f, 0.12f, 0.09f, 0.08f};
    std::normal_distribution<float> sensor(0.f, 5.f);
    std::vector<float> noise(4096 * 3);
    for (auto& v : noise) v = sensor(rng);
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(index + 1);
    for (int y = 0; y < kCameraH; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kCameraW; ++x) {
            float t = 1.f;
            for (int o = 0; o < 4; ++o) t += amp[o] * octaves[static_cast<size_t>(o)].at(x, y);
            state = state * 1664525u + 1013904223u;
            const float* n = &noise[(state >> 20) % 4096 * 3];
            const QRgb c = line[x];
            auto ch = [&](int v, float nz) { return std::clamp(int(v * t + nz + 0.5f), 0, 255); };
            line[x] = qRgb(ch(qRed(c), n[0]), ch(qGreen(c), n[1]), ch(qBlue(c), n[2]));
        }
    }
    return img;
}

// photo_<i>.jpg in `dir` for i < count, made where missing (on the shared pool).
inline std::vector<std::string> ensure_camera_photos(const std::string& dir, int count) {
    std::vector<std::string> paths(static_cast<size_t>(count));
    mirvalto::TaskRunner::shared().for_each_index(count, 0, [&](int i) {
        const std::string p = dir + "/photo_" + std::to_string(i) + ".jpg";
        if (!QFileInfo::exists(QString::fromStdString(p))) {
            QImageWriter w(QString::fromStdString(p + ".part"), "jpeg");
            w.setQuality(92);
            if (!w.write(make_camera_photo(i))) std::abort();
            std::filesystem::rename(p + ".part", p);
        }
        paths[static_cast<size_t>(i)] = p;
    });
    return paths;
}

// The decode size the compositor asks for: the photo at least as big as the
// cover of what the slot pastes (the whole slot when stretched, the fitted
// picture otherwise), passed as half that size plus one, as it does.
inline QSize compositor_decode_box(const QSize& photo, double slot_w, double slot_h, bool resize, double scale) {
    const double bw = std::round(slot_w * scale), bh = std::round(slot_h * scale);
    double nw = bw, nh = bh;
    if (!resize) {
        const double f = std::min(bw / photo.width(), bh / photo.height());
        nw = std::floor(photo.width() * f);
        nh = std::floor(photo.height() * f);
    }
    const double sc = std::max(nw / photo.width(), nh / photo.height());
    const int cw = int(std::ceil(photo.width() * sc)), ch = int(std::ceil(photo.height() * sc));
    return QSize((cw + 1) / 2 + 1, (ch + 1) / 2 + 1);
}

}  // namespace mirvalto::bench
