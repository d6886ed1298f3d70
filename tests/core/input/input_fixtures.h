#pragma once
// Small fixtures made in code for the intake tests: images, PDFs (through
// img2pdf) and broken files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStringList>

#include "support/test_support.h"

namespace mirvalto::test {

inline std::string save_image(const std::filesystem::path& p, int w, int h, QColor colour = Qt::red,
                              const char* format = nullptr) {
    std::filesystem::create_directories(p.parent_path());
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    // A mark in the top-left corner, so turns can be seen.
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 4; ++x) img.setPixelColor(x, y, Qt::blue);
    QImageWriter writer(QString::fromStdString(p.string()), format);
    if (!writer.write(img)) return {};
    return p.string();
}

struct FixturePage {
    int width_pt;
    int height_pt;
    QColor colour = Qt::green;
};

// A PDF of one image page per entry, each page exactly the given size in points.
inline std::string make_pdf(const std::filesystem::path& pdf, const std::vector<FixturePage>& pages) {
    std::filesystem::create_directories(pdf.parent_path());
    QStringList args;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto img = pdf.parent_path() / (pdf.stem().string() + "_src_" + std::to_string(i) + ".png");
        save_image(img, pages[i].width_pt, pages[i].height_pt, pages[i].colour, "png");
        args << QString::fromStdString(img.string());
    }
    // img2pdf takes one page size for all; pages of other sizes get their own run.
    const auto& first = pages.front();
    for (const auto& p : pages)
        if (p.width_pt != first.width_pt || p.height_pt != first.height_pt) return {};
    args.prepend(QString("%1ptx%2pt").arg(first.width_pt).arg(first.height_pt));
    args.prepend("--pagesize");
    args << "-o" << QString::fromStdString(pdf.string());
    if (QProcess::execute("img2pdf", args) != 0) return {};
    return pdf.string();
}

inline std::string make_pdf_pages(const std::filesystem::path& pdf, int count, int width_pt = 72, int height_pt = 144) {
    return make_pdf(pdf, std::vector<FixturePage>(static_cast<std::size_t>(count), FixturePage{width_pt, height_pt}));
}

// A PDF whose page tree is empty.
inline std::string make_empty_pdf(const std::filesystem::path& pdf) {
    write_file(pdf,
               "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
               "trailer<</Root 1 0 R>>\n%%EOF\n");
    return pdf.string();
}

// A PDF written object by object with a correct cross-reference table:
// `objects[i]` is the body of object i + 1; object 1 is the catalogue.
inline std::string write_pdf_objects(const std::filesystem::path& pdf, const std::vector<std::string>& objects) {
    std::filesystem::create_directories(pdf.parent_path());
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t off : offsets) {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    write_file(pdf, out);
    return pdf.string();
}

// One page of `width` x `height` points filled green, its page tree
// declaring `declared_count` pages.
inline std::string make_pdf_declaring(const std::filesystem::path& pdf, long long declared_count, int width = 72,
                                      int height = 72) {
    const std::string content = "0 1 0 rg 0 0 " + std::to_string(width) + " " + std::to_string(height) + " re f";
    return write_pdf_objects(
        pdf, {"<< /Type /Catalog /Pages 2 0 R >>",
              "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(declared_count) + " >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height) +
                  "] /Contents 4 0 R >>",
              "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

// A file that starts like a JPEG and then holds nothing a decoder can use.
inline std::string make_corrupt_jpeg(const std::filesystem::path& p) {
    std::string bytes = "\xFF\xD8\xFF\xE0";
    bytes += std::string(2, '\0');
    for (int i = 0; i < 2000; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    write_file(p, bytes);
    return p.string();
}

inline std::string truncate_copy(const std::string& from, const std::filesystem::path& to, double keep) {
    const std::string bytes = read_file(from);
    write_file(to, bytes.substr(0, static_cast<std::size_t>(bytes.size() * keep)));
    return to.string();
}

}  // namespace mirvalto::test
