/*
 * Turns kept groups into pages of rows with final heights, in points throughout.
 * lay_out_image_list fixes the geometry and the columns, flattens the groups' sheet rows into one
 * row list and estimates a height for each row from its text. image_list_paginate then fills pages
 * group by group and passes every page it closes to image_list_fit_page. Widths have to come
 * before heights, because both the photo side and the number of text lines are derived from them.
 */
#include "core/imagelist/image_list_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "core/imagelist/image_list_values.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// Stops at the floor, so the new sum can stay above what the factor aims for and callers have to
// measure it again. A height already below the floor is raised to it.
void shrink(std::vector<double>& heights, double factor, double floor_height) {
    for (double& h : heights) h = std::max(floor_height, h * factor);
}

}  // namespace

ImageListGeometry image_list_geometry(double page_width, double page_height) {
    ImageListGeometry g;
    g.width = page_width;
    g.height = page_height;
    // A page 595 wide gives floor(17.85) = 17, inside the clamp, and leaves 561 for the columns.
    g.margin = std::clamp(std::floor(0.03 * page_width), 15.0, 30.0);
    g.available_width = page_width - 2 * g.margin;
    g.available_height = page_height - 2 * g.margin - IMAGE_LIST_HEADER_HEIGHT;
    g.table_limit = page_height - 2 * g.margin;
    return g;
}

std::vector<double> image_list_column_widths(const std::vector<std::string>& order, double available_width) {
    std::vector<double> widths;
    if (order.empty()) return widths;
    const bool has_image = std::find(order.begin(), order.end(), IMAGE_COLUMN_ID) != order.end();
    if (!has_image) return std::vector<double>(order.size(), available_width / static_cast<double>(order.size()));
    const double others = static_cast<double>(order.size() - 1);
    // The photo column counts as 1.5 shares: 561 points with three other columns give a unit of
    // 561 / 4.5 = 124.67 and a photo column of 187. The widths add up only while the photo id
    // occurs once in the order.
    const double unit = available_width / (others + 1.5);
    for (const auto& id : order) widths.push_back(id == IMAGE_COLUMN_ID ? unit * 1.5 : unit);
    return widths;
}

BaseRowHeight image_list_base_row_height(int products_per_page, double available_height, bool uniform_photos,
                                         double photo_column_width, std::size_t kept_rows) {
    const int r_pages = std::clamp(products_per_page, 5, 15);
    BaseRowHeight out;
    if (!uniform_photos) {
        out.base = std::clamp(available_height / r_pages, 32.0, 96.0);
        return out;
    }
    const double side = photo_column_width - 16;
    out.standard_side = side;
    const std::size_t r = std::min<std::size_t>(static_cast<std::size_t>(r_pages), kept_rows);
    // The row is as high as an even split of the page allows, but not above the full side + 32 nor
    // below 0.6 of the side + 32. With side 171 and 758 points available, 5 rows give 151.6, while
    // 10 rows would give 75.8 and are held at 134.6. Fewer kept rows than the setting asks for
    // make the split coarser; with none the full side is used.
    double b = r > 0 ? std::max(0.6 * side + 32, std::min(side + 32, available_height / static_cast<double>(r)))
                     : side + 32;
    out.base = std::max(0.5 * side + 32, b);
    return out;
}

int image_list_items_per_row(const std::vector<std::u32string>& items, double column_width) {
    if (items.empty()) return 1;
    const std::size_t n = std::min<std::size_t>(5, items.size());
    double chars = 0;
    for (std::size_t i = 0; i < n; ++i) chars += static_cast<double>(items[i].size());
    const double a = 6.0 * chars / static_cast<double>(n);
    // Items averaging 6 characters give a = 36, so a column 124.67 wide holds floor(102.67 / 47) =
    // 2. Only the first five items are measured, so longer ones further down do not lower the
    // count.
    const double p = std::floor((column_width - 22) / (a + 11));
    return static_cast<int>(std::clamp(p, 1.0, 5.0));
}

int image_list_row_lines(const std::vector<std::string>& cell_texts, double column_width) {
    int lines = 1;
    for (const auto& raw : cell_texts) {
        const std::string text = strip_blanks(raw);
        if (text.empty()) continue;
        if (text.find('\n') == std::string::npos) continue;  // one line
        std::vector<std::u32string> items;
        std::size_t start = 0;
        const std::u32string t = utf8_to_u32(text);
        // Runs one step past the end so that the last item is closed without a line break after
        // it. Two breaks in a row give an empty item, which still counts.
        for (std::size_t i = 0; i <= t.size(); ++i)
            if (i == t.size() || t[i] == U'\n') {
                items.push_back(t.substr(start, i - start));
                start = i + 1;
            }
        const int p = image_list_items_per_row(items, column_width);
        // Integer division rounded up: 7 items at 2 per line need (7 + 1) / 2 = 4 lines. The row
        // takes the tallest cell's count.
        lines = std::max(lines, static_cast<int>((items.size() + static_cast<std::size_t>(p) - 1) / static_cast<std::size_t>(p)));
    }
    return lines;
}

