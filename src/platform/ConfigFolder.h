#pragma once

#include <string>

namespace tarvik {

// The folder that holds the settings file and the equalizer preset file:
// "$XDG_CONFIG_HOME/tarvik" when that variable names an absolute folder, otherwise
// "$HOME/.config/tarvik" (HOME falling back to the password database). Empty when no home
// folder can be found at all. No trailing slash.
std::string configFolderPath();

// A base folder of the XDG rules: $variable when it names an absolute folder, otherwise
// "$HOME/underHome". No trailing slash (except for the root folder itself); empty without a
// home folder.
std::string xdgBaseFolder(const char* variable, const char* underHome);

// Creates the folder and any missing parent (new folders get mode 0700, as the XDG rules ask).
// True when the folder exists afterwards; otherwise errorText (when given) tells why.
bool ensureConfigFolder(const std::string& folder, std::string* errorText = nullptr);

} // namespace tarvik
