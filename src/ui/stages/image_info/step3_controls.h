#pragma once
// Small pieces step 3's tabs share: filling a chooser, and the file dialog
// of the Excel source (held as a function so a test can answer it).
#include <functional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QString>
#include <QWidget>

namespace mirvalto {

// Replaces the chooser's entries without reporting a change and shows
// `shown`; a shown text that is not among the entries is added and shown as
// stored.
void fill_chooser(QComboBox* chooser, const std::vector<std::string>& entries, const std::string& shown);

// The chosen workbook's path; empty when the user cancelled.
using ExcelFileDialog = std::function<QString(QWidget* parent)>;
// The toolkit's file dialog titled "انتخاب فایل اکسل" with the one filter "Excel files".
ExcelFileDialog native_excel_file_dialog();

}  // namespace mirvalto
