/*
 * Edits a template record held as JSON, giving its decorations and fields ids that live outside
 * the JSON. Each list has a parallel id vector, and position i in one must describe position i in
 * the other, so adding, removing and reordering change both together. Lookups go from id to kind
 * and index, then into the list. take_record sets up the lists and ids that the other methods rely
 * on, and snapshot and restore carry the config block together with both id vectors.
 */
#include "core/designer/designer_document.h"

#include <algorithm>
#include <stdexcept>

#include "core/logging/logger.h"
#include "core/templates/template_record.h"

namespace mirvalto::designer {

namespace {

// Static, so that preview() can return a reference that outlives the call.
const Value& empty_object() {
    static const Value v = Value::object();
    return v;
}

// A missing list is created silently; a value of another type is replaced with an empty list and
// logged.
void ensure_list(Value& config, const char* key) {
    auto it = config.find(key);
    if (it == config.end()) {
        config[key] = Value::array();
    } else if (!it->is_array()) {
        app_logger().warning(std::string("قالب: ") + key + " فهرست نیست و خالی در نظر گرفته شد");
        *it = Value::array();
    }
}

}  // namespace

DesignerDocument::DesignerDocument() { take_record(blank_template_record()); }

DesignerDocument::DesignerDocument(const Value& stored) {
    if (!stored.is_object()) throw std::invalid_argument("template record is not an object");
    // A copy of a JSON value is deep: nothing of it is shared with `stored`.
    take_record(stored);
}

void DesignerDocument::take_record(Value record) {
    record_ = std::move(record);
    auto it = record_.find("config");
    // config must be an object before ensure_list looks up keys in it.
    if (it == record_.end() || !it->is_object()) {
        if (it != record_.end()) app_logger().warning("قالب: config شیء نیست و خالی در نظر گرفته شد");
        record_["config"] = Value::object();
    }
    Value& config = record_["config"];
    ensure_list(config, "decorations");
    ensure_list(config, "fields");
    decoration_ids_.clear();
    field_ids_.clear();
    // One counter serves both lists, so an id is unique across them: a new document with two
    // decorations and three fields gets 1, 2 and then 3, 4, 5. The counter is raised before use,
    // so no_element (0) is not handed out here.
    for (std::size_t i = 0; i < config["decorations"].size(); ++i) decoration_ids_.push_back(next_id());
    for (std::size_t i = 0; i < config["fields"].size(); ++i) field_ids_.push_back(next_id());
}

std::string DesignerDocument::text(const char* key) const {
    auto it = record_.find(key);
    return it != record_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void DesignerDocument::set_text(const char* key, const std::string& value) { record_[key] = value; }

// A stored preview is returned whatever its type; the empty object stands in only when the key is
// missing.
const Value& DesignerDocument::preview() const {
    auto it = record_.find("preview");
    return it != record_.end() ? *it : empty_object();
}

void DesignerDocument::set_preview(Value preview) { record_["preview"] = std::move(preview); }

Value& DesignerDocument::block(const char* key) {
    Value& config = record_["config"];
    auto it = config.find(key);
    if (it == config.end() || !it->is_object()) config[key] = Value::object();
    // Looks the key up again instead of using `it`, which the insertion above may have
    // invalidated.
    return config[key];
}

const Value* DesignerDocument::find_block(const char* key) const {
    // In a const method this lookup cannot create the key, so it relies on take_record having made
    // config.
    const Value& config = record_["config"];
    auto it = config.find(key);
    return it != config.end() && it->is_object() ? &*it : nullptr;
}

const Value& DesignerDocument::decorations() const { return record_["config"]["decorations"]; }
const Value& DesignerDocument::fields() const { return record_["config"]["fields"]; }

Value& DesignerDocument::list(ElementKind kind) {
    return record_["config"][kind == ElementKind::Field ? "fields" : "decorations"];
}

std::vector<ElementId>& DesignerDocument::ids(ElementKind kind) {
    return kind == ElementKind::Field ? field_ids_ : decoration_ids_;
}

std::optional<ElementKind> DesignerDocument::kind_of(ElementId id) const {
    if (id == no_element) return std::nullopt;
    if (std::find(decoration_ids_.begin(), decoration_ids_.end(), id) != decoration_ids_.end())
        return ElementKind::Decoration;
    if (std::find(field_ids_.begin(), field_ids_.end(), id) != field_ids_.end()) return ElementKind::Field;
    return std::nullopt;
}

// The index counts within the element's own list: the first decoration and the first field both
// give 0. Pair it with kind_of to reach the right one.
std::optional<std::size_t> DesignerDocument::index_of(ElementId id) const {
    for (const auto* v : {&decoration_ids_, &field_ids_}) {
        auto it = std::find(v->begin(), v->end(), id);
        if (it != v->end()) return static_cast<std::size_t>(it - v->begin());
    }
    return std::nullopt;
}

Value* DesignerDocument::find(ElementId id) {
    const auto kind = kind_of(id);
    if (!kind) return nullptr;
    // index_of cannot be empty here, since kind_of has just found the id in one of the same two
    // vectors.
    return &list(*kind)[*index_of(id)];
}

const Value* DesignerDocument::find(ElementId id) const {
    // The non-const version changes nothing itself: the keys that list() looks up already exist,
    // so its lookup inserts none.
    return const_cast<DesignerDocument*>(this)->find(id);
}

ElementId DesignerDocument::decoration_at(std::size_t index) const {
    return index < decoration_ids_.size() ? decoration_ids_[index] : no_element;
}

ElementId DesignerDocument::field_at(std::size_t index) const {
    return index < field_ids_.size() ? field_ids_[index] : no_element;
}

ElementId DesignerDocument::add_decoration(Value decoration) {
    // Appending to both the list and the id vector keeps them aligned and puts the new element on
    // top in drawing order.
    list(ElementKind::Decoration).push_back(std::move(decoration));
    decoration_ids_.push_back(next_id());
    return decoration_ids_.back();
}

ElementId DesignerDocument::add_field(Value field) {
    list(ElementKind::Field).push_back(std::move(field));
    field_ids_.push_back(next_id());
    return field_ids_.back();
}

bool DesignerDocument::remove(ElementId id) {
    const auto kind = kind_of(id);
    if (!kind) return false;
    // Taken before either erase, because the index is found through the id vector that is about to
    // shrink.
    const std::size_t i = *index_of(id);
    list(*kind).erase(i);
    ids(*kind).erase(ids(*kind).begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

std::size_t DesignerDocument::delete_fields_with_id(const std::string& field_id) {
    Value& fields = list(ElementKind::Field);
    std::size_t removed = 0;
    // Runs backwards so that an erase shifts only entries already examined. The text compared is
    // the field's own "id" key, not its ElementId; several fields may share it, and entries that
    // are not objects are passed over.
    for (std::size_t i = fields.size(); i-- > 0;) {
        const Value& f = fields[i];
        auto it = f.is_object() ? f.find("id") : f.end();
        if (f.is_object() && it != f.end() && it->is_string() && it->get_ref<const std::string&>() == field_id) {
            fields.erase(i);
            field_ids_.erase(field_ids_.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
    }
    return removed;
}

bool DesignerDocument::restack(ElementId id, int direction) {
    const auto kind = kind_of(id);
    if (!kind || direction == 0) return false;
    const std::size_t i = *index_of(id);
    Value& l = list(*kind);
    // For i = 0 and a negative direction this wraps to a huge value, but the next check returns
    // before j is used. Only the sign of direction counts, so 5 also moves one place.
    const std::size_t j = direction > 0 ? i + 1 : i - 1;
    if ((direction > 0 && i + 1 >= l.size()) || (direction < 0 && i == 0)) return false;
    std::swap(l[i], l[j]);
    std::swap(ids(*kind)[i], ids(*kind)[j]);
    return true;
}

bool DesignerDocument::set_decoration_order(const std::vector<ElementId>& order) {
    if (order.size() != decoration_ids_.size()) return false;
    std::vector<ElementId> sorted_new = order, sorted_old = decoration_ids_;
    std::sort(sorted_new.begin(), sorted_new.end());
    std::sort(sorted_old.begin(), sorted_old.end());
    // Ids are unique, so equal sorted lists mean that `order` names each decoration exactly once.
    if (sorted_new != sorted_old) return false;
    Value reordered = Value::array();
    // Each element is moved out of the old list, whose size and positions stay put. index_of still
    // needs the old id order here, so decoration_ids_ is replaced only after the loop.
    for (ElementId id : order) reordered.push_back(std::move(list(ElementKind::Decoration)[*index_of(id)]));
    list(ElementKind::Decoration) = std::move(reordered);
    decoration_ids_ = order;
    return true;
}

// The qualified name reaches the free function; unqualified, it would find this member instead.
void DesignerDocument::normalize_fields() { mirvalto::normalize_fields(list(ElementKind::Field), fields().size()); }

DocumentSnapshot DesignerDocument::snapshot() const {
    return DocumentSnapshot{record_["config"], decoration_ids_, field_ids_};
}

void DesignerDocument::restore(const DocumentSnapshot& s) {
    Value& config = record_["config"];
    // Merges key by key: a block created after the snapshot survives, while the element lists are
    // replaced whole.
    for (auto it = s.config.begin(); it != s.config.end(); ++it) config[it.key()] = it.value();
    ensure_list(config, "decorations");
    ensure_list(config, "fields");
    decoration_ids_ = s.decoration_ids;
    field_ids_ = s.field_ids;
    // A snapshot made from this document always matches its lists; one made
    // elsewhere gets fresh ids rather than ids that name the wrong element.
    if (decoration_ids_.size() != config["decorations"].size()) {
        decoration_ids_.clear();
        for (std::size_t i = 0; i < config["decorations"].size(); ++i) decoration_ids_.push_back(next_id());
    }
    if (field_ids_.size() != config["fields"].size()) {
        field_ids_.clear();
        for (std::size_t i = 0; i < config["fields"].size(); ++i) field_ids_.push_back(next_id());
    }
    // Raises the counter to the highest restored id so that next_id cannot repeat one: with 4 as
    // the last id and 9 restored, the next is 10. It is not lowered, so ids given out after the
    // snapshot are not reused either.
    for (ElementId id : decoration_ids_) last_id_ = std::max(last_id_, id);
    for (ElementId id : field_ids_) last_id_ = std::max(last_id_, id);
}

}  // namespace mirvalto::designer
