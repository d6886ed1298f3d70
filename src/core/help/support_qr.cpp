/*
 * Loads the support QR picture and scales it to a fixed square, reporting a missing file and an
 * unreadable one differently.
 */
#include "core/help/support_qr.h"

#include <system_error>

#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"
#include "core/platform/app_paths.h"

namespace mirvalto::help {

std::filesystem::path support_qr_path() { return get_resource_path({"data", "telegram_qr.jpg"}); }

QrPicture load_support_qr(const std::filesystem::path& path) {
    QrPicture out;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return out;
    // Set before decoding, so a damaged file comes back as found with an error, while a missing
    // file has neither.
    out.found = true;
    try {
        const QImage decoded = detail::decode_image_file(path.string(), QSize(QR_SIDE, QR_SIDE));
        out.image = resize_image(ImageProcessor::to_rgb(decoded), QR_SIDE, QR_SIDE);
        if (out.image.isNull()) out.error = "the picture could not be decoded";
    } catch (const std::exception& e) {
        out.image = QImage();
        out.error = e.what();
    }
    return out;
}

}  // namespace mirvalto::help
