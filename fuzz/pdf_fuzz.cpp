// PDF files as step 1 turns their pages into photos: any bytes that start
// like a PDF, whatever their page tree, sizes or encryption claim.
#include <atomic>
#include <cstdint>

#include "core/input/pdf_processor.h"
#include "fuzz_support.h"

using namespace mirvalto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ensure_application();
    static PDFProcessor processor(fuzz::scratch());
    const auto pdf = fuzz::write_input(data, size, "input.pdf");
    std::atomic<bool> stop{false};
    PDFProcessor::ExtractOptions options;
    options.stop = &stop;
    options.max_pixels = 250'000;  // small pages: the reading is tried, not the drawing
    options.progress = [&](int page, int) {
        if (page >= 3) stop = true;  // the third page is the last one started
    };
    try {
        const auto pages = processor.extract_pages(pdf.string(), options);
        std::vector<std::string> files;
        for (const auto& p : pages) files.push_back(p.path);
        processor.cleanup_temp_files(files);
    } catch (const std::exception&) {
        // A PDF refused as a whole, with its reason.
    }
    return 0;
}
