#pragma once
// The help window's QR picture: "telegram_qr.jpg" of the resource folder's
// "data", shown at 210 x 210 on a white holder.
#include <filesystem>
#include <string>

#include <QImage>

namespace mirvalto::help {

inline constexpr int QR_SIDE = 210;

std::filesystem::path support_qr_path();

struct QrPicture {
    QImage image;        // RGB, QR_SIDE x QR_SIDE; null when not available
    bool found = false;  // false: there is no such file
    std::string error;   // why a file that exists could not be shown
};
// Decodes the picture and fits it to QR_SIDE x QR_SIDE with the program's
// resampler. Never throws.
QrPicture load_support_qr(const std::filesystem::path& path);

}  // namespace mirvalto::help
