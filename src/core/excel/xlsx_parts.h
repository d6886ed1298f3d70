#pragma once
// The bounded pieces the workbook reader is built from: the ZIP package with
// its read budget, one pass over an XML part, and the parsing of a large
// part in pieces on the shared task pool. Only the reader uses these.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QXmlStreamReader>

#include "core/excel/xlsx_reader.h"
#include "core/tasks/task_runner.h"

namespace mirvalto::xlsx_detail {

[[noreturn]] void fail(XlsxErrorKind kind, std::string detail);
[[noreturn]] void too_large(const std::string& what);

class PartDevice;

// The package: its entries by part name (compared without regard to case,
// "\" read as "/"), the entry-count limit checked on opening, and one budget
// of decompressed bytes for every part read from it.
class Package {
public:
    // Throws XlsxError for a missing or unreadable file and for a file that
    // is not a ZIP (saying what it is: encrypted, the older format, text).
    static std::unique_ptr<Package> open_file(const std::string& path, const XlsxLimits& limits);
    static std::unique_ptr<Package> open_bytes(QByteArray bytes, const XlsxLimits& limits);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool has(const QString& part) const;
    // The part as a stream within the limits; nullptr when it is absent.
    std::unique_ptr<PartDevice> open_part(const QString& part);
    // The whole part, decompressed within the limits. Throws XlsxError.
    QByteArray read_whole(const QString& part);
    const XlsxLimits& limits() const { return limits_; }

private:
    struct Zip;
    Package(std::unique_ptr<Zip> zip, QByteArray keep, const XlsxLimits& limits);
    std::unique_ptr<Zip> zip_;
    QByteArray keep_;  // the bytes a package from memory reads
    XlsxLimits limits_;
    std::int64_t total_read_ = 0;
    QHash<QString, std::int64_t> index_;
    friend class PartDevice;
};

// A whole part, decompressed within the limits. Throws XlsxError.
QByteArray read_whole_part(Package& package, const QString& part);

// One pass over an XML part: refuses a DTD (so no entity is ever declared or
// expanded), bounds the nesting, and turns XML and ZIP failures into our errors.
class XmlPass {
public:
    // Streams the part; `required` makes an absent part an error, else the pass is empty.
    XmlPass(Package& package, const QString& part, bool required);
    // Over bytes already read.
    XmlPass(const QByteArray& bytes, const QString& part, int max_depth);
    ~XmlPass();

    bool present() const { return present_; }
    QXmlStreamReader& xml() { return xml_; }
    int depth() const { return depth_; }
    // The next token; false at the end of the part.
    bool next();
    bool at_start(QStringView name) const { return xml_.isStartElement() && xml_.name() == name; }
    // Skips the element whose start was just read.
    void skip_element();
    // Appends the text of the element whose start was just read, its children's included.
    void append_text(QString& out);
    [[noreturn]] void raise();

private:
    QString part_;
    std::unique_ptr<PartDevice> device_;
    bool present_ = false;
    QXmlStreamReader xml_;
    int depth_ = 0;
    int max_depth_ = 64;
};

// The value of an unprefixed attribute of the current start element.
QString attr(const QXmlStreamReader& xml, QStringView name);

// The frame of one container element of a part: the root's start tag, the
// container's start tag (a child of the root, or the root itself for an
// empty name) and where its content ends. Found by a careful scan of the
// head only (it knows comments, CDATA sections, processing instructions and
// quoted attribute values); the end is the last end tag of the container.
struct PartLayout {
    QByteArray root_start, root_name;  // "<worksheet ...>", "worksheet" (prefixed names as written)
    QByteArray data_start, data_name;  // the container's start tag and name; empty when it is the root
    qsizetype head_end = 0;            // just after the container's start tag
    qsizetype data_end = 0;            // at the container's end tag
    QByteArray close() const;          // the end tags of the container and the root
    QByteArray child_tag(QByteArrayView child) const;  // "<row", "<x:row": the container's prefix
};
// None for a part of another encoding than UTF-8, with a declaration before
// the container, or without the container.
std::optional<PartLayout> scan_part_layout(const QByteArray& bytes, QByteArrayView container);
// Where to cut the container's content into runs of about `piece` bytes: at
// the first child start tag at or after each step. A start tag found this
// way may lie in a comment, a CDATA section or a processing instruction;
// then the run before it ends inside that construct and cannot parse, and
// the whole part is read in one pass instead.
std::vector<qsizetype> cut_points(const QByteArray& bytes, const PartLayout& layout, QByteArrayView child, qsizetype piece);

// Thrown by a piece parser for a piece that only a pass over the whole part can read.
struct WholePartNeeded {};

// A large part parsed in pieces on the calling thread and the shared task
// pool together (no thread of its own): parse(xml) runs on the
// head (everything before the container's content, closed), on runs of
// whole children (each wrapped in copies of the enclosing start tags, which
// carry the namespace declarations) and on the tail (after the container),
// and the results come back in that order. None when the part is small,
// laid out unusually, or a piece does not parse: the caller then makes one
// pass over the whole part, which stays the reference.
template <typename Piece>
std::optional<std::vector<Piece>> parse_in_pieces(const QByteArray& bytes, QByteArrayView container,
                                                  QByteArrayView child, const XlsxLimits& limits,
                                                  const std::function<Piece(const QByteArray& xml)>& parse) {
    const qsizetype min_piece = std::max<qsizetype>(1, static_cast<qsizetype>(limits.piece_bytes));
    if (bytes.size() < 2 * min_piece) return std::nullopt;
    const auto layout = scan_part_layout(bytes, container);
    if (!layout) return std::nullopt;
    TaskRunner& runner = TaskRunner::shared();
    // The calling thread and at most seven of the shared pool's.
    const int workers = std::min(runner.worker_count() + 1, 8);
    const qsizetype want = std::max<qsizetype>(min_piece, (layout->data_end - layout->head_end) / (workers * 3));
    const std::vector<qsizetype> cuts = cut_points(bytes, *layout, child, want);
    if (cuts.empty()) return std::nullopt;
    const QByteArray close = layout->close();
    const QByteArray prefix = layout->root_start + layout->data_start;

    // The head keeps whatever stands before the first cut (its first children too).
    const std::size_t jobs = cuts.size() + 1;
    std::vector<Piece> pieces(jobs);
    std::atomic<bool> stop{false};
    std::atomic<bool> whole{false};
    runner.for_each_index(
        static_cast<int>(jobs), workers,
        [&](int index) {
            if (stop) return;
            const auto k = static_cast<std::size_t>(index);
            try {
                if (k == 0) {
                    pieces[k] = parse(bytes.left(cuts.front()) + close);
                } else if (k == jobs - 1) {
                    pieces[k] = parse(prefix + bytes.mid(cuts.back()));
                } else {
                    pieces[k] = parse(prefix + bytes.mid(cuts[k - 1], cuts[k] - cuts[k - 1]) + close);
                }
            } catch (const WholePartNeeded&) {
                whole = stop = true;
            } catch (const XlsxError& e) {
                stop = true;
                if (e.kind() != XlsxErrorKind::Damaged) throw;
                whole = true;
            } catch (...) {
                stop = true;
                throw;
            }
        });
    if (whole) return std::nullopt;
    return pieces;
}

}  // namespace mirvalto::xlsx_detail
