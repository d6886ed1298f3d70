// The workbook reader and the photo matcher of step 3, in one run:
//   reading a 50,000-row x 12-column sheet (numbers, shared strings, dates):
//     ours: a whole process (`bench_xlsx read FILE`) that opens the workbook,
//           lists its sheets and reads the sheet into the step's table, as
//           choosing a workbook does (decompression, XML, cell texts, header
//           rules; on its own threads for a large sheet);
//     floor: `python3 -c` with openpyxl in read-only, values-only mode
//           walking every row of the same file;
//     timed spawn to exit, pair by pair after a warm-up, medians; peak RSS
//     of each process from one more run.
//   matching 2,000 photos to the 50,000 rows (in this process, the table
//   already read): the step's application as it runs, with exact,
//   normalised, fuzzy and unmatched names; and the same with every photo
//   needing the fuzzy search; against scoring every pair, measured on 20
//   photos and scaled to 2,000.
// Left out: the window, the file dialog and the summary message.
// The workbook is made once with openpyxl (write-only mode; its inline
// strings then moved into a shared string table, as Excel stores them) in
// /tmp/mirvalto_bench_xlsx/.
// Sub-command: bench_xlsx read FILE (one side alone, for outside timers).
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/excel/excel_matching.h"
#include "core/excel/excel_source.h"
#include "core/excel/sheet_table.h"

namespace fs = std::filesystem;
using namespace mirvalto;

#include "bench_util.h"

using namespace mirvalto::bench;

