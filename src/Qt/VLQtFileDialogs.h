#pragma once

class QFileDialog;

// Every file dialog of the program goes through this before it is shown.
// The toolkit's dialog, by default, guesses the type of a file whose name it
// does not know from the file's first bytes, on the GUI thread; in a folder
// such as /proc one read never returns (/proc/kmsg), and the folder is
// remembered, so every later dialog would hang as well. Types and icons here
// come from the names alone, and nothing in a listed folder is opened.
// Also asks for the toolkit's own dialog rather than a desktop's.
void prepareFileDialog(QFileDialog& dialog);
