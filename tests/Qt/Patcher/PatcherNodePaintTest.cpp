// How nodes and ports look: each item's own paint drawn into an image ten
// pixels a unit, with the colours of both schemes probed at chosen points.

#include "PatcherPaintSupport.h"
#include "PatcherTestSupport.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QStyleOptionGraphicsItem>

#include <string>

namespace patchertest {
namespace {

// Paints single nodes and ports off screen and compares chosen pixels with colours looked up by
// name in the scene's own table, so the tests pin which named colour is picked and not its RGB
// value. Each case builds or reuses a scene, puts an item into a state, sends it through paintItem
// and reads the image back. The magenta ground is part of the check: a pixel still magenta was not
// painted, and translucent colours are expected blended over it. The colour scheme is global to
// these tests, so it is set before the scene is built.
constexpr double SCALE = 10.0;
const QColor UNTOUCHED(Qt::magenta);

// An item's paint in an image whose pixel (originX, originY) is the item's
// origin.
QImage paintItem(QGraphicsItem* item, double originX, double originY, bool hovered = false)
{
    // Translation comes before scaling so that the origin is given in pixels; the other way round
    // it would be multiplied by ten. With origin (50, 100), the item's point (2, 0) lands on pixel
    // (70, 100).
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(UNTOUCHED);
    QPainter painter(&image);
    painter.translate(originX, originY);
    painter.scale(SCALE, SCALE);
    // No view prepares the style option here, so hover is passed in by the caller and selection is
    // copied from the item.
    QStyleOptionGraphicsItem option;
    if (hovered)
        option.state |= QStyle::State_MouseOver;
    if (item->isSelected())
        option.state |= QStyle::State_Selected;
    item->paint(&painter, &option, nullptr);
    // Ends the painting before the image is handed out, so no painter is still active on it.
    painter.end();
    return image;
}

QColor probe(const QImage& image, double originX, double originY, double x, double y)
{
    // The cast cuts off the fraction: with origin (200, 100), the point (0.05, -3.25) gives 200.5
    // and 67.5, which is pixel (200, 67).
    return image.pixelColor(int(originX + x * SCALE), int(originY + y * SCALE));
}

TEST(PatcherNodePaint, FillAndPenFollowTheStateHoverAndSelection)
{
    struct Case
    {
        const char* name;
        int state;
        bool selected;
        bool hovered;
        const char* fill;
        // Null when the point outside the body must stay unpainted.
        const char* line;
    };
    // The first three rows are selected as well, to show that these states outrank selection: a
    // ghost that is both selected and hovered keeps the plain SchematicFill. Among normal nodes,
    // hovering a selected one changes its line as well as its fill, from HighlightedSchematicLine
    // to SchematicLine.
    const Case table[] = {
        {"dragged", PatcherNode::NodeDragged, true, false, "HighlightedActivatedSchematicFill",
         "ActivatedSchematicLine"},
        {"placeholder", PatcherNode::NodePlaceholder, true, false, "ActivatedSchematicFill",
         "ActivatedSchematicFill"},
        {"ghost", PatcherNode::NodeGhost, true, true, "SchematicFill", "SchematicFill"},
        {"hovered selected", PatcherNode::NodeNormal, true, true, "HighlightedHoveredSchematicFill",
         "SchematicLine"},
        {"hovered", PatcherNode::NodeNormal, false, true, "HoveredSchematicFill", nullptr},
        {"selected", PatcherNode::NodeNormal, true, false, "HighlightedSchematicFill",
         "HighlightedSchematicLine"},
        {"normal", PatcherNode::NodeNormal, false, false, "SchematicFill", nullptr},
    };
    for (int scheme :
         {int(AppearanceSettings::LIGHT_COLOUR_SCHEME), int(AppearanceSettings::DARK_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        for (const Case& c : table) {
            const std::string name = std::string(schemeName(scheme)) + " " + c.name;
            PatcherScene scene;
            PatcherNode* node = scene.createNode(0, 0, "", 0, 0, 0, 0, nullptr);
            // Shown before it is selected, because Qt does not let an invisible item become
            // selected.
            node->show();
            node->setSelected(c.selected);
            node->setState(c.state);
            const QImage image = paintItem(node, 50, 100, c.hovered);
            // Inside the body, left of the label's text.
            // Translucent colours show over the image's own.
            EXPECT_TRUE(near(probe(image, 50, 100, 2, 0), over(scene.colours()->colour(c.fill), UNTOUCHED)))
                << name;
            // Half a unit outside the body's left edge: on the 2-unit pen of a
            // selected node, beyond the one-pixel pen otherwise.
            const QColor outside = probe(image, 50, 100, -0.5, 0);
            // The probe reads pixel 45, five pixels left of the edge at 50. A 2-unit pen centred
            // on the edge reaches ten pixels out and covers it, while a one-pixel pen does not.
            if (c.line != nullptr)
                EXPECT_TRUE(near(outside, over(scene.colours()->colour(c.line), UNTOUCHED))) << name;
            else
                EXPECT_EQ(outside, UNTOUCHED) << name;
        }
    }
}

TEST(PatcherPortPaint, LevelStateAndConnectionPickTheColours)
{
    // An inlet tab spans x -4.8 .. 4.8 and y -6.4 .. -0.4. At level 0.5 the
    // state fill keeps x -2.4 .. 2.4, y -4.8 .. -1.8; the band outside it
    // shows the level colour.
    struct Case
    {
        const char* name;
        int state;
        float level;
        const char* centre; // null: the colour midway between minimum and maximum
        // Null, as for the centre, means the midway colour.
        const char* band;
    };
    // At level 0 the state fill covers the whole tab, so centre and band agree. At 0.5 it shrinks
    // to half in both directions, from 9.6 by 6 units to 4.8 by 3, and uncovers the level colour,
    // for a hovered port too. At 2.0 the overload colour takes both places.
    const Case table[] = {
        {"silent", PatcherPort::PortNormal, 0.0f, "AlternateSchematicFill", "AlternateSchematicFill"},
        {"half", PatcherPort::PortNormal, 0.5f, "AlternateSchematicFill", nullptr},
        {"overload", PatcherPort::PortNormal, 2.0f, "ValueIndicatorOverload", "ValueIndicatorOverload"},
        {"dragged node", PatcherPort::PortOfDraggedNode, 0.0f, "HighlightedActivatedAlternateSchematicFill",
         "HighlightedActivatedAlternateSchematicFill"},
        {"ghost", PatcherPort::PortOfGhost, 0.0f, "SchematicFill", "SchematicFill"},
        {"hovered", PatcherPort::PortHovered, 0.0f, "HoveredAlternateSchematicFill",
         "HoveredAlternateSchematicFill"},
        {"hovered end", PatcherPort::PortHoveredPotentialEnd, 0.5f, "HoveredAlternateSchematicFill", nullptr},
        {"potential end", PatcherPort::PortPotentialEnd, 0.0f, "ActivatedAlternateSchematicFill",
         "ActivatedAlternateSchematicFill"},
    };
    for (int scheme :
         {int(AppearanceSettings::LIGHT_COLOUR_SCHEME), int(AppearanceSettings::DARK_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        for (const Case& c : table) {
            const std::string name = std::string(schemeName(scheme)) + " " + c.name;
            PatcherScene scene;
            // One audio inlet and nothing else, which is the port painted below.
            PatcherNode* node = scene.createNode(0, 0, "n", 1, 0, 0, 0, nullptr);
            node->show();
            PatcherPort* port = node->audioInlets()[0];
            port->setState(c.state);
            port->setLevel(c.level);
            const AppearanceColours& colours = *scene.colours();
            const QColor low = colours.colour("ValueIndicatorMinimum");
            const QColor high = colours.colour("ValueIndicatorMaximum");
            // The added half rounds the mean to the nearest whole channel value when it is cut to
            // an int: 10 and 21 give 15.5, then 16, while 10 and 20 give 15.5, then 15.
            const QColor midway((low.red() + high.red()) / 2.0 + 0.5,
                                (low.green() + high.green()) / 2.0 + 0.5,
                                (low.blue() + high.blue()) / 2.0 + 0.5);
            const QColor centre = c.centre != nullptr ? colours.colour(c.centre) : midway;
            const QColor band = c.band != nullptr ? colours.colour(c.band) : midway;
            const QImage image = paintItem(port, 200, 100);
            // The three probes hit pixels (200, 67) inside the shrunken fill, (160, 67) in the
            // band to its left and (240, 40) in the band above and to its right, so a fill shrunk
            // in only one direction is noticed.
            EXPECT_LE(colourDistance(probe(image, 200, 100, 0.05, -3.25), centre), 1) << name;
            EXPECT_LE(colourDistance(probe(image, 200, 100, -4.0, -3.25), band), 1) << name;
            EXPECT_LE(colourDistance(probe(image, 200, 100, 4.0, -5.95), band), 1) << name;
        }
    }
}

TEST(PatcherPortPaint, APlaceholdersPortDrawsNothingAndTheOutlineTellsConnectedFromUnconnected)
{
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    PatcherScene scene;
    // Two outlets, of which only the first gets connected, so both kinds of outline come from one
    // node.
    PatcherNode* from = scene.createNode(0, 0, "from", 0, 2, 0, 0, nullptr);
    PatcherNode* to = scene.createNode(0, 100, "to", 1, 0, 0, 0, nullptr);
    from->show();
    to->show();
    scene.createAudioConnection(from, to, 0, 0, nullptr);

    // This inlet is connected, and as a placeholder's port it must still leave every pixel of the
    // image as it was.
    PatcherPort* placeholderPort = to->audioInlets()[0];
    placeholderPort->setState(PatcherPort::PortOfPlaceholder);
    const QImage nothing = paintItem(placeholderPort, 200, 100);
    EXPECT_EQ(nothing, [] {
        QImage blank(400, 200, QImage::Format_ARGB32);
        blank.fill(UNTOUCHED);
        return blank;
    }());

    // The one-pixel pen runs along the outlet tab's left side, x -4.8: look
    // for it in the pixel columns around that edge, halfway down the tab.
    struct Case
    {
        const char* name;
        PatcherPort* port;
        const char* line;
    };
    const Case table[] = {
        {"connected", from->audioOutlets()[0], "SchematicLine"},
        {"unconnected", from->audioOutlets()[1], "UnconnectedSchematicLine"},
    };
    for (const Case& c : table) {
        const QImage image = paintItem(c.port, 200, 100);
        const QColor expected = scene.colours()->colour(c.line);
        bool found = false;
        // Columns 151 to 153 stand for x -4.9 to -4.7 and row 130 for y 3. One exact match is
        // enough, since rounding may put the thin line on either side of column 152.
        for (int column = 200 - 49; column <= 200 - 47; ++column)
            found = found || image.pixelColor(column, 100 + 30) == expected;
        EXPECT_TRUE(found) << c.name;
    }
    // If the scheme gave both outlines the same colour, the loop above would pass even for a port
    // that ignored its connection.
    ASSERT_NE(scene.colours()->colour("SchematicLine"), scene.colours()->colour("UnconnectedSchematicLine"));
}

} // namespace
} // namespace patchertest
