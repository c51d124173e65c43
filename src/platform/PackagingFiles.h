#pragma once

#include <string_view>

namespace tarvik {

// The files of packaging/, as the package installs them (built into the program).
// The desktop entry org.tarvik.Tarvik.desktop, with the plain "Exec=tarvik %f".
std::string_view packagedDesktopEntry();
// tarvik.xml, the playlist type.
std::string_view packagedMimeInfo();
// tarvik.svg, the application icon.
std::string_view packagedIcon();

} // namespace tarvik
