/*
 * Builds a model line for tests from an array of 39 preset fields. Set replaces a field and
 * returns the builder, so calls can be chained on a temporary, and Line joins the fields with '|'.
 * Values are not checked, which lets tests make broken lines.
 */
#pragma once

#include <array>
#include <string>

#include "common/GlobalUtils.h"
#include "common/ModelDatabase.h"

namespace ondalink::test {

// A valid model line with every field set; tests change single fields.
class ModelLineBuilder {
public:
    ModelLineBuilder() {
        fields_ = {"Test 1000", "Test family", "Pirnet.so", "1", "0",    "1", "2400,8,N,1", "1",    "0", "",
                   "700",       "1000",        "-1",        "4", "0",    "1", "60",         "3600", "3", "60",
                   "7200",      "60",          "1",         "1", "Test", "5", "70",         "1",    "0", "0",
                   "1",         "0",           "0",         "1", "0",    "0", "1",          "1",    "1"};
    }
    ModelLineBuilder& Set(int field, std::string value) {
        // at() throws on an index out of range, and a negative one becomes a huge size_t and
        // throws too.
        fields_.at(static_cast<size_t>(field)) = std::move(value);
        return *this;
    }
    std::string Line() const {
        std::string line;
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (i) line += '|';
            line += fields_[i];
        }
        return line;
    }

private:
    std::array<std::string, kModelFieldCount> fields_;
};

}  // namespace ondalink::test
