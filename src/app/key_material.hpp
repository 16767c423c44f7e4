// The key material of every encrypted container: the machine identifier
// (/etc/machine-id, then /var/lib/dbus/machine-id), else the 64-character
// fallback that the build supplies. Never logged, shown or written to a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mt {

// The first source whose content, less one trailing line feed, is not empty;
// unreadable sources count as absent. Else `fallback`.
std::string read_key_material(const std::vector<std::string>& sources, std::string_view fallback);

std::string machine_key_material();

}  // namespace mt
