#pragma once
// What a stage may ask of the main window: moving between steps, the
// project commands and the error-report window. Stages hold this interface,
// never the main-window class, so a stage can be built and tested alone.
#include <optional>
#include <string>

class QWidget;

namespace mirvalto {

class WizardNavigator {
public:
    virtual ~WizardNavigator() = default;

    // Validate the shown step, hand its data over, show the next one.
    virtual void next_stage() = 0;
    // Hand the shown step's data over without validating, show the one before.
    virtual void previous_stage() = 0;
    // Start a new, empty project and show step 1.
    virtual void reset_project() = 0;
    virtual void open_project_modal(bool show_save = true) = 0;
    virtual void save_project(const std::optional<std::string>& suggest_name = std::nullopt) = 0;
    virtual void show_error_report() = 0;
    // The main window, as the parent of the stages' windows.
    virtual QWidget* main_window() const = 0;
};

}  // namespace mirvalto
