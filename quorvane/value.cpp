/*
 * Builds the two kinds of value held through shared pointers, groups and objects, and renders an
 * object's typed literal into a text through a literalWriter.
 */
#include "quorvane/value.h"

#include "quorvane/literal.h"

namespace quorvane {

std::string object::text() const {
    literalWriter out;
    render(out);
    return out.take();
}

value value::group(std::vector<attr> members) {
    value made;
    made.data_ = std::make_shared<const std::vector<attr>>(std::move(members));
    return made;
}

value value::any(std::shared_ptr<const object> held) {
    value made;
    // A null object leaves made as the empty text rather than an any holding null.
    if (held) made.data_ = std::move(held);
    return made;
}

const std::vector<attr>& value::asGroup() const {
    return *std::get<std::shared_ptr<const std::vector<attr>>>(data_);
}

attr group(std::string key, std::vector<attr> members) {
    return attr{std::move(key), value::group(std::move(members))};
}

}  // namespace quorvane
