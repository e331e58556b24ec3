#pragma once

// Shows the crash report in the file in a critical box titled "Velmora" and
// returns 0 when it is closed; 1 when the file cannot be read. Makes the
// toolkit's application object for the box alone.
int showCrashReportBox(int argc, char** argv, const char* reportFile);

// Shows the report of a plug-in's fault outside its guarded calls, written
// by the crashed program (isVstModuleCrashReportFile), in the plug-in crash
// dialog; returns 0 when it is closed, 1 when the file cannot be read.
int showPluginFaultReport(int argc, char** argv, const char* reportFile);
