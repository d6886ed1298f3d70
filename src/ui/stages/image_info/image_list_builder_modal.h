#pragma once
// The window in which the user sets up an image list (page, products per
// page, photo size, sheet columns, calculated columns, column order, header
// titles and colours) and builds it. The build is a job of the shared task
// pool that the window owns, behind a progress window: the job works on a
// snapshot of the sheet, the photos and the settings, reports through calls
// queued to the window, and is cancelled and waited for when the window
// closes, so closing during a build gives no result and nothing arrives
// afterwards.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "core/excel/sheet_table.h"
#include "core/imagelist/image_list_config.h"
#include "core/imagelist/image_list_dialog_rules.h"
#include "core/records/image_model.h"
#include "core/records/value.h"
#include "core/tasks/task_runner.h"

namespace mirvalto {

class ImageListTableBuilder;
class SegmentedButton;

class ImageListBuilderModal : public QDialog {
    Q_OBJECT
public:
    ImageListBuilderModal(QWidget* parent, std::shared_ptr<const SheetTable> excel_df, std::string excel_file_column,
                          const ImageList& images);
    ~ImageListBuilderModal() override;

    // Shows the window and returns once it is closed.
    void run();

    // The configuration and the builder of the last successful build (at
    // least one page); none after a cancel, a close or a failed build.
    std::optional<Value> get_result() const { return result_; }
    std::shared_ptr<ImageListTableBuilder> get_table_builder() const { return table_builder_; }

    // ---- settings, as the window holds them
    std::string page_size = "A4";
    std::string page_orientation = "portrait";
    int products_per_page = 10;
    bool uniform_image_size = false;
    std::vector<std::string> selected_columns;  // in the order they were ticked
    std::vector<CalculatedColumn> calculated_columns;
    ColumnOrder column_order;
    std::map<std::string, std::string> header_titles;
    std::string header_bg_color = DEFAULT_HEADER_BG_COLOR;
    std::string header_text_color = DEFAULT_HEADER_TEXT_COLOR;

    // ---- actions (the widgets call these; tests may too)
    void toggle_sheet_column(const std::string& header, bool ticked);
    void add_calculated_column(const Value& dialog_result);
    void remove_calculated_column(const std::string& id);
    void move_column_left(const std::string& id);
    void move_column_right(const std::string& id);
    void type_column_position(const std::string& id, const QString& text);
    void remove_column_from_order(const std::string& id);
    void confirm_column_order();
    std::string display_name(const std::string& id) const;
    std::string order_status_text() const;
    // The ImageListConfig with all eleven keys, from the window's state.
    Value assemble_config() const;
    void _build();
    bool building() const { return building_; }

    // ---- widgets
    QPointer<SegmentedButton> size_choice, orientation_choice;
    QPointer<QSlider> count_slider;
    QPointer<QLabel> count_label;
    QPointer<QCheckBox> uniform_box;
    std::map<std::string, QPointer<QCheckBox>> column_boxes;
    QPointer<QPushButton> add_calculated_button;
    std::map<std::string, QPointer<QWidget>> calculated_entries;
    std::map<std::string, QPointer<QWidget>> tiles;
    std::map<std::string, QPointer<QLineEdit>> position_entries;
    QPointer<QLabel> order_status;
    QPointer<QPushButton> confirm_order_button;
    std::map<std::string, QPointer<QLineEdit>> title_entries;
    QPointer<QLabel> bg_swatch, text_swatch;
    QPointer<QPushButton> cancel_button, build_button;
    QPointer<QDialog> progress_window;
    QPointer<QLabel> progress_label;
    QPointer<QProgressBar> progress_bar;

    // Tests: called once the window is on screen.
    using Hook = std::function<void(ImageListBuilderModal&)>;
    static Hook set_hook(Hook hook);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QWidget* section(const QString& title, bool header_section = false);
    void rebuild_tiles();
    void update_positions();
    void rebuild_titles();
    void choose_colour(bool background);
    void reset_colour(bool background);
    void open_progress_window();
    void close_progress_window();
    void on_build_progress(double fraction, const QString& text);
    void on_build_ended(ImageListBuildOutcome outcome);
    void _close();
    void stop_worker();
    void after(int ms, std::function<void()> task);

    std::shared_ptr<const SheetTable> excel_df_;
    std::string excel_file_column_;
    ImageList images_;
    std::vector<std::string> headers_;

    QVBoxLayout* content_ = nullptr;
    QWidget* calc_list_ = nullptr;
    QVBoxLayout* calc_list_layout_ = nullptr;
    QWidget* tiles_row_ = nullptr;
    QHBoxLayout* tiles_layout_ = nullptr;
    QWidget* titles_list_ = nullptr;
    QVBoxLayout* titles_layout_ = nullptr;

    std::optional<Value> result_;
    std::shared_ptr<ImageListTableBuilder> table_builder_;
    Value pending_config_;

    bool building_ = false;  // a build was started and its end has not been taken yet
    bool closed_ = false;
    TaskGroup builds_;  // last: a build ends before the window's records go
};

// Registers the dialog with step 3 (image_list_builder_seam.h).
void install_image_list_builder_dialog();

}  // namespace mirvalto
