#pragma once
// Helpers for the template step's widget tests: a recorder that answers the
// toolkit message boxes, and small template records and stores made in code.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "core/records/value.h"
#include "ui/shell/message_boxes.h"
#include "support/test_support.h"

namespace mirvalto::test {

struct RecordedBox {
    MessageBoxKind kind;
    QString title;
    QString text;
};

// Records every message box and closes it with `answer` (questions get it
// as their answer). `on_shown` runs first, e.g. to photograph the box.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(bool answer = true) : answer(answer) {
        previous_ = set_message_box_hook([this](const ShownMessageBox& b) -> std::optional<bool> {
            boxes.push_back({b.kind, b.title, b.text});
            if (on_shown) on_shown(b);
            return this->answer;
        });
    }
    ~MessageBoxRecorder() { set_message_box_hook(std::move(previous_)); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    bool answer;
    std::function<void(const ShownMessageBox&)> on_shown;
    std::vector<RecordedBox> boxes;

    const RecordedBox& last() const { return boxes.back(); }

private:
    MessageBoxHook previous_;
};

// A record file `<file_stem>.json` in the folder holding `record`.
inline void write_record(const std::filesystem::path& dir, const std::string& file_stem, const Value& record) {
    write_file(dir / (file_stem + ".json"), record.dump(2));
}

// A small record: id, name, a colour preview and `field_count` text fields.
inline Value sample_record(const std::string& id, const std::string& name, int field_count = 0) {
    Value fields = Value::array();
    for (int i = 1; i <= field_count; ++i) {
        const std::string n = std::to_string(i);
        std::string field_id = "f", label = "فیلد شماره ";
        field_id += n;
        label += n;
        fields.push_back(Value{{"id", field_id},
                               {"label", label},
                               {"type", "text"},
                               {"position", {{"x", 40 * i}, {"y", 100.5 + i}}}});
    }
    return Value{{"id", id},
                 {"name", name},
                 {"description", "توضیح " + name},
                 {"preview", {{"type", "color"}, {"value", "#FFE0B2"}}},
                 {"config", {{"page", {{"size", "A4"}}}, {"decorations", Value::array()}, {"fields", fields}}}};
}

}  // namespace mirvalto::test
