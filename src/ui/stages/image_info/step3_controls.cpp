/*
 * Refills drop-down lists without alerting their listeners, and supplies the file dialog that asks
 * for a workbook.
 */
#include "ui/stages/image_info/step3_controls.h"

#include <QSignalBlocker>

#include "core/excel/excel_source.h"
#include "ui/shell/file_dialogs.h"

namespace mirvalto {

void fill_chooser(QComboBox* c, const std::vector<std::string>& entries, const std::string& shown) {
    if (!c) return;
    // Clearing, adding and selecting would otherwise emit change signals, as though the user had
    // picked an entry.
    const QSignalBlocker block(c);
    c->clear();
    for (const auto& e : entries) c->addItem(QString::fromStdString(e));
    int i = c->findText(QString::fromStdString(shown));
    if (i < 0) {
        // A stored choice beyond what the list offers is still shown as stored.
        c->addItem(QString::fromStdString(shown));
        i = c->count() - 1;
    }
    c->setCurrentIndex(i);
}

ExcelFileDialog native_excel_file_dialog() {
    // The dialog is returned as a function, so nothing opens until the caller invokes it.
    return [](QWidget* parent) {
        return ask_open_file_name(parent, QString::fromUtf8(EXCEL_FILE_DIALOG_TITLE),
                                  {QStringLiteral("Excel (*.xlsx *.xls)")});
    };
}

}  // namespace mirvalto
