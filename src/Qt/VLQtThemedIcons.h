#pragma once

#include <QtGui/QIcon>

class QImage;

// The program's icons are light grey pictograms among the resources
// (":/images/..."), drawn once for the dark colour scheme. Loading them
// through these functions makes one set of pictures serve both schemes: a
// grey picture is recoloured to the palette's WindowText colour (inverted
// first on a light palette); a coloured one is left as it is. Everything here
// runs on the GUI thread and reads QApplication::palette().

// Registers the pictures (":/images/...") of this static library, which a
// linker would otherwise leave out; everything that loads them calls it
// first. Repeated calls do nothing.
void initialiseImageResources();

// Whether the application palette is light: its WindowText colour has a
// smaller HSV value than its Window colour.
bool isLightPalette();

// Whether every pixel with an alpha above 32 has red, green and blue within
// 16 of each other; fainter pixels are not looked at.
bool isGreyImage(const QImage& image);

// Recolours a grey image in place so that the reference grey, (230, 230, 230)
// on a dark palette or (25, 25, 25) after the inversion on a light one,
// becomes exactly the palette's WindowText colour and other greys scale with
// it; alpha is kept. Any other image is left unchanged.
void recolourGreyImage(QImage& image);

// An icon of the recoloured image at path for the off state and, for the on
// state, the recoloured image at onPath (or a copy of the off image when
// onPath is null), its colours inverted when invertOn is set. A missing
// resource gives empty images; nothing is reported. The icon does not follow
// later palette changes: its owner makes it again.
QIcon themedIcon(const char* path, const char* onPath = nullptr, bool invertOn = true);

// The tool bars' icon: the image at path, inverted on a light palette when
// it is grey (not recoloured), for the normal mode, and its inversion for
// the selected mode.
QIcon themedIconForToolBar(const char* path);

// Icons used in many places, made on first use and again whenever the
// application palette has changed since (each with its on state inverted).
// Each call returns a copy. The icons go at program exit.
QIcon openIcon();
QIcon closeIcon();
QIcon clearIcon();
// Play when off, the inverted stop picture when on.
QIcon playStopIcon();
QIcon playIcon();
QIcon stopIcon();
QIcon recordIcon();
QIcon mixerMuteIcon();
QIcon mixerSoloIcon();
QIcon folderIcon();
QIcon soundFileIcon();
QIcon documentIcon();
QIcon missingFileIcon();
