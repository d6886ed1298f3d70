#pragma once
// Photos, PDFs and waiting for the step-1 screen's tests.
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStringList>

#include "ui/stages/stage1_image_selection.h"
#include "ui/shell/ui_test_util.h"

namespace mirvalto::test {

// A photo-like picture: a diagonal gradient between two hues with a disc and
// a band, so that thumbnails, turns and order can be told apart by eye.
inline QImage colourful_photo(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    const QColor a = QColor::fromHsv((seed * 47) % 360, 200, 235);
    const QColor b = QColor::fromHsv((seed * 47 + 140) % 360, 220, 120);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((seed * 47 + 220) % 360, 160, 250));
    const int r = std::min(w, h) / 4;
    p.drawEllipse(QPoint(w / 3 + (seed % 3) * w / 8, h / 2), r, r);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawRect(0, h * 3 / 4, w, h / 10);
    // The top-left corner is marked, so a turn shows.
    p.setBrush(Qt::black);
    p.drawRect(0, 0, w / 6, h / 6);
    return img;
}

inline std::string write_photo(const std::filesystem::path& p, int w, int h, int seed, const char* format = nullptr) {
    std::filesystem::create_directories(p.parent_path());
    QImageWriter writer(QString::fromStdString(p.string()), format);
    if (!writer.write(colourful_photo(w, h, seed))) return {};
    return p.string();
}

// A PDF with one page per JPEG (written here), through img2pdf.
inline std::string make_jpeg_pdf(const std::filesystem::path& pdf, int pages, int w = 120, int h = 160) {
    QStringList args;
    for (int i = 0; i < pages; ++i) {
        const auto jpg = pdf.parent_path() / ("src_" + pdf.stem().string() + "_" + std::to_string(i) + ".jpg");
        if (write_photo(jpg, w, h, 100 + i, "jpg").empty()) return {};
        args << QString::fromStdString(jpg.string());
    }
    args << "-o" << QString::fromStdString(pdf.string());
    if (QProcess::execute("img2pdf", args) != 0) return {};
    return pdf.string();
}

inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeout_ms) return false;
        spin(10);
    }
    return true;
}

// The import has been taken in and every cell shows its picture.
inline bool wait_for_step1(Stage1ImageSelection* s, int timeout_ms = 20000) {
    return wait_until([s] { return !s->import_running() && !s->thumbnails_pending(); }, timeout_ms);
}

}  // namespace mirvalto::test
