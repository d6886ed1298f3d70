/*
 * Opens an xlsx package from a file or from memory and hands out its parts, whole or as XML
 * passes, within limits on size and nesting. The first bytes are examined before libzip gets the
 * data, so that a file of another sort is reported as what it is. Package finds entries by
 * normalised name, PartDevice counts what is decompressed, and XmlPass steps through the tokens.
 * Streams refer back to their package and add to its running total, so the package must outlive
 * them. The layout functions at the end work on the raw bytes of a part and find where it can be
 * cut between child elements.
 */
#include "core/excel/xlsx_parts.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include <QIODevice>
#include <zip.h>
#ifdef MIRVALTO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace mirvalto::xlsx_detail {

// Does not return. Callers count on the throw and go on without an else or a return, as the case
// labels in XmlPass::next() do.
void fail(XlsxErrorKind kind, std::string detail) {
    throw XlsxError(kind, xlsx_error_message(kind), std::move(detail));
}

void too_large(const std::string& what) {
    throw XlsxError(XlsxErrorKind::TooLarge, xlsx_error_message(XlsxErrorKind::TooLarge), what);
}

namespace {

// The shift rounds down: 1,572,864 bytes read as "1 MB", and less than one MiB reads as "0 MB".
std::string mib(std::int64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// ---------------------------------------------------------------------------
// What a file that does not start like a ZIP is.

constexpr unsigned char kOle2Magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool looks_like_text(const unsigned char* p, std::size_t n) {
    if (n == 0) return false;
    // A UTF-16 byte-order mark is text for sure.
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) return true;
    std::size_t i = (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ? 3 : 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
            ++i;
            continue;
        }
        // The lead byte tells how many continuation bytes follow: 0xD8 gives 1, 0xE2 gives 2. A
        // continuation byte without a lead, such as 0x80, gives -1.
        const int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) return false;
        if (i + static_cast<std::size_t>(extra) >= n) break;  // cut at the end of the sample
        for (int k = 1; k <= extra; ++k)
            if ((p[i + static_cast<std::size_t>(k)] & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// An encrypted workbook is a compound file holding an "EncryptedPackage"
// stream; directory names are UTF-16.
const QByteArray& encrypted_package_name() {
    // Built once, each character followed by a zero byte: 16 characters make 32 bytes. The carry
    // between blocks in open_file must be long enough for this length.
    static const QByteArray needle = [] {
        QByteArray n;
        for (const char c : std::string("EncryptedPackage")) {
            n.append(c);
            n.append('\0');
        }
        return n;
    }();
    return needle;
}

// Throws the kind a file that is no ZIP is; returns when it starts like one.
void diagnose_head(const QByteArray& head, const std::function<bool()>& encrypted) {
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    const auto n = static_cast<std::size_t>(head.size());
    if (n == 0) fail(XlsxErrorKind::EmptyFile, "zero bytes");
    if (n >= 4 && p[0] == 'P' && p[1] == 'K' && ((p[2] == 3 && p[3] == 4) || (p[2] == 5 && p[3] == 6))) return;
    if (n >= 8 && std::memcmp(p, kOle2Magic, 8) == 0) {
        // The search is a callback because it may read the whole file; it runs only for a compound
        // file, not for every workbook opened.
        if (encrypted()) fail(XlsxErrorKind::Encrypted, "compound file with an encrypted package");
        fail(XlsxErrorKind::LegacyXls, "compound file (binary workbook)");
    }
    if (looks_like_text(p, n)) fail(XlsxErrorKind::TextFile, "plain text");
    fail(XlsxErrorKind::NotWorkbook, "no ZIP signature");
}

[[noreturn]] void open_zip_error(int code) {
    // These codes concern access to the file or memory and say nothing about the content; the
    // other codes are taken as a broken archive.
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_MEMORY)
        fail(XlsxErrorKind::Unreadable, "libzip error " + std::to_string(code));
    fail(XlsxErrorKind::Damaged, "libzip error " + std::to_string(code));
}

// Index keys and lookups both pass through here, which is what makes them meet: "/xl\Workbook.xml"
// and "xl/workbook.xml" give the same key. A change must hold for both sides.
QString normalise_part(QString name) {
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
    return name.toLower();
}

}  // namespace

// ---------------------------------------------------------------------------
// The package

struct Package::Zip {
    zip_t* z = nullptr;
    ~Zip() {
        // Closes the archive without writing anything back.
        if (z) zip_discard(z);
    }
};

// One decompressed part as a stream that refuses to give more than the limits.
class PartDevice : public QIODevice {
public:
    // Takes over the open entry and closes it in the destructor, so the archive must still be open
    // at that time. Unbuffered keeps QIODevice from putting a buffer of its own between the entry
    // and the reader.
    PartDevice(zip_file_t* file, Package& package) : file_(file), package_(package) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    ~PartDevice() override {
        if (file_) zip_fclose(file_);
    }
    bool isSequential() const override { return true; }
    bool over_limit() const { return over_limit_; }
    bool failed() const { return failed_; }
    const std::string& failure() const { return failure_; }

protected:
    qint64 readData(char* data, qint64 max) override {
        // Once a limit is passed or a read has failed, further reads give -1 as well. The two
        // flags keep the cause, which the bare -1 cannot carry to the caller.
        if (!file_ || over_limit_ || failed_) return -1;
        const zip_int64_t got = zip_fread(file_, data, static_cast<zip_uint64_t>(max));
        if (got < 0) {
            failed_ = true;
            failure_ = zip_error_strerror(zip_file_get_error(file_));
            return -1;
        }
        // Counts the bytes that really came out, whatever size the directory states. The block
        // that crosses a limit is already in data, but the reader gets -1 instead of its length.
        // The package total covers all streams together, so a part read twice counts twice.
        read_ += got;
        package_.total_read_ += got;
        const XlsxLimits& limits = package_.limits();
        if (read_ > limits.max_part_bytes || package_.total_read_ > limits.max_total_bytes) {
            over_limit_ = true;
            return -1;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* file_;
    Package& package_;
    std::int64_t read_ = 0;
    bool over_limit_ = false;
    bool failed_ = false;
    std::string failure_;
};

Package::Package(std::unique_ptr<Zip> zip, QByteArray keep, const XlsxLimits& limits)
    : zip_(std::move(zip)), keep_(std::move(keep)), limits_(limits) {
    const zip_int64_t n = zip_get_num_entries(zip_->z, 0);
    if (n < 0) fail(XlsxErrorKind::Damaged, "entry count unreadable");
    // Checked before the loop, so that an archive with too many entries is refused before its
    // names are indexed.
    if (n > limits_.max_entries) too_large(std::to_string(n) + " entries");
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* raw = zip_get_name(zip_->z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!raw) continue;
        const QString key = normalise_part(QString::fromUtf8(raw));
        // When two names become equal after normalising, the first entry wins. has(), open_part()
        // and read_whole() all use this index and so agree on the same entry.
        if (!key.isEmpty() && !index_.contains(key)) index_.insert(key, i);
    }
}

// Defaulted here, where Zip is a complete type, because a unique_ptr cannot delete an incomplete
// one. The destructor of XmlPass stands in this file for the same reason with PartDevice.
Package::~Package() = default;

std::unique_ptr<Package> Package::open_file(const std::string& path, const XlsxLimits& limits) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(path);
    // The overloads with an error code do not throw filesystem_error for a failed query; the
    // outcome becomes an XlsxError like the rest.
    if (!fs::exists(p, ec)) fail(XlsxErrorKind::FileMissing, path);
    if (!fs::is_regular_file(p, ec)) fail(XlsxErrorKind::Unreadable, "not a regular file: " + path);
    {
        // The block around this stream closes it before libzip opens the same path.
        std::ifstream in(p, std::ios::binary);
        if (!in) fail(XlsxErrorKind::Unreadable, "cannot open " + path);
        QByteArray head(4096, '\0');
        in.read(head.data(), head.size());
        // A file shorter than 4096 bytes fills only part of the array. Cutting it to the bytes
        // read gives diagnose_head the true length, and zero there means an empty file.
        head.resize(static_cast<qsizetype>(in.gcount()));
        diagnose_head(head, [&] {
            // The compound file's directory may lie anywhere: look through it all, a block at a time.
            std::ifstream all(p, std::ios::binary);
            QByteArray block(1 << 20, '\0');
            QByteArray carry;
            // The last, short read sets the stream's fail state, but its bytes are still searched
            // before the loop ends.
            while (all) {
                all.read(block.data(), block.size());
                const auto got = static_cast<qsizetype>(all.gcount());
                if (got <= 0) break;
                const QByteArray window = carry + block.left(got);
                if (window.contains(encrypted_package_name())) return true;
                // The tail of each window goes in front of the next block, so a name across the
                // border is found: 10 of its bytes at the end of one block and 22 at the start of
                // the next lie together in the next window. For 32 bytes a carry of 31 is the
                // least that works.
                carry = window.right(64);
            }
            return false;
        });
    }
    int err = 0;
    auto zip = std::make_unique<Zip>();
    zip->z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!zip->z) open_zip_error(err);
    return std::unique_ptr<Package>(new Package(std::move(zip), QByteArray(), limits));
}

