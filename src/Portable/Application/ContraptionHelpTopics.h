#pragma once

#include <map>
#include <string>
#include <string_view>

// The help page of each contraption class. Families of classes that differ
// only in a channel count, a port number or mono and stereo share one page,
// so a page name is not always the class name; the help lookup opens
// "topics/contraption_ref/" + page + ".htm".
//
// The process-wide alias table maps a class name to its page name. It is
// filled with the program's own families on first use; the plug-in registry
// adds each plug-in class with the page "VST_Plugins" and removes it again
// when it unregisters the class's builder, so that a rescan leaves no entry
// behind for a plug-in that is gone. Entries own their texts.
//
// Thread: the GUI thread.

// The table, filled on first use with the program's own families.
const std::map<std::string, std::string, std::less<>>& helpTopicAliases();

// Adds one entry; a class that is already present keeps its first page.
void registerHelpTopicAlias(std::string_view className, std::string_view pageName);
// Removes the class's entry; nothing when it has none.
void unregisterHelpTopicAlias(std::string_view className);

// The page of a class: its entry in the table; else "AuxIn_AuxOut" for a name
// that begins with "AuxIn" or "AuxOut" (the auxiliary endpoints beyond the
// table's 1 to 7); else the class name itself.
std::string helpTopicForContraptionClass(std::string_view className);
