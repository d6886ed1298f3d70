#pragma once
// Undo and redo: a bounded list of snapshots, oldest first, and the position
// of the one the page shows. It knows nothing of templates. Entries are
// immutable once added and are handed out by shared pointer, so nothing a
// caller does to what it got back can change the history.
//
// Undo stops at the oldest kept snapshot. Stepping before it would leave a
// page with no elements at all, which a following save would write over a
// stored template; the oldest snapshot is the state the designer opened with
// (or the oldest still kept after the limit), and undo ends there.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/logging/logger.h"

namespace mirvalto::designer {

template <class State>
class HistoryList {
public:
    struct Entry {
        std::shared_ptr<const State> state;
        std::string action;
    };

    explicit HistoryList(std::size_t max_history = 50) : max_history_(max_history < 1 ? 1 : max_history) {}

    // Appends the state as the newest entry; steps that could have been
    // redone are dropped, and the oldest entry once the limit is passed.
    void add_state(State state, std::string action = "change") {
        if (current_index_ + 1 < static_cast<long>(history_.size()))
            history_.erase(history_.begin() + (current_index_ + 1), history_.end());
        history_.push_back(Entry{std::make_shared<const State>(std::move(state)), std::move(action)});
        if (history_.size() > max_history_) history_.erase(history_.begin());
        current_index_ = static_cast<long>(history_.size()) - 1;
        app_logger().debug("✅ State added to history: " + history_.back().action + ", index: " +
                           std::to_string(current_index_) + ", total: " + std::to_string(history_.size()));
    }

    bool can_undo() const { return current_index_ > 0; }
    bool can_redo() const { return current_index_ + 1 < static_cast<long>(history_.size()); }

    // The state one step back, or none at the oldest entry (nothing moves).
    std::shared_ptr<const State> undo() {
        if (!can_undo()) {
            app_logger().debug("⚠️ Cannot undo: no history");
            return nullptr;
        }
        const long previous = current_index_--;
        app_logger().debug("✅ Undo: index " + std::to_string(previous) + " -> " + std::to_string(current_index_) +
                           ", action: " + history_[static_cast<std::size_t>(previous)].action);
        return history_[static_cast<std::size_t>(current_index_)].state;
    }

    // The state one step forward, or none.
    std::shared_ptr<const State> redo() {
        if (!can_redo()) {
            app_logger().debug("⚠️ Cannot redo: no future history");
            return nullptr;
        }
        const long previous = current_index_++;
        app_logger().debug("✅ Redo: index " + std::to_string(previous) + " -> " + std::to_string(current_index_) +
                           ", action: " + history_[static_cast<std::size_t>(current_index_)].action);
        return history_[static_cast<std::size_t>(current_index_)].state;
    }

    std::size_t max_history() const { return max_history_; }
    std::size_t size() const { return history_.size(); }
    // -1 before the first entry.
    long current_index() const { return current_index_; }
    const std::vector<Entry>& entries() const { return history_; }

private:
    std::size_t max_history_;
    std::vector<Entry> history_;
    long current_index_ = -1;
};

}  // namespace mirvalto::designer