std::unique_ptr<Package> Package::open_bytes(QByteArray bytes, const XlsxLimits& limits) {
    // Only the head is examined for its type, but the search for the encrypted package covers the
    // whole array.
    diagnose_head(bytes.left(4096), [&] { return bytes.contains(encrypted_package_name()); });
    zip_error_t error;
    zip_error_init(&error);
    // The source reads the array's buffer, which the package keeps (a moved
    // QByteArray keeps its buffer).
    zip_source_t* src = zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!src) {
        zip_error_fini(&error);
        fail(XlsxErrorKind::Unreadable, "no ZIP source");
    }
    auto zip = std::make_unique<Zip>();
    zip->z = zip_open_from_source(src, ZIP_RDONLY, &error);
    // Read before zip_error_fini() clears the error, since open_zip_error() needs it further down.
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!zip->z) {
        // A successful open takes the source over, a failed one leaves it with the caller, so it
        // is freed only here.
        zip_source_free(src);
        open_zip_error(code);
    }
    return std::unique_ptr<Package>(new Package(std::move(zip), std::move(bytes), limits));
}

bool Package::has(const QString& part) const { return index_.contains(normalise_part(part)); }

// nullptr means only that the index has no such part; any other trouble throws.
std::unique_ptr<PartDevice> Package::open_part(const QString& part) {
    const auto it = index_.constFind(normalise_part(part));
    if (it == index_.constEnd()) return nullptr;
    const auto index = static_cast<zip_uint64_t>(*it);
    zip_stat_t st;
    zip_stat_init(&st);
    // A size stated in the directory allows a refusal before anything is decompressed. If none is
    // stated the part is opened all the same, and PartDevice stops it at the limit.
    if (zip_stat_index(zip_->z, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > static_cast<zip_uint64_t>(limits_.max_part_bytes))
        too_large(part.toStdString() + " " + mib(static_cast<std::int64_t>(st.size)));
    zip_file_t* f = zip_fopen_index(zip_->z, index, 0);
    if (!f) {
        const int code = zip_error_code_zip(zip_get_error(zip_->z));
        // The archive itself can open without trouble while single entries need a password, so
        // encryption is told apart from damage here too.
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
            fail(XlsxErrorKind::Encrypted, "encrypted ZIP entry " + part.toStdString());
        fail(XlsxErrorKind::Damaged,
             "cannot open " + part.toStdString() + ": " + zip_error_strerror(zip_get_error(zip_->z)));
    }
    return std::make_unique<PartDevice>(f, *this);
}

QByteArray Package::read_whole(const QString& part) {
    const auto it = index_.constFind(normalise_part(part));
    if (it == index_.constEnd()) fail(XlsxErrorKind::Damaged, "missing part " + part.toStdString());
#ifdef MIRVALTO_HAVE_LIBDEFLATE
    // A deflated part of known size is inflated in one call, about twice as
    // fast as the stream; the sizes come from the directory, so the output
    // is bounded by them (a longer stream fails) and the checksum is checked.
    zip_stat_t st;
    zip_stat_init(&st);
    const auto index = static_cast<zip_uint64_t>(*it);
    // All five fields must be known. An entry that lacks one, is stored without compression or is
    // encrypted takes the stream path below, where open_part() also reports encryption under its
    // own kind.
    const zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                                ZIP_STAT_ENCRYPTION_METHOD;
    if (zip_stat_index(zip_->z, index, 0, &st) == 0 && (st.valid & needed) == needed &&
        st.comp_method == ZIP_CM_DEFLATE && st.encryption_method == ZIP_EM_NONE) {
        // Both limits are tested before the buffers are allocated, since the stated sizes decide
        // how large these become. With a total limit of 100 MB and 70 MB already read, a part of
        // 40 MB is refused.
        if (st.size > static_cast<zip_uint64_t>(limits_.max_part_bytes) ||
            total_read_ + static_cast<std::int64_t>(st.size) > limits_.max_total_bytes)
            too_large(part.toStdString() + " " + mib(static_cast<std::int64_t>(st.size)));
        // The unpacked size does not bound the packed one, and packed is allocated from the
        // latter.
        if (st.comp_size > static_cast<zip_uint64_t>(limits_.max_part_bytes))
            too_large(part.toStdString() + " compressed " + mib(static_cast<std::int64_t>(st.comp_size)));
        // With this flag libzip hands out the raw deflate data, neither unpacked nor checked, so
        // both are done by hand below.
        zip_file_t* f = zip_fopen_index(zip_->z, index, ZIP_FL_COMPRESSED);
        if (!f) fail(XlsxErrorKind::Damaged, "cannot open " + part.toStdString());
        QByteArray packed(static_cast<qsizetype>(st.comp_size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(f, packed.data(), st.comp_size);
        zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.comp_size)) fail(XlsxErrorKind::Damaged, part.toStdString() + ": short read");
        QByteArray bytes(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        // Allocated after both arrays and freed before the checks that throw, so an exception
        // cannot leak it.
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        if (!d) throw std::bad_alloc();
        std::size_t out = 0;
        const libdeflate_result r =
            libdeflate_deflate_decompress(d, packed.constData(), packed.size(), bytes.data(), bytes.size(), &out);
        libdeflate_free_decompressor(d);
        // Given a place for the length, libdeflate reports success even when the output is shorter
        // than the buffer; only the comparison with out catches that.
        if (r != LIBDEFLATE_SUCCESS || out != st.size) fail(XlsxErrorKind::Damaged, part.toStdString() + ": bad deflate data");
        if (libdeflate_crc32(0, bytes.constData(), bytes.size()) != st.crc)
            fail(XlsxErrorKind::Damaged, part.toStdString() + ": checksum mismatch");
        // The same counter that PartDevice uses, so whole reads and streams draw on one total.
        total_read_ += static_cast<std::int64_t>(st.size);
        return bytes;
    }
#endif
    // Cannot be nullptr here: the part was found in the index above.
    std::unique_ptr<PartDevice> device = open_part(part);
    QByteArray bytes;
    qsizetype size = 0;
    for (;;) {
        // Keeps at least 1 MiB free before each read. The buffer starts at 4 MiB and doubles to 8,
        // 16 and so on, while size counts the bytes really filled; the rest is cut off after the
        // loop.
        if (bytes.size() - size < (1 << 20)) bytes.resize(std::max<qsizetype>(bytes.size() * 2, 4 << 20));
        const qint64 got = device->read(bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            if (device->over_limit()) too_large(part.toStdString() + " beyond the size limit");
            fail(XlsxErrorKind::Damaged, part.toStdString() + ": " + device->failure());
        }
        if (got == 0) break;
        size += got;
    }
    bytes.resize(size);
    bytes.squeeze();
    return bytes;
}

QByteArray read_whole_part(Package& package, const QString& part) { return package.read_whole(part); }

// ---------------------------------------------------------------------------
// XML passes

XmlPass::XmlPass(Package& package, const QString& part, bool required) : part_(part) {
    device_ = package.open_part(part);
    max_depth_ = package.limits().max_xml_depth;
    // A part that is not required may be missing. The pass then has nothing to read, and present_
    // is set to true only further down, once a device is attached.
    if (!device_) {
        if (required) fail(XlsxErrorKind::Damaged, "missing part " + part.toStdString());
        return;
    }
    xml_.setDevice(device_.get());
    present_ = true;
}

XmlPass::XmlPass(const QByteArray& bytes, const QString& part, int max_depth)
    : part_(part), present_(true), max_depth_(max_depth) {
    // No device here, so only the depth limit applies to this pass; raise() allows for the null
    // device_.
    xml_.addData(bytes);
}

XmlPass::~XmlPass() = default;

// Moves on by one token and keeps depth_ at the number of open elements: at a StartElement it
// already counts that element, at its EndElement no longer. Returns false only at the end of the
// document; errors throw.
bool XmlPass::next() {
    switch (xml_.readNext()) {
        case QXmlStreamReader::DTD:
            // A DTD can define entities that expand to far more text than the bytes read, which
            // the byte limits would not notice.
            fail(XlsxErrorKind::Unsafe, "DTD in " + part_.toStdString());
        case QXmlStreamReader::StartElement:
            if (++depth_ > max_depth_) too_large("XML nesting deeper than " + std::to_string(max_depth_));
            return true;
        case QXmlStreamReader::EndElement:
            --depth_;
            return true;
        case QXmlStreamReader::EndDocument:
            return false;
        case QXmlStreamReader::Invalid:
            raise();
        default:
            return true;
    }
}

void XmlPass::skip_element() {
    // Must be called on a StartElement. With depth_ at 3 the target is 2: a nested element goes to
    // 4 and back to 3, and the loop ends at the EndElement that brings 2. The pass then stands on
    // that end tag, so the next call of next() gives what follows it.
    const int target = depth_ - 1;
    while (depth_ > target && next()) {
    }
}

void XmlPass::append_text(QString& out) {
    // The same walk as in skip_element(), but the characters at every depth on the way are added,
    // so text split over nested elements is joined. What out held before stays.
    const int target = depth_ - 1;
    while (depth_ > target && next())
        if (xml_.isCharacters()) out.append(xml_.text());
}

void XmlPass::raise() {
    // The XML reader knows only that its device stopped and reports an error of its own. The
    // device's flags are therefore asked first; otherwise a part over the limit would be called
    // damaged.
    if (device_ && device_->over_limit()) too_large(part_.toStdString() + " beyond the size limit");
    if (device_ && device_->failed()) fail(XlsxErrorKind::Damaged, part_.toStdString() + ": " + device_->failure());
    fail(XlsxErrorKind::Damaged, part_.toStdString() + ": " + xml_.errorString().toStdString() + " at line " +
                                     std::to_string(xml_.lineNumber()));
}

QString attr(const QXmlStreamReader& xml, QStringView name) {
    const QXmlStreamAttributes attrs = xml.attributes();
    // Compares names without their prefix, so of two attributes that differ only in prefix the
    // first is taken. An absent attribute gives an empty string, just as an empty value does.
    for (const QXmlStreamAttribute& a : attrs)
        if (a.name() == name) return a.value().toString();
    return {};
}

// ---------------------------------------------------------------------------
// Part layouts

QByteArray PartLayout::close() const {
    QByteArray out;
    // data_name is empty when the layout was scanned without a container; then only the root has
    // to be closed. root_start, data_start, a run of whole children and this text form a complete
    // document.
    if (!data_name.isEmpty()) out += "</" + data_name + ">";
    return out + "</" + root_name + ">";
}

namespace {

QByteArrayView local_name(QByteArrayView qname) {
    const qsizetype colon = qname.indexOf(':');
    return colon < 0 ? qname : qname.sliced(colon + 1);
}

QByteArrayView prefix_of(QByteArrayView qname) {
    const qsizetype colon = qname.indexOf(':');
    // The colon stays with the prefix, "x:" for "x:row", so child_tag() can join the pieces
    // without a case for names that have none.
    return colon < 0 ? QByteArrayView() : qname.first(colon + 1);
}

bool is_name_end(char c) { return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

QByteArray PartLayout::child_tag(QByteArrayView child) const {
    // Takes the children to have the same prefix as their container: data_name "x:sheetData" and
    // child "row" give the start of a tag named "x:row". The closing bracket is left off because
    // attributes may follow.
    return "<" + prefix_of(data_name.isEmpty() ? QByteArrayView(root_name) : QByteArrayView(data_name)).toByteArray() +
           child.toByteArray();
}

// Walks the tags by hand, only as far as the container's start tag, or the root's if container is
// empty. nullopt does not mean a broken part, only that its layout cannot be told this way.
std::optional<PartLayout> scan_part_layout(const QByteArray& bytes, QByteArrayView container) {
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    // The search below compares single bytes, which does not work for UTF-16.
    if (n >= 2 && ((uchar(p[0]) == 0xFF && uchar(p[1]) == 0xFE) || (uchar(p[0]) == 0xFE && uchar(p[1]) == 0xFF)))
        return std::nullopt;
    PartLayout layout;
    // The number of open elements; 1 means directly inside the root.
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const void* lt = std::memchr(p + i, '<', static_cast<std::size_t>(n - i));
        if (!lt) break;
        i = static_cast<const char*>(lt) - p;
        if (i + 1 >= n) return std::nullopt;
        const char c1 = p[i + 1];
        if (c1 == '!') {
            qsizetype e = -1;
            // The search for the end begins after the opening mark, so that the mark's own dashes
            // are not taken for part of the end. Both end marks are three bytes long, hence the
            // common e + 3.
            if (bytes.mid(i, 4) == "<!--") e = bytes.indexOf("-->", i + 4);
            else if (bytes.mid(i, 9) == "<![CDATA[") e = bytes.indexOf("]]>", i + 9);
            if (e < 0) return std::nullopt;  // unclosed, or a declaration: the whole pass decides
            i = e + 3;
            continue;
        }
        if (c1 == '?') {
            const qsizetype e = bytes.indexOf("?>", i + 2);
            if (e < 0) return std::nullopt;
            const QByteArray pi = bytes.mid(i, e - i).toLower();
            if (pi.startsWith("<?xml") && pi.contains("encoding") && !pi.contains("utf-8")) return std::nullopt;
            i = e + 2;
            continue;
        }
        const bool end_tag = c1 == '/';
        const qsizetype name_start = i + (end_tag ? 2 : 1);
        qsizetype j = name_start;
        while (j < n && !is_name_end(p[j])) ++j;
        const QByteArrayView qname(p + name_start, j - name_start);
        // A closing bracket inside a quoted attribute value does not end the tag, so the open
        // quote is remembered until the same character comes again.
        char quote = 0;
        while (j < n && (quote || p[j] != '>')) {
            if (quote) {
                if (p[j] == quote) quote = 0;
            } else if (p[j] == '"' || p[j] == '\'') {
                quote = p[j];
            }
            ++j;
        }
        if (j >= n) return std::nullopt;
        const qsizetype tag_end = j + 1;
        const bool self_closing = !end_tag && p[j - 1] == '/';
        if (end_tag) {
            if (--depth < 1) return std::nullopt;  // the root closed before the container opened
        } else if (depth == 0) {
            if (self_closing) return std::nullopt;
            layout.root_start = bytes.mid(i, tag_end - i);
            layout.root_name = qname.toByteArray();
            if (container.isEmpty()) {
                layout.head_end = tag_end;
                break;
            }
            ++depth;
        } else {
            // Only a direct child of the root counts as the container; an element of that name
            // further down is passed over like others.
            if (depth == 1 && local_name(qname) == container) {
                if (self_closing) return std::nullopt;
                layout.data_start = bytes.mid(i, tag_end - i);
                layout.data_name = qname.toByteArray();
                layout.head_end = tag_end;
                break;
            }
            if (!self_closing) ++depth;
        }
        i = tag_end;
    }
    // Zero means that no container was found, since a real head ends after at least one tag.
    if (layout.head_end == 0) return std::nullopt;
    const QByteArray end_tag = "</" + (layout.data_name.isEmpty() ? layout.root_name : layout.data_name) + ">";
    // Searching from the end saves a walk through the data. Only an end tag with the same prefix
    // and no blank before the bracket matches; without one the result is -1, which the next test
    // turns into nullopt.
    layout.data_end = bytes.lastIndexOf(end_tag);
    if (layout.data_end < layout.head_end) return std::nullopt;
    return layout;
}

// Returns ascending offsets at which a child element starts, the first at least piece bytes after
// the head and each later one at least piece bytes after the one before. With head_end 100 and
// piece 1000 the search starts at 1100; a child found at 1130 moves it on to 2130. piece must be
// above zero, or the same child would be found forever.
std::vector<qsizetype> cut_points(const QByteArray& bytes, const PartLayout& layout, QByteArrayView child, qsizetype piece) {
    const QByteArray tag = layout.child_tag(child);
    std::vector<qsizetype> cuts;
    qsizetype at = layout.head_end + piece;
    while (at < layout.data_end) {
        qsizetype found = bytes.indexOf(tag, at);
        // The tag text may be just the beginning of a longer name: a search for "row" also stops
        // at "rowBreaks". Only a hit followed by the end of a name counts.
        while (found >= 0 && found + tag.size() < bytes.size() && !is_name_end(bytes[found + tag.size()]))
            found = bytes.indexOf(tag, found + 1);
        // A hit behind the container's end tag belongs to something else. The rest then stays in
        // the last piece, which may be longer or shorter than piece.
        if (found < 0 || found >= layout.data_end) break;
        cuts.push_back(found);
        at = found + piece;
    }
    return cuts;
}

}  // namespace mirvalto::xlsx_detail