double image_list_row_height(int lines, const BaseRowHeight& base) {
    const double l = std::max(1, lines);
    // Without uniform photos the text alone can raise a row above the base: 3 lines need 8 + 48 +
    // 8 = 64.
    if (!base.standard_side) return std::max(base.base, 8 + 16 * l + 4 * (l - 1));
    // With uniform photos the full photo side + 32 is the least height, so text matters only when
    // it is taller: side 171 gives 203, and 3 lines need just 58.
    const double h = std::max(*base.standard_side + 32, 8 + 14 * l + 4 * (l - 1));
    return std::max(h, 0.7 * base.base);
}

void image_list_fit_page(std::vector<double>& heights, const ImageListGeometry& g, double b,
                         std::vector<std::string>* warnings) {
    if (heights.empty()) return;
    const double limit = g.table_limit;
    const double room = limit - IMAGE_LIST_HEADER_HEIGHT;
    auto total = [&] { return IMAGE_LIST_HEADER_HEIGHT + sum(heights); };
    // One scaling would fit exactly if no row met the floor. Rows held at the floor leave an
    // excess, so the remainder is scaled again while the floor drops from 0.5 b through 0.45, 0.4
    // and 0.35 to 0.3 b.
    for (int pass = 0; pass < 5 && total() > limit; ++pass)
        shrink(heights, room / sum(heights), b * std::max(0.3, 0.5 - 0.05 * pass));
    if (total() > limit) {
        shrink(heights, room / sum(heights), 0.2 * b);
        if (total() > limit) {
            // The excess is measured before the last shrink, and the percentage is that last
            // step's factor alone, not the whole reduction since the rows came in.
            const double excess = total() - limit;
            const double f = room / sum(heights);
            shrink(heights, f, 0.15 * b);
            if (warnings) {
                char buf[256];
                std::snprintf(buf, sizeof buf, "%.2f%%", f * 100);
                char ex[64];
                std::snprintf(ex, sizeof ex, "%.1f", excess);
                warnings->push_back(std::string("⚠️ ارتفاع ردیفها به ") + buf +
                                    " کاهش یافت تا در صفحه جا شوند (excess = " + ex + " points)");
            }
        }
    }
    const double t = total();
    if (t < limit) {
        // The spare room is shared equally, not in proportion: 100 points over 4 rows add 25 to
        // each, whatever their heights.
        const double extra = (limit - t) / static_cast<double>(heights.size());
        for (double& h : heights) h += extra;
    }
}

std::vector<LaidOutPage> image_list_paginate(const std::vector<std::vector<double>>& groups,
                                             const ImageListGeometry& g, double b,
                                             std::vector<std::string>* warnings) {
    const double a = g.available_height;
    std::vector<LaidOutPage> pages;
    LaidOutPage page;
    double used = 0;
    // Does nothing on a page without rows, so the closing call after the loop cannot add an empty
    // page. The page and its used height are reset together, since the next group is measured
    // against both.
    auto close_page = [&] {
        if (page.rows.empty()) return;
        std::vector<double> heights;
        for (const auto& r : page.rows) heights.push_back(r.height);
        image_list_fit_page(heights, g, b, warnings);
        for (std::size_t i = 0; i < heights.size(); ++i) page.rows[i].height = heights[i];
        pages.push_back(std::move(page));
        page = LaidOutPage{};
        used = 0;
    };
    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        const auto& group = groups[gi];
        if (group.empty()) continue;
        // A lone row opening a page keeps its estimated height even when it is too tall; the page
        // is then closed at once and the fitting shrinks it.
        if (page.rows.empty() && group.size() == 1) {
            page.rows.push_back({gi, 0, group[0]});
            used = group[0];
            if (used > a + 10) close_page();
            continue;
        }
        std::vector<double> heights = group;
        const double total = sum(heights);
        // A group joins a started page only if the sum stays within a - 5, for example 753 of 758
        // points. Otherwise the page is closed first and the whole group opens the next one, which
        // keeps its rows together.
        if (!page.rows.empty() && used + total > a - 5) {
            close_page();
            if (group.size() == 1) {  // the first group of the new page
                page.rows.push_back({gi, 0, group[0]});
                used = group[0];
                if (used > a + 10) close_page();
                continue;
            }
        }
        // Only a group of several rows opening a page gets here. It is scaled to a - 5 with a
        // floor of 0.3 b and, if that floor holds it above, once more with 0.2 b.
        if (page.rows.empty() && total > a - 5) {
            shrink(heights, (a - 5) / total, 0.3 * b);
            if (sum(heights) > a - 5) shrink(heights, (a - 5) / sum(heights), 0.2 * b);
        }
        const std::size_t first = page.rows.size();
        for (std::size_t r = 0; r < heights.size(); ++r) page.rows.push_back({gi, r, heights[r]});
        used += sum(heights);
        // A group that joined a started page is within a - 5, so this holds only for a group alone
        // on its page that the floors above kept too tall.
        if (used > a + 10) {
            const double f = a / used;
            for (std::size_t i = first; i < page.rows.size(); ++i)
                page.rows[i].height = std::max(0.2 * b, page.rows[i].height * f);
            close_page();
        }
    }
    close_page();
    return pages;
}

