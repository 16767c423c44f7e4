// What the hours view's reads share: days found by (employee number, date)
// through two small numbers, and the shift catalogue as the view reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mt::engine {

struct CatalogueShift {
  std::string name;
  std::string start_time;
  std::string end_time;
  std::int64_t tolerance_minutes = 60;
  std::string timing_changed_at;  // empty when never changed
};

// Texts numbered in the order first seen, so that a day is found by two
// small integers rather than by a text built for every row.
class TextNumbers {
 public:
  std::uint32_t number_of(std::string_view text) {
    if (auto found = numbers_.find(text); found != numbers_.end()) return found->second;
    const auto number = static_cast<std::uint32_t>(texts_.size());
    texts_.push_back(&numbers_.emplace(std::string(text), number).first->first);
    return number;
  }
  const std::string& text_of(std::uint32_t number) const { return *texts_[number]; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> numbers_;
  std::vector<const std::string*> texts_;  // the map's keys, which stay in place
};

// Lookups by (employee number, date).
using DayKey = std::uint64_t;

struct DayKeys {
  TextNumbers users;
  TextNumbers dates;

  DayKey key(std::string_view user_id, std::string_view date) {
    // Reads come mostly grouped by employee: the last one's number is kept.
    if (last_user_ < 0 || user_id != users.text_of(static_cast<std::uint32_t>(last_user_))) {
      last_user_ = users.number_of(user_id);
    }
    return static_cast<DayKey>(last_user_) << 32 | dates.number_of(date);
  }
  const std::string& user_of(DayKey key) const { return users.text_of(static_cast<std::uint32_t>(key >> 32)); }
  const std::string& date_of(DayKey key) const { return dates.text_of(static_cast<std::uint32_t>(key)); }

 private:
  std::int64_t last_user_ = -1;
};

}  // namespace mt::engine
