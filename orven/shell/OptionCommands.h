#pragma once

namespace orven {

// The options' share of the set-up: the custom font chooser, the association
// dialog for starting files without an association, and what the Session
// Options need of the remote pane.
void installOptionCommands();

// The list font on the four lists and the two filters (after creation, the
// options, list re-creation).
void applyListFonts();

// 1601: the association dialog with no extension given.
void runAssociateDialog();

} // namespace orven
