#pragma once

#include "Portable/XML/Dom.h"

#include <cstdint>
#include <set>
#include <string>

// The upgrade of XML documents written by older versions ("0.9", "0.95" to
// "0.99") to the form of version 1.00, on the parsed DOM before the document
// reads any section. The file on disk is never touched: the upgraded form
// reaches a file only when the user saves.
//
// Each step rewrites the DOM from one version to the next and stamps its
// output version on the root. Elements are found by tag and attributes,
// never by position. A step never throws for an element an old document may
// lack: what it cannot convert it leaves as it is, and the rest loads. DOM
// failures of other kinds (allocation) end the chain with the edits made so
// far; the caller then drops the DOM.
//
// Thread: the GUI thread; the DOM belongs to the load that runs the chain.

void upgradeTo0_95(const InstancePtr<DOM::Document>& document);
void upgradeTo0_96(const InstancePtr<DOM::Document>& document);
void upgradeTo0_97(const InstancePtr<DOM::Document>& document);
void upgradeTo0_98(const InstancePtr<DOM::Document>& document);
void upgradeTo0_99(const InstancePtr<DOM::Document>& document);
void upgradeTo1_00(const InstancePtr<DOM::Document>& document);

// Walks the ladder once from the top: every step whose input text equals the
// current "version" text exactly runs, and its output becomes the current
// text. Returns the number of steps run ("0.9" runs six, "0.97" three; texts
// such as "0.85", "0.90" or "0.95 " run none).
int32_t runDocumentUpgradeChain(const InstancePtr<DOM::Document>& document);

// True when a document of the current version holds an "SSpat" contraption
// without any property named "RateMode" (in its property list or its
// presets): the spatialiser's behaviour changed for such documents.
bool usesChangedSSpat(const InstancePtr<DOM::Document>& document);

// Rhythmic-unit text for a clock-tick count (96 ticks a whole note): "1/16"
// for 6, "1/64 [3:2]" for 1, "5/96" for 5; empty for 0, for more than 96
// and for negative counts.
std::string clocksToRhythmicUnitText(int32_t ticks);

// Whether the class is one of the 18 mixer classes of version 0.97, and its
// channel count.
bool classifyMixerClass(const std::string& className, int32_t& channels);

// The 346 class names of contraptions that are not plug-ins in a version
// 0.99 document; filled on first use, kept until the program exits.
const std::set<std::string>& builtInClassNames();

// The type name a plug-in registers for the plug-in file a version 0.99
// document names by its path: the file name after the last '\' or '/',
// less a final ".dll", "_dll" (as the legacy text converter writes a point)
// or ".so", with every character outside A-Z, a-z, 0-9 and '_' made '_',
// followed by "?type=vst".
std::string plugInTypeNameForPath(const std::string& path);
