// Draws the QR code of the help window: a picture that leads to the
// messenger support account (the TELEGRAM_SUPPORT_URL setting), encoded with
// libqrencode and written as a JPEG of crisp square modules.
//
//   build/release/tools/make_support_qr resources/data/telegram_qr.jpg
//
// Run it again whenever the support link changes; its output is committed.
#include <cstdio>
#include <memory>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <qrencode.h>

#include "core/config/config.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.jpg>\n", argv[0]);
        return 2;
    }
    const char* link = mirvalto::config::TELEGRAM_SUPPORT_URL;
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString(link, 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                   QRcode_free);
    if (!code) {
        std::perror("QRcode_encodeString");
        return 1;
    }
    // The window shows it at 210 x 210; twice that keeps the modules sharp on
    // screens that scale by two. Four modules of quiet zone on every side.
    constexpr int QUIET = 4;
    constexpr int TARGET = 420;
    const int modules = code->width + 2 * QUIET;
    const int scale = TARGET / modules > 0 ? TARGET / modules : 1;
    const int side = modules * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x11, 0x11, 0x11));
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.drawRect((x + QUIET) * scale, (y + QUIET) * scale, scale, scale);
    p.end();
    if (!image.save(QString::fromLocal8Bit(argv[1]), "JPG", 95)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d modules, %d x %d px, leads to %s\n", argv[1], code->width, side, side, link);
    return 0;
}
