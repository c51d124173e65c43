#pragma once

#include <string>
#include <vector>

namespace tarvik {

// What the command line asks of the program before any window exists.
struct ProgramRequest {
    enum class Action { OpenWindow, ShowHelp, ShowVersion, RegisterFileTypes, UnregisterFileTypes };
    Action action = Action::OpenWindow;
    std::string commandLine; // the arguments joined: the path to open
};

// Options start with "--" and stand alone; everything else is the path (see joinArguments).
ProgramRequest readProgramRequest(const std::vector<std::string>& arguments);

// The program: the window when a display is there; without one it says so and plays an
// audio file named on the command line in the terminal. Returns the exit status.
int runTarvik(int argc, char** argv);

} // namespace tarvik
