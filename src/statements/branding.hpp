// branding: the company name and logo printed at the head of every statement.
#pragma once

#include <string>

namespace mt::statements {

struct Branding {
  std::string company_name;   // may be empty: statements then print the program's name
  std::string logo_data_url;  // "data:image/png;base64,…" or "data:image/jpeg;base64,…"; empty: no logo
  friend bool operator==(const Branding&, const Branding&) = default;
};

}  // namespace mt::statements
