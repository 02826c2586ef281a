#pragma once

#include <string>

namespace kestrom {

// The user's home folder: HOME when set and not empty, else the home folder of the current
// user's entry in the user database. Empty when neither gives one. Reads no files.
std::string home_dir();

// The per-user configuration, data and cache folders: XDG_CONFIG_HOME, XDG_DATA_HOME and
// XDG_CACHE_HOME when they hold an absolute path, else ".config", ".local/share" and ".cache"
// in the home folder. Empty when there is neither. Computing them creates nothing.
std::string xdg_config_dir();
std::string xdg_data_dir();
std::string xdg_cache_dir();

// The program's configuration folder: "Kestrom" in the configuration folder, else in the data
// folder, else the relative "./Kestrom". Never empty; creates nothing.
std::string app_config_dir();

}  // namespace kestrom
