// An object built field by field for a large reply. `object[key] = value`
// searches the keys already written before adding one, which over tens of
// thousands of rows of twenty fields is most of the building; here each key
// is appended once, in the order given, and the text written is the same.
// Include only from .cpp files: it pulls in the whole JSON library.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "dispatch/app_error.hpp"

namespace mt {

class JsonFields {
 public:
  // Room for `count` fields; more may be added.
  explicit JsonFields(std::size_t count) : value_(json::value_t::object) { fields().reserve(count); }

  // `key` must not have been added before.
  template <class T>
  JsonFields& add(std::string_view key, T&& value) {
    fields().Container::emplace_back(std::string(key), json(std::forward<T>(value)));
    return *this;
  }

  // The object; the builder is left empty.
  json take() { return std::move(value_); }

 private:
  json::object_t& fields() { return value_.get_ref<json::object_t&>(); }

  json value_;
};

}  // namespace mt
