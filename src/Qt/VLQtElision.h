#pragma once

#include <QtCore/QString>

class PortableFilePath;
class QFont;

// Shortening of texts and file paths to a width in pixels, for menu entries,
// table cells and labels. Widths are measured with the given font's metrics;
// the ellipsis "..." is reserved the width of "... " (a small margin). Every
// text returned has its ampersands doubled, so that menus, buttons and
// labels with a buddy show them literally; what draws its text as it is
// shows unescapeAmpersands of it. GUI thread (font metrics); meant for short
// texts: the functions measure one candidate per character dropped.

// A tool tip that shows text as it is. A tool tip takes a text that looks
// like markup ("<b>Out</b>") as markup, so such a text is handed over
// escaped, in markup that keeps its spaces; any other text as it is.
QString plainToolTip(const QString& text);

// text with every '&' doubled.
QString escapeAmpersands(const QString& text);

// What an escaped text stands for: every "&&" back to '&'. For widgets that
// draw their text as it is: item views, and labels without a buddy.
QString unescapeAmpersands(const QString& text);

// text when it fits maximumWidth; else its longest shorter prefix that fits
// together with the ellipsis, followed by "..."; "..." alone when not even
// the first character fits.
QString elideText(int maximumWidth, const QString& text, const QFont& font);

// The path's file name; when it is too wide, "..." and as much of the end of
// the name (with its extension) as fits. Empty for an empty path.
QString elideFileName(const PortableFilePath& path, const QFont& font, int maximumWidth);

// The whole native path when it fits; else the root and the file name with
// as many folders from both ends as fit around "...", those nearest the file
// first; failing that, the file name alone, or its elided tail. Empty for an
// empty path. A path on a network host is shown with its "//host/" root.
QString elidePath(const PortableFilePath& path, const QFont& font, int maximumWidth);
