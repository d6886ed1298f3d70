#pragma once
// The template being edited in the designer. It holds the whole record as
// ordered JSON, so keys the designer does not know, and the order of every
// key, come out of a save as they went in. Decorations and fields get ids
// that stay the same while the designer is open (across moves in the list,
// undo and redo); the canvas and the panels name elements by these ids and
// look the element up each time, never keeping a reference into the JSON,
// which any change of a list may move.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/value.h"

namespace mirvalto::designer {

using ElementId = std::uint64_t;
inline constexpr ElementId no_element = 0;

enum class ElementKind { Decoration, Field };

// The part of the document an undo step puts back: the whole `config` block
// (page, image, logo, layout, editor guides, decorations, fields) and the ids
// of its elements. The record's `id`, `name`, `description` and `preview` are
// not part of it. Immutable once made.
struct DocumentSnapshot {
    Value config;
    std::vector<ElementId> decoration_ids;
    std::vector<ElementId> field_ids;
};

class DesignerDocument {
public:
    // A new template: the blank record.
    DesignerDocument();
    // A stored template, copied whole so the given record is never changed. `config`, `config.decorations` and `config.fields` are
    // made when missing (a value there that is no object or list is replaced
    // and logged). Throws std::invalid_argument for a record that is no object.
    explicit DesignerDocument(const Value& stored_record);

    const Value& record() const { return record_; }
    // The record as it stands, to be saved or exported.
    Value to_record() const { return record_; }

    // Top-level texts ("" when missing or not a text).
    std::string text(const char* key) const;
    void set_text(const char* key, const std::string& value);
    const Value& preview() const;
    void set_preview(Value preview);

    // A block of `config` that holds no element list ("page", "image",
    // "logo", "layout", "editor"), made as an empty object when missing.
    Value& block(const char* key);
    const Value* find_block(const char* key) const;

    // Elements. Lists are in drawing order (first at the bottom).
    const Value& decorations() const;
    const Value& fields() const;
    const std::vector<ElementId>& decoration_ids() const { return decoration_ids_; }
    const std::vector<ElementId>& field_ids() const { return field_ids_; }
    std::optional<ElementKind> kind_of(ElementId id) const;
    std::optional<std::size_t> index_of(ElementId id) const;
    // The element's map, valid until the next change of its list.
    Value* find(ElementId id);
    const Value* find(ElementId id) const;
    // The id of the n-th decoration or field.
    ElementId decoration_at(std::size_t index) const;
    ElementId field_at(std::size_t index) const;

    ElementId add_decoration(Value decoration);
    ElementId add_field(Value field);
    // Removes one element; false when the id names none.
    bool remove(ElementId id);
    // Removes every field whose `id` equals `field_id`; how many went.
    std::size_t delete_fields_with_id(const std::string& field_id);
    // Moves an element one place later (+1, drawn above its successor) or
    // earlier (-1) in its list, held at the ends; true when it moved.
    bool restack(ElementId id, int direction);
    // Puts the decorations in the order of `order`, which must name every
    // decoration once; false (and nothing changed) otherwise.
    bool set_decoration_order(const std::vector<ElementId>& order);
    // Runs the field normaliser over every field, in list order.
    void normalize_fields();

    DocumentSnapshot snapshot() const;
    // Puts a snapshot back: every key of its `config` replaces the current
    // one (keys it lacks stay), and the element ids are its ids.
    void restore(const DocumentSnapshot& snapshot);

private:
    void take_record(Value record);
    Value& list(ElementKind kind);
    std::vector<ElementId>& ids(ElementKind kind);
    ElementId next_id() { return ++last_id_; }

    Value record_;
    std::vector<ElementId> decoration_ids_;
    std::vector<ElementId> field_ids_;
    ElementId last_id_ = no_element;
};

}  // namespace mirvalto::designer