namespace {

constexpr int kRows = 50'000;
constexpr int kPhotos = 2'000;

const char* kMakeWorkbook = R"PY(
import datetime, random, re, sys, zipfile, openpyxl
out, tmp = sys.argv[1], sys.argv[1] + ".inline"
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("محصولات")
ws.append(["کد", "نام", "قیمت", "تعداد", "تاریخ", "رنگ", "سایز", "برند", "وزن", "توضیح", "دسته", "موجودی"])
rnd = random.Random(7)
words = ["کفش", "کیف", "شال", "کلاه", "Shirt", "Pants", "red", "blue", "سبز", "مشکی"]
for i in range(50000):
    ws.append(["PRD-2024-%06d" % i, "%s %s %d" % (rnd.choice(words), rnd.choice(words), i % 977), round(rnd.random() * 1e6, 2),
               rnd.randint(0, 500), datetime.datetime(2024, 1, 1) + datetime.timedelta(days=i % 700, minutes=i % 1440),
               rnd.choice(words), rnd.randint(30, 46), rnd.choice(words), rnd.random() * 3, "توضیح %d" % (i % 31),
               rnd.choice(words), i])
wb.save(tmp)
table, index = [], {}
cell = re.compile(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?) t="inlineStr"><is>(<t[^>]*>.*?</t>)</is></c>')
def shared(m):
    i = index.setdefault(m.group(3), len(table))
    if i == len(table): table.append(m.group(3))
    return '<c r="%s"%s t="s"><v>%d</v></c>' % (m.group(1), m.group(2), i)
with zipfile.ZipFile(tmp) as zin, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename.startswith("xl/worksheets/"):
            data = cell.sub(shared, data.decode()).encode()
        elif item.filename == "xl/_rels/workbook.xml.rels":
            data = data.replace(b"</Relationships>", b'<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        elif item.filename == "[Content_Types].xml":
            data = data.replace(b"</Types>", b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
        zout.writestr(item, data)
    zout.writestr("xl/sharedStrings.xml", '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' + "".join("<si>%s</si>" % t for t in table) + "</sst>")
)PY";

const char* kOpenpyxlRead = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for row in wb[wb.sheetnames[0]].iter_rows(values_only=True):
    n += len(row)
print(n)
)PY";

int read_workbook(const std::string& path) {
    try {
        const auto sheets = read_step_sheet_names(path);
        const auto table = read_step_sheet(path, sheets.front());
        std::printf("%zu rows, %zu columns\n", table->row_count(), table->columns.size());
        return table->row_count() == kRows ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// Peak resident memory of one run of a command, in MB; -1 when it failed.
double peak_rss_mb(const std::vector<std::string>& args) {
    double mb = -1;
    return run_child(args, true, &mb) == 0 ? mb : -1;
}

// Photos named after random rows: most by the code itself, some without
// its dashes (normalised), some one letter off (fuzzy), some unknown.
ImageList photos(const SheetTable& table, bool all_fuzzy) {
    std::mt19937 rng(42);
    ImageList list;
    const auto code = *table.column_index("کد");
    for (int i = 0; i < kPhotos; ++i) {
        const std::string c = table.text(static_cast<std::size_t>(rng() % table.row_count()), code);  // PRD-2024-001234
        std::string plain;
        for (const char ch : c)
            if (ch != '-') plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
        const int kind = all_fuzzy ? 14 : i % 20;
        std::string name;
        if (kind < 14) name = c + ".jpg";
        else if (kind < 17) name = c + "a.jpg";
        else if (kind < 19) name = plain + ".png";
        else name = "unknown-photo-" + std::to_string(i) + ".jpg";
        list.emplace_back("/photos/" + name, std::nullopt, i, std::make_shared<Value>(Value::object()));
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "read") return read_workbook(argv[2]);

    const fs::path dir = "/tmp/mirvalto_bench_xlsx";
    const fs::path book = dir / "products_50000x12.xlsx";
    fs::create_directories(dir);
    if (!fs::exists(book)) {
        std::printf("making %s with openpyxl...\n", book.c_str());
        if (run_child({"/usr/bin/python3", "-c", kMakeWorkbook, book.string()}) != 0) {
            std::printf("openpyxl could not make the workbook (is python3-openpyxl installed?)\n");
            return 1;
        }
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::vector<std::string> ours = {self, "read", book.string()};
    const std::vector<std::string> floor = {"/usr/bin/python3", "-c", kOpenpyxlRead, book.string()};

    std::printf("reading a %d x 12 sheet (%.1f MB file)\n", kRows, fs::file_size(book) / 1048576.0);
    const Figures f = paired(5, ours, floor);
    if (f.ours < 0) {
        std::printf("a side failed to run\n");
        return 1;
    }
    std::printf("  ours    %.3f s   peak RSS %.0f MB\n", f.ours, peak_rss_mb(ours));
    std::printf("  openpyxl read-only, values only  %.3f s   peak RSS %.0f MB\n", f.other, peak_rss_mb(floor));
    std::printf("  ours / openpyxl = %.3f  (%.1fx faster)\n", f.ratio, 1.0 / f.ratio);

    // Matching, in this process.
    const auto table = read_step_sheet(book.string(), read_step_sheet_names(book.string()).front());
    const FieldMappings rules = {{"title", FieldMappingRule::excel_rule("نام", "کد", "s", book.string())},
                                 {"price", FieldMappingRule::excel_rule("قیمت", "کد", "s", book.string())}};
    for (const bool all_fuzzy : {false, true}) {
        std::vector<double> times;
        std::string summary;
        for (int run = 0; run < 5; ++run) {
            ImageList list = photos(*table, all_fuzzy);
            const auto t0 = Clock::now();
            const ExcelApplyOutcome outcome = apply_excel_matching(list, *table, "کد", rules, false);
            times.push_back(seconds_since(t0));
            summary = outcome.text.substr(0, outcome.text.find('\n'));
        }
        std::printf("matching %d photos to %zu rows%s: %.3f s  (%s)\n", kPhotos, table->row_count(),
                    all_fuzzy ? ", every photo searched fuzzily" : "", median(times), summary.c_str());
    }
    // Every pair, as a search without the length and character bounds would score them.
    {
        const ImageList list = photos(*table, true);
        const auto code = *table->column_index("کد");
        const auto t0 = Clock::now();
        double best = 0;
        for (int i = 0; i < 20; ++i)
            for (std::size_t r = 0; r < table->row_count(); ++r)
                best = std::max(best, calculate_filename_similarity(table->text(r, code), list[static_cast<std::size_t>(i)].filename()));
        const double per_photo = seconds_since(t0) / 20;
        std::printf("scoring every pair: %.3f s per photo, so about %.0f s for %d photos (best score seen %.1f)\n",
                    per_photo, per_photo * kPhotos, kPhotos, best);
    }
    return 0;
}
