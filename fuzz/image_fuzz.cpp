// Photo files as step 1 checks them and the generator validates them: any
// bytes, in any of the formats the image library reads.
#include <cstdint>

#include <QImageReader>

#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"
#include "core/input/image_check.h"
#include "fuzz_support.h"

using namespace mirvalto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensure_application();
    static const bool limited = [] {
        detail::ensure_image_reader_limits();
        // The program allows 2 GB for one picture; one fuzz run may not.
        QImageReader::setAllocationLimit(256);
        return true;
    }();
    (void)limited;
    const auto path = fuzz::write_input(data, size, "photo");
    (void)check_image_file(path.string());
    (void)ImageProcessor::validate_image(path.string());
    (void)detail::read_image_info(path.string());
    (void)detail::stored_image_mode(path.string());
    return 0;
}
