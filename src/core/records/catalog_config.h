#pragma once
// The catalogue's settings: one record per project, shared through the app
// context and changed in place by the stages.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "core/records/order_form_config.h"
#include "core/records/output_quality.h"
#include "core/records/value.h"

namespace mirvalto {

using PageSize = std::pair<double, double>;  // (width, height) in points

struct NamedPageSize {
    const char* name;
    PageSize size;
};

// The five named sizes in matching order (the order breaks ties).
const std::array<NamedPageSize, 5>& named_page_sizes();
PageSize a4_size();

// "A4", "A3", "A5", "Letter" or "Legal" for a stored size value; "A4" for
// anything unreadable or unmatched. Width is compared to width.
std::string page_size_to_name(const Value& size);
std::string page_size_to_name(const PageSize& size);
// The exact named size for a stored value (a name or a pair); A4 otherwise.
PageSize page_size_from_value(const Value& value);

struct CatalogConfig {
    PageSize page_size = a4_size();
    int image_margin = 20;
    int image_quality = 95;
    bool fit_to_page = true;
    bool maintain_aspect_ratio = true;
    std::optional<std::string> template_id;
    std::string catalog_name;
    std::optional<std::string> logo_path;
    OutputQuality output_quality = OutputQuality::Standard;
    Value field_mappings = Value::object();
    std::optional<std::string> font_path;
    std::optional<OrderFormConfig> order_form_config;

    const OutputQualitySettings& quality() const { return output_quality_settings(output_quality); }
    // The order form is on: a record is set and enabled.
    bool order_form_enabled() const { return order_form_config && order_form_config->enabled; }

    Value to_dict() const;
    static CatalogConfig from_dict(const Value& data);
    // Sets the field called `name` from a stored value, with its type checked;
    // a value of the wrong type leaves the field as it was (the default, in a
    // record being read) and logs a warning.
    // Returns false for a name that is no field.
    bool set_field(const std::string& name, const Value& value);

    bool operator==(const CatalogConfig&) const = default;
};

}  // namespace mirvalto
