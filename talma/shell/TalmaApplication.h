#pragma once

namespace talma {

// Creates the application object under the name "TALMA", the main window,
// and runs the message loop until the program ends.
int RunTalma(int argc, char** argv);

} // namespace talma
