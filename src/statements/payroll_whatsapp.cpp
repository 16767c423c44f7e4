/*
 * Keeps the delivery configuration in one sealed file and serves it to the interface through a
 * command that reads it and one that saves it. A save turns the argument into a record, fills a
 * blank token from the stored file, normalises, validates, seals and replaces the file. A read
 * unseals, parses and goes through the same record reader, without validating. Both commands hold
 * the delivery lock around the file and answer with a view in which the token is blanked. The
 * checks of single fields are shared by validation and kept free of file access.
 */
#include "statements/payroll_whatsapp.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/db_crypto.hpp"
#include "core/text_encoding.hpp"
#include "dispatch/record_reader.hpp"
#include "statements/phone_numbers.hpp"

namespace mt::statements {
namespace {

constexpr std::size_t kMaxIdDigits = 32;
constexpr std::size_t kMaxTemplateNameLength = 512;
constexpr std::size_t kMaxTokenLength = 4096;
constexpr std::array<std::string_view, 3> kTemplateLanguages = {"en_US", "en_GB", "ar"};
constexpr std::size_t kMaxMajorVersionDigits = 3;
constexpr std::size_t kMaxMinorVersionDigits = 2;

constexpr std::string_view kConfigArgument = "config";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// An empty text passes, so callers test for emptiness themselves, as is_numeric_id and
// is_api_version do.
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_ascii_digit(c)) return false;
  }
  return true;
}

// 1 to 512 lower-case ASCII letters, digits and underscores: "payroll_2" passes, "Payroll" fails
// on its capital.
bool is_template_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxTemplateNameLength) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

// Exact and case-sensitive: "en_US" passes, "en" and "en_us" do not. normalise leaves the language
// alone, so a stray space fails here too.
bool is_template_language(std::string_view language) {
  for (const auto known : kTemplateLanguages) {
    if (language == known) return true;
  }
  return false;
}

// The nine keys in their stored order.
json config_to_json(const WhatsAppConfig& config) {
  json stored = json::object();
  stored["transport"] = config.transport;
  stored["business_account_id"] = config.business_account_id;
  stored["phone_number_id"] = config.phone_number_id;
  // The token is in clear here, so the result may only be sealed by save_config or blanked by
  // config_view.
  stored["access_token"] = config.access_token;
  stored["template_name"] = config.template_name;
  stored["template_language"] = config.template_language;
  stored["default_country"] = config.default_country;
  stored["api_version"] = config.api_version;
  stored["employees_consented"] = config.employees_consented;
  return stored;
}

// What the interface sees: never the token, and the retired method as
// "manual" with a flag so that the interface can warn about it.
json config_view(const WhatsAppConfig& config) {
  const bool legacy_linked = config.transport == kTransportLinked;
  json view = config_to_json(config);
  view["transport"] = legacy_linked ? std::string(kTransportManual) : config.transport;
  // Overwrites the token that config_to_json has just copied in. `has_token` must therefore be
  // computed from the configuration, not from the view.
  view["access_token"] = "";
  view["has_token"] = !config.access_token.empty();
  view["legacy_linked"] = legacy_linked;
  return view;
}

std::string config_path(const std::string& data_dir) { return data_dir + "/" + std::string(kWhatsAppConfigFileName); }

// Changes only the bytes a to z, whatever the locale; the bytes of multi-byte characters stay as
// they are.
std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Runs before validation, which matches exactly: " eg " becomes "EG" and passes is_phone_region.
// Transport, template language and API version are not trimmed, so "v25.0 " is still refused for
// the cloud.
void normalise(WhatsAppConfig& config) {
  // The trimmed view points into the string being replaced, so a separate string is built from it
  // before the assignment.
  for (std::string* text : {&config.business_account_id, &config.phone_number_id, &config.access_token,
                            &config.template_name}) {
    *text = std::string(trim_unicode_white_space(*text));
  }
  config.default_country = ascii_upper(trim_unicode_white_space(config.default_country));
}

// The caller holds the delivery lock and has validated the configuration; nothing is checked here.
// Sealing comes first, so a failure there leaves the file untouched. Either failure gives
// "config_save".
Status save_config(const std::string& data_dir, std::string_view key_material, const WhatsAppConfig& config) {
  const std::string text = config_to_json(config).dump();
  auto sealed = encrypt_database_bytes(key_material, Bytes(text.begin(), text.end()));
  if (!sealed) return fail(std::string(kConfigSave));
  if (!write_file_atomically(config_path(data_dir), *sealed)) return fail(std::string(kConfigSave));
  return {};
}

// Waits for a running send or save, as these hold the same lock. With no file the view shows the
// defaults and `has_token` false.
CommandResult get_config(CommandContext& call) {
  auto held = lock_whatsapp_writes();
  auto data_dir = resolve_app_data_dir(call.app());
  if (!data_dir) return fail(data_dir.error());
  auto config = read_whatsapp_config(*data_dir, call.key());
  if (!config) return fail(config.error());
  return config_view(*config);
}

