#pragma once

// Registers the notes window and the document switcher with the main window
// (their View actions), and the document switcher as the opener of document
// sets, whose changes the window offers to save as it closes. Before the main window is built; the program's start-up and the
// tests that build a whole window call it. GUI thread.
void registerToolWindows();
