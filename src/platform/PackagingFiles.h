#pragma once

#include <string_view>

// The files of packaging/, as the package installs them (built into the program).
std::string_view packagedDesktopEntry(); // tarvik.desktop, with the plain "Exec=tarvik %f"
std::string_view packagedMimeInfo();     // tarvik.xml, the playlist type
std::string_view packagedIcon();         // tarvik.svg, the application icon
