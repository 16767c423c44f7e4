// The program's one log writer. Modules log through here under their target
// ("app_lib", "app_lib::zk_protocol", ...); start-up installs the sink that
// writes the log file, and tests install one that collects lines. Without a
// sink, records are dropped.
//
// Never pass key material, terminal passwords or communication keys.
#pragma once

#include <functional>
#include <string_view>

namespace mt::log {

enum class Level { Info, Warn, Error };

using Sink = std::function<void(Level level, std::string_view target, std::string_view message)>;

// Replaces the sink; returns the previous one. Safe to call from any thread.
Sink set_sink(Sink sink);

void write(Level level, std::string_view target, std::string_view message);

inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }

}  // namespace mt::log
