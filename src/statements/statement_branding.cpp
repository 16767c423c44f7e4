#include "statements/statement_branding.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/panic.hpp"
#include "core/regular_file.hpp"
#include "core/request_json.hpp"
#include "core/text_encoding.hpp"
#include "statements/logo_image.hpp"
#include "statements/payroll_whatsapp.hpp"

namespace mt::statements {
namespace {

std::string code(std::string_view text) { return std::string(text); }

std::string branding_path(const std::string& data_dir) { return data_dir + "/" + std::string(kBrandingFileName); }

// C0 controls, DEL and the C1 controls (U+0080 to U+009F, in UTF-8 the lead
// byte C2 and a continuation byte 80 to 9F). `name` is valid UTF-8.
bool has_control_character(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at) {
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && at + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[at + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The logo file's bytes as a data URL. The size is judged from a read that
// stops one byte past the limit, so a large file is never read whole; the
// kind comes from the content alone, and the picture must decode as the
// statements will decode it (its size read from its header first, so a small
// file declaring a huge picture takes no pixel memory).
Result<std::string> logo_data_url(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return fail(code(kLogoInvalid));
  auto bytes = read_descriptor_prefix(*opened, kMaxLogoBytes + 1);
  ::close(*opened);
  if (!bytes || bytes->size() > kMaxLogoBytes) return fail(code(kLogoInvalid));
  const std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto header = read_logo_header(content);
  if (!header) return fail(code(kLogoInvalid));
  if (!decode_logo(content)) return fail(code(kLogoInvalid));
  return "data:" + std::string(logo_media_type(header->format)) + ";base64," + encode_base64(content);
}

// The file and both commands' answers alike, `company_name` first.
json branding_json(const Branding& branding) {
  json record = json::object();
  record["company_name"] = branding.company_name;
  record["logo_data_url"] = branding.logo_data_url;
  return record;
}

// Compact JSON, replacing the file whole: a reader sees the old record or the
// new one, and a failure leaves the old file as it was.
Status write_branding(const std::string& data_dir, const Branding& branding) {
  std::string text;
  try {
    text = branding_json(branding).dump();
  } catch (const json::exception&) {
    return fail(code(kBrandingSave));
  }
  if (!write_file_atomically(branding_path(data_dir), Bytes(text.begin(), text.end()))) {
    return fail(code(kBrandingSave));
  }
  return {};
}

CommandResult get_branding(CommandContext& call) {
  auto data_dir = resolve_app_data_dir(call.app());
  if (!data_dir) return fail(data_dir.error());
  auto branding = read_branding(*data_dir);
  if (!branding) return fail(branding.error());
  return branding_json(*branding);
}

CommandResult save_branding(CommandContext& call) {
  BrandingChange change;
  auto name = call.required<std::string>("companyName");
  if (!name) return fail(name.error());
  auto logo_path = call.optional<std::string>("logoPath");
  if (!logo_path) return fail(logo_path.error());
  auto remove_logo = call.required<bool>("removeLogo");
  if (!remove_logo) return fail(remove_logo.error());
  change.company_name = std::move(*name);
  change.logo_path = std::move(*logo_path);
  change.remove_logo = *remove_logo;

  auto held = lock_whatsapp_writes();
  auto data_dir = resolve_app_data_dir(call.app());
  if (!data_dir) return fail(data_dir.error());
  // The command already runs on a worker where blocking file work is
  // allowed; what an abnormal end of that work answers is the save's code.
  try {
    auto stored = save_branding_worker(*data_dir, change);
    if (!stored) return fail(stored.error());
    return branding_json(*stored);
  } catch (...) {
    log_panic(describe_panic(std::current_exception()));
    return fail(code(kBrandingSave));
  }
}

}  // namespace

Result<Branding> read_branding(const std::string& data_dir) {
  const std::string path = branding_path(data_dir);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Branding{};
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(code(kBrandingRead));
  auto parsed = parse_strict_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed) return fail(code(kBrandingRead));
  Branding branding;
  auto fields = RecordReader::plain(*parsed, "struct Branding");
  fields.text("company_name", branding.company_name);
  fields.text("logo_data_url", branding.logo_data_url);
  if (!fields.ok()) return fail(code(kBrandingRead));
  return branding;
}

Result<Branding> save_branding_worker(const std::string& data_dir, const BrandingChange& change) {
  const std::string_view name = trim_unicode_white_space(change.company_name);
  if (character_count(name) > kMaxCompanyNameCharacters || has_control_character(name)) {
    return fail(code(kBrandingInvalid));
  }
  auto branding = read_branding(data_dir);
  if (!branding) return fail(branding.error());
  branding->company_name = std::string(name);
  if (change.remove_logo) branding->logo_data_url.clear();
  if (change.logo_path) {
    auto logo = logo_data_url(*change.logo_path);
    if (!logo) return fail(logo.error());
    branding->logo_data_url = std::move(*logo);
  }
  if (auto written = write_branding(data_dir, *branding); !written) return fail(written.error());
  return branding;
}

void register_statement_branding_commands(CommandTable& table) {
  table.add("statement_get_branding", get_branding);
  table.add("statement_save_branding", save_branding);
}

}  // namespace mt::statements
