/*
 * Decides whether a release manifest offers an update to the running program. The manifest's
 * version and the running one are each parsed into numerals and pre-release identifiers kept as
 * text, then ranked by semantic-version precedence. Only a higher version with an entry for the
 * platform goes on to have its remaining text fields collected into an offer. An empty optional
 * means there is nothing to offer, while a failure means the manifest or a version could not be
 * used.
 */
#include "shell/update_manifest.hpp"

#include <sys/utsname.h>

#include <nlohmann/json.hpp>

#include <vector>

#include "core/request_json.hpp"

namespace mt::shell {
namespace {

using json = nlohmann::ordered_json;

struct SemanticVersion {
  std::string numbers[3];           // major, minor, patch as written (no leading zeros)
  std::vector<std::string> pre;     // pre-release identifiers; empty for a release
};

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool identifier_characters(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
             std::string_view::npos;
}

// Keeps empty parts, so "1..2" gives three and an empty text gives one; the callers' checks on
// each part then refuse such versions.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Build metadata is cut off before the search for "-", because it may hold hyphens itself:
  // "1.0.0+a-b" is a release. It is checked but not stored, so it has no effect on the order.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!identifier_characters(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-x-y" has the
  // single identifier "x-y".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (!identifier_characters(part) || (all_digits(part) && part.size() > 1 && part[0] == '0')) return std::nullopt;
      version.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto numbers = split(text, '.');
  if (numbers.size() != 3) return std::nullopt;
  for (int i = 0; i < 3; ++i) {
    if (!all_digits(numbers[i]) || (numbers[i].size() > 1 && numbers[i][0] == '0')) return std::nullopt;
    version.numbers[i] = std::string(numbers[i]);
  }
  return version;
}

// Numbers of any length, compared as numbers.
int compare_numerals(const std::string& a, const std::string& b) {
  // Without leading zeros, which the parser refuses, the longer numeral is the larger: "10" beats
  // "9". At equal length, text order is numeric order. Nothing is converted, so no numeral can
  // overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare(const SemanticVersion& a, const SemanticVersion& b) {
  for (int i = 0; i < 3; ++i) {
    if (int order = compare_numerals(a.numbers[i], b.numbers[i]); order != 0) return order;
  }
  // A release ranks above its pre-releases.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  // The first differing identifier decides, and a numeric one ranks below a textual one. For
  // "alpha.2" against "alpha.10", "alpha" ties and then 2 is below 10.
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const bool a_number = all_digits(a.pre[i]);
    const bool b_number = all_digits(b.pre[i]);
    int order;
    if (a_number && b_number) order = compare_numerals(a.pre[i], b.pre[i]);
    else if (a_number != b_number) order = a_number ? -1 : 1;
    else order = a.pre[i].compare(b.pre[i]) < 0 ? -1 : (a.pre[i] == b.pre[i] ? 0 : 1);
    if (order != 0) return order;
  }
  // All shared identifiers tie, so the shorter list ranks lower: "alpha" comes before "alpha.1".
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

Result<std::string> text_field(const json& object, const char* name, const std::string& where) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) {
    return fail("the update manifest has no text field `" + std::string(name) + "`" + where);
  }
  return found->get<std::string>();
}

}  // namespace

std::string this_platform() {
  utsname names{};
  ::uname(&names);
  return std::string("linux-") + names.machine;
}

std::optional<int> compare_semantic_versions(std::string_view a, std::string_view b) {
  auto first = parse_semantic_version(a);
  auto second = parse_semantic_version(b);
  if (!first || !second) return std::nullopt;
  return compare(*first, *second);
}

Result<std::optional<OfferedUpdate>> read_update_manifest(std::string_view manifest, std::string_view running,
                                                          const std::string& platform) {
  auto parsed = parse_request_json(manifest);
  if (!parsed || !parsed->is_object()) return fail("the update manifest is not a JSON object");
  const json document = std::move(*parsed);
  OfferedUpdate offer;
  auto version = text_field(document, "version", "");
  if (!version) return fail(version.error());
  offer.version = *version;
  // An empty order can also come from `running` failing to parse, though the message quotes the
  // manifest's version.
  auto order = compare_semantic_versions(offer.version, running);
  if (!order) return fail("the update manifest's version \"" + offer.version + "\" is not a semantic version");

  auto platforms = document.find("platforms");
  if (platforms == document.end() || !platforms->is_object()) {
    return fail("the update manifest has no object field `platforms`");
  }
  // Tested after the checks above, so a malformed `platforms` is an error even when nothing newer
  // is on offer.
  if (*order <= 0) return std::optional<OfferedUpdate>();
  auto entry = platforms->find(platform);
  if (entry == platforms->end()) return std::optional<OfferedUpdate>();
  if (!entry->is_object()) return fail("the update manifest's entry for " + platform + " is not an object");

  // An empty `where` selects the top-level document; otherwise the field is read from the
  // platform's entry and `where` completes the error message.
  for (auto [field, name, where] : {std::tuple{&offer.notes, "notes", std::string()},
                                    std::tuple{&offer.pub_date, "pub_date", std::string()},
                                    std::tuple{&offer.url, "url", " for " + platform},
                                    std::tuple{&offer.signature, "signature", " for " + platform}}) {
    auto text = text_field(where.empty() ? document : *entry, name, where);
    if (!text) return fail(text.error());
    *field = *text;
  }
  return std::optional<OfferedUpdate>(std::move(offer));
}

}  // namespace mt::shell
