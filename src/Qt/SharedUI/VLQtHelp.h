#pragma once

#include <QtCore/QString>

// The help: pages shown by the toolkit's help viewer, which runs as a child
// process with the program's help collection and takes commands on its
// standard input; and the update check, which opens the product's update
// page in the web browser. One viewer serves every request of the process.
// GUI thread only.

// The namespace the help collection declares; page URLs are
// "qthelp://org.velmora.help/doc/" + page.
inline constexpr const char* helpNamespace = "org.velmora.help";

// Shows a page (a path below the collection's root, such as
// "topics/welcome.htm"), starting the viewer when it does not run. A viewer
// that cannot be started within 30 s is reported in a box; the next request
// tries again.
void displayHelpTopic(const char* page);
// The reference page of a contraption class (its help topic, or its own
// name when it has none).
void displayContraptionHelp(const char* className);
// Opens the update page with the program's version in the query.
void openUpdateCheckPage();

// The viewer program: "assistant" beside the executable, else in the
// toolkit's binaries folder; or the program set below.
QString helpViewerProgram();
// For tests: a stand-in viewer program (empty restores the search).
void setHelpViewerProgram(const QString& program);
// The update page's address.
QString updateCheckUrl();
