// Writes PAJsonValue as JSON text: compact by default, or with line breaks and two
// spaces per level (humanReadable), keys in the dictionary's own order or sorted
// (sortKeys). Numbers print their exact decimal text. On failure the result is nothing
// and the error trace says why. One operation at a time per instance; make one per call
// on any thread.
#pragma once

#include <optional>
#include <string>

#include "analytics/util/PAJsonBase.h"
#include "analytics/util/PAJsonValue.h"

class PAJsonWriter : public PAJsonBase {
  public:
    // A dictionary or a list (or a proxy standing in for one); anything else fails with
    // "Not valid type for JSON".
    std::optional<std::string> stringWithObject(const PAJsonValue& value);
    // Any value.
    std::optional<std::string> stringWithFragment(const PAJsonValue& value);

    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool sortKeys) { sortKeys_ = sortKeys; }
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool humanReadable) { humanReadable_ = humanReadable; }

  private:
    bool appendValue(const PAJsonValue& value, std::string& out);
    bool appendArray(const PAJsonValue::Array& array, std::string& out);
    bool appendObject(const PAJsonValue::Object& object, std::string& out);
    void appendString(std::string_view text, std::string& out);
    void appendIndent(std::uint64_t level, std::string& out);

    bool sortKeys_ = false;
    bool humanReadable_ = false;
};
