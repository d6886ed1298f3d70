// The image-list builder window on its own: the build button's guard, the
// column order and its tiles, titles that survive a rebuild, calculated
// column ids, a failed build's statistics, and closing during a build.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QImage>
#include <QWidget>

#include "core/imagelist/image_list_table_builder.h"
#include "core/input/display_text.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/image_info/calculated_column_dialog.h"
#include "ui/stages/image_info/image_list_builder_modal.h"
#include "ui/stages/stage_test_util.h"

using namespace mirvalto;
using test::TableCell;

namespace {

// The code column has two distinct values: p1 on two rows and zz on one. The tests match images
// against it.
std::shared_ptr<const SheetTable> small_sheet() {
    return std::make_shared<const SheetTable>(test::sheet_table(
        {"code", "name", "price", "count"}, {{"p1", "a", "10", "2"}, {"p1", "b", "12", "1"}, {"zz", "c", "5", "5"}}));
}

// The record carries no id; the modal assigns one when the column is added.
Value calc(const char* name, const char* op, std::vector<std::string> cols) {
    Value c = Value::array();
    for (auto& s : cols) c.push_back(s);
    return Value{{"name", name}, {"operation", op}, {"columns", c}, {"formula", ""}};
}

}  // namespace

TEST(ImageListBuilderModal, ColumnsOrderTitlesAndIds) {
    QWidget parent;
    test::MessageBoxRecorder boxes;
    ImageListBuilderModal m(&parent, small_sheet(), "code", {});
    // Nothing chosen: a warning, and no build starts.
    m._build();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().text, QStringLiteral("لطفاً حداقل یک ستون انتخاب کنید یا یک ستون محاسباتی بسازید"));
    EXPECT_FALSE(m.building());

    m.column_boxes["name"]->click();
    m.column_boxes["price"]->click();
    m.column_boxes["count"]->click();
    EXPECT_EQ(m.column_order.ids, (std::vector<std::string>{"image", "name", "price", "count"}));
    EXPECT_EQ(m.order_status->text(), QStringLiteral("ترتیب فعلی: تصویر → name → price → count"));
    // A typed title survives the rebuild that a new tick causes.
    m.title_entries["name"]->setText("نام کالا");
    // Qt emits textEdited only for edits by the user, not for setText, so the signal is sent by
    // hand to imitate typing.
    emit m.title_entries["name"]->textEdited("نام کالا");
    m.column_boxes["code"]->click();
    // The entry is looked up again instead of kept as a pointer, since the rebuild may have
    // replaced the widget.
    EXPECT_EQ(m.title_entries["name"]->text(), QStringLiteral("نام کالا"));

    // Typed positions: 1 puts the column second, 99 last, letters restore the number.
    m.type_column_position("count", "1");
    EXPECT_EQ(m.column_order.ids[1], "count");
    m.type_column_position("count", "99");
    EXPECT_EQ(m.column_order.ids.back(), "count");
    m.position_entries["count"]->setText("abc");
    m.type_column_position("count", "abc");
    // After the 99, count is the fifth of five columns, so the rejected letters give way to 5.
    EXPECT_EQ(m.position_entries["count"]->text(), QStringLiteral("5"));
    // "−" never passes the photo; "+" stops at the end.
    m.move_column_left("name");
    EXPECT_EQ(m.column_order.ids[1], "name");
    m.move_column_right("count");
    EXPECT_EQ(m.column_order.ids.back(), "count");
    m.move_column_right("name");
    EXPECT_EQ(m.column_order.ids[2], "name");
    // The order is now image, price, name, code, count: index 2 is shown as position 3.
    EXPECT_EQ(m.position_entries["name"]->text(), QStringLiteral("3"));

    // Removing a tile keeps the tick and the title entry.
    m.remove_column_from_order("price");
    // Position 0 means that the column is not in the order.
    EXPECT_EQ(m.column_order.position("price"), 0);
    EXPECT_TRUE(m.column_boxes["price"]->isChecked());
    EXPECT_TRUE(m.title_entries.count("price"));

    // Calculated columns: two, remove the first, a third: three distinct ids;
    // columns in sheet order whatever order they were ticked.
    m.add_calculated_column(calc("x", "subtract", {"count", "price"}));
    m.add_calculated_column(calc("y", "add", {"price", "count"}));
    // Removes calc_1. Numbering by list size would now give the third column calc_2 again, an id
    // already in use; the expected calc_3 shows that ids are not reused.
    m.remove_calculated_column(m.calculated_columns[0].id);
    m.add_calculated_column(calc("z", "divide", {"price", "count"}));
    ASSERT_EQ(m.calculated_columns.size(), 2u);
    EXPECT_EQ(m.calculated_columns[0].id, "calc_2");
    EXPECT_EQ(m.calculated_columns[1].id, "calc_3");
    EXPECT_EQ(m.calculated_columns[1].columns, (std::vector<std::string>{"price", "count"}));
    EXPECT_EQ(m.calculated_columns[1].formula, "price / count");

    const Value cfg = m.assemble_config();
    // The count covers the whole configuration, so adding or dropping a key means changing this
    // number.
    EXPECT_EQ(cfg.size(), 11u);
    // Only the edited title is stored, although four columns are ticked.
    EXPECT_EQ(cfg["header_titles"], (Value{{"name", "نام کالا"}}));
    // The columns come in the order they were ticked, not in tile or sheet order. price is still
    // among them after its tile was removed.
    EXPECT_EQ(cfg["selected_columns"], (Value{"name", "price", "count", "code"}));
    m.confirm_column_order();
    EXPECT_EQ(boxes.last().title, QStringLiteral("موفق"));
}

