#pragma once

#include <stdexcept>
#include <string>

namespace kivo {

// Every failure of the table engine: a refused post, a bad filter, an unknown field, malformed packet bytes.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A post refused by a field rule; carries the field so that views can focus it.
class FieldRuleError : public EngineError {
public:
    FieldRuleError(std::string fieldName, const std::string& message)
        : EngineError(message), fieldName_(std::move(fieldName)) {}
    const std::string& fieldName() const { return fieldName_; }

private:
    std::string fieldName_;
};

} // namespace kivo
