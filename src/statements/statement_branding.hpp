// The report appearance: the company name and logo every statement prints,
// kept in one small JSON file of the data folder ("payroll-statements.json",
// not encrypted), read afresh by every renderer and replaced whole by each
// save. Only the save applies the limits; reading takes the file as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "statements/branding.hpp"

namespace mt::statements {

inline constexpr std::string_view kBrandingFileName = "payroll-statements.json";

inline constexpr std::string_view kBrandingInvalid = "branding_invalid";
inline constexpr std::string_view kBrandingRead = "branding_read";
inline constexpr std::string_view kLogoInvalid = "logo_invalid";
inline constexpr std::string_view kBrandingSave = "branding_save";

// Characters (code points) of the trimmed company name.
inline constexpr std::size_t kMaxCompanyNameCharacters = 120;
// Bytes of a logo file; the read stops one byte past it.
inline constexpr std::size_t kMaxLogoBytes = 2 * 1024 * 1024;

// The stored record; both texts empty when nothing exists at the file's path
// (nothing is written). "branding_read" when the file cannot be read, is not
// UTF-8 JSON, is not one object holding both keys as texts, repeats a key or
// has more than white space after the object. Other keys are ignored.
Result<Branding> read_branding(const std::string& data_dir);

// What a save asks for.
struct BrandingChange {
  std::string company_name;               // as typed; trimmed here
  std::optional<std::string> logo_path;   // a new logo file; wins over remove_logo
  bool remove_logo = false;
};

// The save's file work, in order, the first failure ending it with nothing
// written: the name trimmed of Unicode white space, at most 120 characters
// and no control character ("branding_invalid"); the stored record read
// (its failure as it comes, so a damaged file blocks every save); the logo
// removed and/or replaced by the file at `logo_path`, which must be a regular
// PNG or JPEG by content, of at most 2 MiB, that decodes (a JPEG of at most
// 100 scans) and has 1 to 4096 pixels a side ("logo_invalid"); the record written atomically
// ("branding_save"). Returns the stored record.
Result<Branding> save_branding_worker(const std::string& data_dir, const BrandingChange& change);

// statement_get_branding, statement_save_branding (companyName, logoPath,
// removeLogo).
void register_statement_branding_commands(CommandTable& table);

}  // namespace mt::statements