CommandResult save_config_command(CommandContext& call) {
  // Parsed before the lock is taken, so a malformed argument fails at once instead of waiting for
  // a running send.
  auto config = call.record(kConfigArgument, whatsapp_config_from_json);
  if (!config) return fail(config.error());

  // Held until the function returns: between reading the stored token and writing the file no
  // other save may come in, or its token would be overwritten by the older one.
  auto held = lock_whatsapp_writes();
  auto data_dir = resolve_app_data_dir(call.app());
  if (!data_dir) return fail(data_dir.error());
  // A blank token keeps the stored one, so the view (which never carries the
  // token) can be saved back as it is.
  if (trim_unicode_white_space(config->access_token).empty()) {
    // With a blank token an unreadable file fails the save; with a new token the old file is not
    // read at all and is simply replaced. When no token was ever stored this one stays empty,
    // which validation refuses for the cloud and accepts for delivery by hand.
    auto stored = read_whatsapp_config(*data_dir, call.key());
    if (!stored) return fail(stored.error());
    config->access_token = std::move(stored->access_token);
  }
  // After the merge, so that the stored token passes the same trimming and checks as a typed one.
  normalise(*config);
  if (auto valid = validate_whatsapp_config(*config); !valid) return fail(valid.error());
  if (auto saved = save_config(*data_dir, call.key(), *config); !saved) return fail(saved.error());
  return config_view(*config);
}

}  // namespace

// The mutex is not recursive: code that already holds the lock must not call this again on the
// same thread. The lock is released when the returned object is destroyed, so the caller has to
// keep it in a named variable.
std::unique_lock<std::mutex> lock_whatsapp_writes() {
  static std::mutex delivery;  // never destroyed before the last command ends
  return std::unique_lock(delivery);
}

bool is_numeric_id(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIdDigits && all_digits(text);
}

bool is_access_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxTokenLength) return false;
  for (const char c : token) {
    // Where char is signed, bytes from 128 up are negative and fail the first test; where it is
    // unsigned they fail the second. Spaces and line breaks are refused too, so the token cannot
    // split the header it is put into.
    if (c < 33 || c > 126) return false;
  }
  return true;
}

// "v25.0" loses its "v" and splits at the first dot into "25" and "0". "v25" has no dot and fails;
// "v1.2.3" leaves "2.3" as the minor part, where the second dot is not a digit.
bool is_api_version(std::string_view version) {
  if (version.empty() || version.front() != 'v') return false;
  version.remove_prefix(1);
  const auto dot = version.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view major = version.substr(0, dot);
  const std::string_view minor = version.substr(dot + 1);
  return !major.empty() && major.size() <= kMaxMajorVersionDigits && all_digits(major) && !minor.empty() &&
         minor.size() <= kMaxMinorVersionDigits && all_digits(minor);
}

Result<WhatsAppConfig> whatsapp_config_from_json(const json& value) {
  // The order matters: the reader yields an index into this list, and the initial index 0 must
  // stay the cloud. This differs from a default WhatsAppConfig, which is by hand. "linked" is
  // accepted so that old files can be read; validate_whatsapp_config refuses it on saving.
  constexpr std::array<std::string_view, 3> kTransports = {kTransportCloud, kTransportLinked, kTransportManual};
  WhatsAppConfig config;
  auto fields = RecordReader::plain(value, "struct WhatsAppConfig");
  std::size_t transport = 0;  // cloud when absent
  fields.word_or("transport", "a transport", kTransports, transport);
  config.transport = kTransports[transport];
  fields.text_or("business_account_id", config.business_account_id);
  fields.text("phone_number_id", config.phone_number_id);
  fields.text("access_token", config.access_token);
  fields.text("template_name", config.template_name);
  fields.text("template_language", config.template_language);
  fields.text("default_country", config.default_country);
  fields.text("api_version", config.api_version);
  fields.boolean("employees_consented", config.employees_consented);
  return fields.result(std::move(config));
}

Result<WhatsAppConfig> read_whatsapp_config(const std::string& data_dir, std::string_view key_material) {
  const std::string path = config_path(data_dir);
  struct stat info {};
  // Only a file that does not exist gives the defaults. Other errors go on to the read and end as
  // "config_read", so a damaged or inaccessible configuration is not mistaken for a fresh
  // installation. lstat does not follow links, so a dangling link does not count as a missing
  // file.
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return WhatsAppConfig{};
  auto sealed = read_file_bytes(path);
  if (!sealed) return fail(std::string(kConfigRead));
  auto plain = decrypt_database_bytes(key_material, *sealed);
  if (!plain) return fail(std::string(kConfigRead));
  // With exceptions turned off, malformed text gives a discarded value, tested next, instead of a
  // throw.
  const json parsed = json::parse(plain->begin(), plain->end(), nullptr, false);
  if (parsed.is_discarded()) return fail(std::string(kConfigRead));
  auto config = whatsapp_config_from_json(parsed);
  if (!config) return fail(std::string(kConfigRead));
  return config;
}

Status validate_whatsapp_config(const WhatsAppConfig& config) {
  const auto invalid = [] { return fail(std::string(kConfigInvalid)); };
  if (!is_phone_region(config.default_country)) return invalid();
  // Tested before the field checks, so that a retired transport gets its own code however its
  // other fields look.
  if (config.transport == kTransportLinked) return fail(std::string(kOfficialConnectionRequired));
  // By hand no request is made, so ids, token and template may be blank or malformed and are saved
  // as they are.
  if (config.transport == kTransportManual) return {};
  if (!is_numeric_id(config.business_account_id) || !is_numeric_id(config.phone_number_id) ||
      !is_template_name(config.template_name) || !is_access_token(config.access_token) ||
      !is_template_language(config.template_language) || !is_api_version(config.api_version)) {
    return invalid();
  }
  return {};
}

void register_payroll_whatsapp_commands(CommandTable& table) {
  table.add("whatsapp_get_config", get_config);
  table.add("whatsapp_save_config", save_config_command);
  register_whatsapp_sending_commands(table);
  register_whatsapp_recipient_commands(table);
}

}  // namespace mt::statements