TEST(ImageListBuilderModal, FailedBuildStaysOpenWithItsStatistics) {
    QWidget parent;
    test::MessageBoxRecorder boxes;
    // With an empty image list no code can find a picture, so the build is bound to fail.
    auto m = std::make_unique<ImageListBuilderModal>(&parent, small_sheet(), "code", ImageList{});
    m->column_boxes["name"]->click();
    m->_build();
    // The result arrives through the event loop. This waits in steps of 10 ms, about two seconds
    // at most, and stops at the first message box.
    for (int k = 0; k < 200 && boxes.boxes.empty(); ++k) test::spin(10);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().title, QStringLiteral("خطا"));
    // The message may hold invisible direction marks around its values, which would defeat the
    // plain text searches below.
    const QString text = QString::fromStdString(strip_bidi_isolates(boxes.last().text.toStdString()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("ساخت لیست تصویری ناموفق بود.")));
    EXPECT_TRUE(text.contains(QStringLiteral("هیچ تصویری مطابق مقادیر ستون تطابق پیدا نشد.")));
    EXPECT_TRUE(text.contains(QStringLiteral("p1، zz")));
    EXPECT_FALSE(m->get_result());
    EXPECT_FALSE(m->get_table_builder());
    EXPECT_FALSE(m->building());
}

TEST(ImageListBuilderModal, ClosingDuringABuildGivesNothing) {
    // Declared first, so the photo files outlive the modal that reads them.
    test::TempDir dir;
    std::vector<std::vector<TableCell>> rows;
    ImageList images;
    // Sixty photos with twelve rows each make 720 rows, enough work for the build to be still
    // running when the window is closed.
    for (int k = 0; k < 60; ++k) {
        std::string name = "p";
        name += std::to_string(k);
        test::write_file(dir / (name + ".jpg"), test::jpeg_with_exif_orientation(test::product_photo(900, 700), 1));
        images.emplace_back((dir / (name + ".jpg")).string());
        images.back().metadata = std::make_shared<Value>(Value::object());
        for (int r = 0; r < 12; ++r) rows.push_back({TableCell(name), TableCell(std::to_string(r))});
    }
    auto df = std::make_shared<const SheetTable>(test::sheet_table({"code", "n"}, rows));
    QWidget parent;
    test::MessageBoxRecorder boxes;
    ImageListBuilderModal m(&parent, df, "code", images);
    m.column_boxes["n"]->click();
    m._build();
    // If no build were running, closing the window would prove nothing about interrupting one.
    ASSERT_TRUE(m.building());
    test::spin(50);
    m.close();  // the close box
    // Checked without another spin: the build must already count as ended when close returns.
    EXPECT_FALSE(m.building());
    EXPECT_FALSE(m.get_result());
    EXPECT_FALSE(m.get_table_builder());
    test::spin(600);  // nothing posted earlier acts now
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(m.get_result());
}
