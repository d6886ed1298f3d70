#pragma once
// The question step 3 asks about a sheet whose match column repeats values:
// go on row by row ("normal") or build an image list ("multi_product").
#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include "core/records/value.h"

namespace mirvalto {

inline constexpr const char* CHOICE_NORMAL = "normal";
inline constexpr const char* CHOICE_MULTI_PRODUCT = "multi_product";

class MultiProductChoiceModal : public QDialog {
    Q_OBJECT
public:
    using OnChoice = std::function<void(const std::string& choice)>;

    // A modal window of 700 x 550 at the centre of the screen. A button
    // records its choice and closes the window; on_choice runs while closing,
    // before the window is gone. The title bar's close box records nothing
    // and on_choice is not called.
    MultiProductChoiceModal(QWidget* parent, const Value& detection_info, OnChoice on_choice);

    // Shows the window and returns once it is closed.
    void run();

    const std::optional<std::string>& choice() const { return choice_; }

    QPointer<QPushButton> normal_button;
    QPointer<QPushButton> image_list_button;

    // Tests: called once the window is on screen (they press a button or close it).
    using Hook = std::function<void(MultiProductChoiceModal&)>;
    static Hook set_hook(Hook hook);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(const char* choice);
    void _close_modal();

    Value info_;
    OnChoice on_choice_;
    std::optional<std::string> choice_;
    bool closing_ = false;
};

// The three lines of the information box: repeated rows, distinct values and
// the match column ("0", "0" and "نامشخص" for a missing key).
QString multi_product_info_text(const Value& detection_info);

}  // namespace mirvalto
