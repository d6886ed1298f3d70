#pragma once
// The error-report window: the recent log records of the ring and of today's
// log file, newest first and coloured by class, with their counts, and
// buttons to clear the ring, copy the list and close.
#include <filesystem>
#include <optional>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "core/logging/log_report.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

class AppLogger;

class ErrorReportModal : public windows::ModalWindow {
    Q_OBJECT
public:
    // Builds, loads and shows the window over `master` and returns at once;
    // the window is modal and deletes itself when closed. `logger` and
    // `logs_dir` default to the program's logger and its folder.
    explicit ErrorReportModal(QWidget* master, AppLogger* logger = nullptr,
                              std::optional<std::filesystem::path> logs_dir = std::nullopt);

    std::vector<log_report::ReportEntry> logs_data;

    QLabel* title_label = nullptr;
    QLabel* description_label = nullptr;
    QLabel* stats_label = nullptr;
    QTextEdit* log_text = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* copy_button = nullptr;
    QPushButton* close_button = nullptr;

    void _load_logs(bool include_ring = true);
    void _populate_logs();
    void _update_stats();
    void _clear_logs();
    void _copy_logs();
    void _on_close();

private:
    void _create_ui();

    std::optional<std::filesystem::path> logs_dir_;
};

}  // namespace mirvalto