ImageListLayout lay_out_image_list(const ImageListSettings& settings, const SheetTable& table,
                                   const std::string& match_column, std::vector<KeptGroup> groups) {
    if (settings.column_order.empty()) throw std::invalid_argument("column_order is empty");
    ImageListLayout out;
    const PagePoints page = settings.page();
    out.geometry = image_list_geometry(page.width, page.height);
    const std::vector<double> widths =
        image_list_column_widths(settings.column_order, out.geometry.available_width);
    // The starting value lasts only when the photo column stands alone. Otherwise the loop
    // replaces it with the width the non-photo columns share.
    double photo_width = 0, other_width = out.geometry.available_width / 1.5;
    for (std::size_t i = 0; i < settings.column_order.size(); ++i) {
        const std::string& id = settings.column_order[i];
        ImageListColumn c;
        c.id = id;
        c.width = widths[i];
        if (id == IMAGE_COLUMN_ID) {
            c.kind = ImageListColumn::Kind::Image;
            photo_width = c.width;
        } else {
            other_width = c.width;
            // Tested before the sheet lookup, so an id that is both calculated and a sheet column
            // counts as calculated. It then has no sheet_column and adds no text to the row
            // height.
            if (settings.calculated(id)) {
                c.kind = ImageListColumn::Kind::Calculated;
            } else if (const auto col = table.column_index(id)) {
                c.kind = id == match_column ? ImageListColumn::Kind::Match : ImageListColumn::Kind::Sheet;
                c.sheet_column = *col;
            } else {
                c.kind = ImageListColumn::Kind::Missing;
            }
        }
        out.columns.push_back(std::move(c));
    }

    for (std::size_t gi = 0; gi < groups.size(); ++gi) {
        KeptGroup& group = groups[gi];
        std::vector<std::size_t> indices;
        // On entry group.rows holds sheet rows; here they become indices into out.rows. This has
        // to be finished before the base height, which needs the total row count, and before the
        // pages are translated back through the groups.
        for (const std::size_t sheet_row : group.rows) {
            indices.push_back(out.rows.size());
            out.rows.push_back(KeptRow{sheet_row, gi, group.rows.size() > 1});
        }
        group.rows = std::move(indices);
    }
    out.groups = std::move(groups);
    out.base = image_list_base_row_height(settings.products_per_page, out.geometry.available_height,
                                          settings.uniform_photos(), photo_width, out.rows.size());

    std::vector<std::vector<double>> heights(out.groups.size());
    for (std::size_t gi = 0; gi < out.groups.size(); ++gi) {
        for (const std::size_t ri : out.groups[gi].rows) {
            double h = out.base.base;
            // Text that cannot be read or formatted costs the row only its estimate; it keeps the
            // base height and the layout goes on.
            try {
                std::vector<std::string> texts;
                for (const auto& c : out.columns)
                    if (c.sheet_column) texts.push_back(format_cell_value(table.cell(out.rows[ri].sheet_row, *c.sheet_column)));
                h = image_list_row_height(image_list_row_lines(texts, other_width), out.base);
            } catch (...) {
                h = out.base.base;
            }
            heights[gi].push_back(h);
        }
    }
    for (const auto& p : image_list_paginate(heights, out.geometry, out.base.base, &out.warnings)) {
        std::vector<ImageListLayout::PageRow> rows;
        // The paginator knows rows by group and place within it; the group's index list turns that
        // into an index into out.rows.
        for (const auto& r : p.rows) rows.push_back({out.groups[r.group].rows[r.row], r.height});
        out.pages.push_back(std::move(rows));
    }
    return out;
}

}  // namespace mirvalto
