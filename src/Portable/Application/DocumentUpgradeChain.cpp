/*
 * Brings a parsed XML document from version 0.9 up to 1.00 by rewriting its DOM tree in place.
 * runDocumentUpgradeChain reads the root's version and climbs a ladder of upgrade functions, each
 * of which runs its conversions over the whole tree and then stamps the version it reached. The
 * conversions collect their elements into a list first and edit the tree afterwards. Later rungs
 * rely on the tags and attribute names that earlier ones write, so order matters both on the
 * ladder and inside some rungs. Old mixer, bus and plug-in class names are interpreted here too.
 */
#include "Portable/Application/DocumentUpgradeChain.h"

#include "Portable/Application/ContraptionNaming.h"
#include "Portable/Foundation/TextConversion.h"
#include "Portable/XML/XmlReading.h"

#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <vector>

namespace {

using ElementPtr = InstancePtr<DOM::Element>;
using DocumentPtr = InstancePtr<DOM::Document>;

// Every descendant element of that tag, in document order, as it stands now:
// replacing or removing elements during the walk does not disturb the list,
// and elements made during the walk are not in it.
std::vector<ElementPtr> elementsByTag(const ElementPtr& element, const std::string& tag)
{
    std::vector<ElementPtr> result;
    // A null element gives an empty list, so a caller may pass the root of a document without
    // looking at it first; usesChangedSSpat relies on this.
    if (!element)
        return result;
    const InstancePtr<DOM::NodeList> list = element->getElementsByTagName(tag);
    const int32_t length = list->getLength();
    result.reserve(static_cast<std::size_t>(length));
    for (int32_t i = 0; i < length; ++i)
        if (ElementPtr found = list->item(i).castToElement())
            result.push_back(std::move(found));
    return result;
}

// Null when the parent is not an element, as for the root, whose parent is the document node. A
// null node is accepted, so two calls can be nested to reach a grandparent.
ElementPtr parentElement(const InstancePtr<DOM::Node>& node)
{
    return node ? node->getParentNode().castToElement() : ElementPtr();
}

// Callers ask this before they overwrite the first child's node value: by the DOM standard,
// setting the node value of an element node has no effect.
bool firstChildIsText(const ElementPtr& element)
{
    const InstancePtr<DOM::Node> child = element->getFirstChild();
    return child && (child->getNodeType() == DOM::Node::TEXT_NODE ||
                     child->getNodeType() == DOM::Node::CDATA_SECTION_NODE);
}

// An old element's first child (normally its text) moves into a new element
// of the new tag, which takes the old one's place.
void retagElement(const DocumentPtr& document, const ElementPtr& element, const std::string& tag)
{
    const InstancePtr<DOM::Node> parent = element->getParentNode();
    if (!parent)
        return;
    const ElementPtr replacement = document->createElement(tag);
    // Only the first child is carried over; attributes and further children of the old element go
    // away with it. The child is taken out of the old element and the same node is put into the
    // new one.
    if (const InstancePtr<DOM::Node> child = element->getFirstChild())
        replacement->appendChild(element->removeChild(child));
    // The DOM takes the new node first and the node to be replaced second.
    parent->replaceChild(replacement, element);
}

// A new element of the new type tag, holding the old element's text, takes
// the old one's place.
void retypeValue(const DocumentPtr& document, const ElementPtr& element, const std::string& tag)
{
    const InstancePtr<DOM::Node> parent = element->getParentNode();
    if (!parent)
        return;
    const ElementPtr replacement = document->createElement(tag);
    // The text is copied into a fresh text node rather than moved. Attributes of the old element
    // are not copied.
    replacement->appendChild(document->createTextNode(elementText(element)));
    parent->replaceChild(replacement, element);
}

void renameAttribute(const ElementPtr& element, const char* from, const char* to)
{
    // The new attribute is written even when the old one is absent, and the DOM reads an absent
    // attribute as an empty string. A caller that must not leave an empty attribute behind tests
    // for the old one first.
    element->setAttribute(to, element->getAttribute(from));
    element->removeAttribute(from);
}

void removeFromParent(const ElementPtr& element)
{
    if (const InstancePtr<DOM::Node> parent = element->getParentNode())
        parent->removeChild(element);
}

// The element is returned without a parent; the caller has to put it into the tree.
ElementPtr newValueElement(const DocumentPtr& document, const std::string& tag, const std::string& text)
{
    const ElementPtr value = document->createElement(tag);
    value->appendChild(document->createTextNode(text));
    return value;
}

// A "property" appended as the last child of a property list ("properties"
// or a "preset"); with an index the "index" attribute comes first.
void appendProperty(const DocumentPtr& document, const ElementPtr& list, const char* index,
                    const std::string& name, const std::string& valueTag, const std::string& valueText)
{
    const ElementPtr property = document->createElement("property");
    // The additions for 0.96 pass an index; those for 1.00 pass null, and their properties carry a
    // name alone.
    if (index != nullptr)
        property->setAttribute("index", index);
    property->setAttribute("name", name);
    property->appendChild(newValueElement(document, valueTag, valueText));
    list->appendChild(property);
}

// The property lists of a contraption: its "properties" elements, then its
// presets.
std::vector<ElementPtr> propertyLists(const ElementPtr& contraption)
{
    std::vector<ElementPtr> lists = elementsByTag(contraption, "properties");
    for (ElementPtr& preset : elementsByTag(contraption, "preset"))
        lists.push_back(std::move(preset));
    return lists;
}

// A missing and an unreadable attribute both give the fallback. It is returned explicitly, so the
// result does not depend on what a failed conversion leaves in value.
int32_t attributeInteger(const ElementPtr& element, const char* name, int32_t missing)
{
    int32_t value = missing;
    return stringToLong(element->getAttribute(name), value) ? value : missing;
}

int32_t textInteger(const std::string& text, int32_t unreadable)
{
    int32_t value = unreadable;
    return stringToLong(text, value) ? value : unreadable;
}

void setVersion(const DocumentPtr& document, const char* version)
{
    if (const ElementPtr root = document->getDocumentElement())
        root->setAttribute("version", version);
}

// ---- 0.9 to 0.95

void convertSoundfileStrings(const DocumentPtr& document, const ElementPtr& root)
{
    static const std::array<std::string_view, 6> fileNames = {"File",   "File_1", "File_2",
                                                              "File_3", "File_4", "File_5"};
    for (const ElementPtr& string : elementsByTag(root, "string")) {
        const ElementPtr parent = parentElement(string);
        if (!parent)
            continue;
        // The name on the direct parent decides, whatever tag that parent has. Strings under any
        // other name keep their tag, and the file text itself is not altered.
        const std::string name = parent->getAttribute("name");
        for (const std::string_view fileName : fileNames)
            if (name == fileName) {
                retagElement(document, string, "soundfile");
                break;
            }
    }
}

bool isMutesName(const std::string& name)
{
    // Exactly one character may follow the prefix: "Mutes_3" matches, "Mutes_12" does not. The
    // callers depend on that when they take everything from position 6 as the channel.
    return name.size() == 7 && name.starts_with("Mutes_");
}

// Text that cannot be read as a bool counts as false, so the inversion in convertMutesToEnables
// turns it into an enabled channel.
bool readsTrue(const std::string& text)
{
    bool value = false;
    return stringToBool(text, value) && value;
}

// A mute becomes an enable, so everything that carries the value must be inverted along with the
// name: the stored value, the MIDI mapping and the automation points. Leaving one of them out
// would make that source act the wrong way round.
void convertMutesToEnables(const ElementPtr& root)
{
    for (const ElementPtr& property : elementsByTag(root, "property")) {
        const std::string name = property->getAttribute("name");
        if (!isMutesName(name))
            continue;
        // "Mutes_3" with the value true becomes "Enable_3" with the value "0". The rename does not
        // wait for the value: a property without a readable bool element still gets its new name.
        property->setAttribute("name", "Enable_" + name.substr(6));
        const ElementPtr value = findDescendantElement(property, "bool");
        if (value && firstChildIsText(value))
            value->getFirstChild()->setNodeValue(readsTrue(elementText(value)) ? "0" : "1");
    }
    for (const ElementPtr& sources : elementsByTag(root, "property-sources")) {
        const std::string name = sources->getAttribute("property-name");
        if (!isMutesName(name))
            continue;
        sources->setAttribute("property-name", "Enable_" + name.substr(6));
        // The controller's direction is flipped, so the same controller position goes on muting
        // the channel it muted before. A mapping without the attribute counts as not inverted and
        // therefore becomes inverted.
        if (const ElementPtr midi = findDescendantElement(sources, "midi-controller"))
            midi->setAttribute("invert", attributeAsBool(midi, "invert", false) ? "0" : "1");
        // Written as words, so that the list stays a bool list: numbers
        // would make it a double list, which a bool controller never reads.
        for (const ElementPtr& value : elementsByTag(sources, "value"))
            if (firstChildIsText(value))
                value->getFirstChild()->setNodeValue(readsTrue(elementText(value)) ? "false" : "true");
    }
}

// The text of the last direct child element of that tag; "0" when there is
// none.
std::string rangeBoundText(const ElementPtr& value, const std::string& tag)
{
    std::string text = "0";
    // Direct children only. Text nodes between the elements, such as indentation, cast to null and
    // are passed over.
    for (InstancePtr<DOM::Node> child = value->getFirstChild(); child; child = child->getNextSibling())
        if (const ElementPtr element = child.castToElement(); element && element->getTagName() == tag)
            text = elementText(element);
    return text;
}

void convertTimepointLists(const DocumentPtr& document, const ElementPtr& root)
{
    // A list of "value" elements becomes one element whose text holds a line per point. The type
    // of the list, which the old form left to its values, moves into the new tag.
    for (const ElementPtr& timepoints : elementsByTag(root, "timepoints")) {
        const InstancePtr<DOM::Node> parent = timepoints->getParentNode();
        if (!parent)
            continue;
        const std::vector<ElementPtr> values = elementsByTag(timepoints, "value");
        // The type is read from the first value, so a list without points has none to give; it is
        // removed instead of being converted.
        if (values.empty()) {
            parent->removeChild(timepoints);
            continue;
        }
        // The timepoints element sits inside a source element, and the tag of what encloses that
        // source tells preset lists from property lists.
        const ElementPtr grandparent = parentElement(parent);
        std::string tag;
        bool range = false;
        // Preset lists are recognised by their place and tested first, so their content has no say
        // in the tag. For the others the first value decides for the whole list: a "min" below it
        // makes it a range list.
        if (grandparent && grandparent->getTagName() == "preset-sources") {
            tag = "preset-timepoints";
        } else if (findDescendantElement(values.front(), "min")) {
            tag = "range-timepoints";
            range = true;
        } else {
            // The comparison is exact and in lower case. Any other first value, "1" and "0"
            // included, makes the list a double list.
            const std::string first = elementText(values.front());
            tag = first == "true" || first == "false" ? "bool-timepoints" : "double-timepoints";
        }
        // The text opens with a line break, then each point ends its own line. A range point at
        // time 96 with min 0.2 and max 0.8 gives "96", tab, "0.2", tab, "0.8"; a plain point has
        // one field after the time.
        std::string text = "\n";
        for (const ElementPtr& value : values) {
            text += value->getAttribute("time");
            text += '\t';
            if (range) {
                text += rangeBoundText(value, "min");
                text += '\t';
                text += rangeBoundText(value, "max");
            } else {
                text += elementText(value);
            }
            text += '\n';
        }
        parent->replaceChild(newValueElement(document, tag, text), timepoints);
    }
}

void convertUnsignedIntegers(const DocumentPtr& document, const ElementPtr& root)
{
    // The later steps search for "int" alone, so a value still tagged "uint" would pass through
    // them unconverted.
    for (const ElementPtr& value : elementsByTag(root, "uint"))
        retagElement(document, value, "int");
}

void renamePropertyIds(const ElementPtr& root)
{
    // The conversions for 0.97 and 1.00 look attributes up under the new names. The automation
    // elements are tested first, so one that had no id does not gain an empty index.
    for (const ElementPtr& property : elementsByTag(root, "property"))
        renameAttribute(property, "id", "index");
    for (const ElementPtr& sources : elementsByTag(root, "property-sources"))
        renameAttribute(sources, "property-id", "property-index");
    for (const char* tag : {"automation-controller", "automation-view"})
        for (const ElementPtr& element : elementsByTag(root, tag))
            if (!element->getAttribute("property-id").empty())
                renameAttribute(element, "property-id", "property-index");
}

void convertConnections(const DocumentPtr& document, const ElementPtr& root)
{
    for (const ElementPtr& connection : elementsByTag(root, "connection")) {
        const InstancePtr<DOM::Node> parent = connection->getParentNode();
        if (!parent)
            continue;
        // The four attributes below are all that is carried over; anything else on or inside the
        // old connection is dropped with it.
        const ElementPtr audio = document->createElement("audio-connection");
        audio->setAttribute("from", connection->getAttribute("src"));
        audio->setAttribute("from-outlet", connection->getAttribute("src-outlet"));
        audio->setAttribute("to", connection->getAttribute("dest"));
        audio->setAttribute("to-inlet", connection->getAttribute("dest-inlet"));
        parent->replaceChild(audio, connection);
    }
}

// ---- 0.95 to 0.99

void addPropertiesFor0_96(const DocumentPtr& document, const ElementPtr& root)
{
    // One property that a class gains in 0.96, with the value given to documents that lack it. The
    // index is kept as text because it is written straight into the attribute.
    struct Addition
    {
        std::string_view className;
        const char* index;
        const char* name;
        const char* valueTag;
        const char* valueText;
    };
    static const std::array<Addition, 4> additions = {{
        {"SDelay", "5", "FeedbackMode", "enum", "3"},
        {"BubbleBlower", "12", "Decorrelation", "double", "0"},
        {"VERoduvuzire", "15", "Decorrelation", "double", "0"},
        {"Rodazovad", "17", "Decorrelation", "double", "0"},
    }};
    // Each addition goes into the presets as well as the current properties, so both kinds of list
    // hold the same set of properties afterwards.
    for (const ElementPtr& contraption : elementsByTag(root, "contraption")) {
        const std::string className = contraption->getAttribute("class");
        for (const Addition& addition : additions)
            if (className == addition.className)
                for (const ElementPtr& list : propertyLists(contraption))
                    appendProperty(document, list, addition.index, addition.name, addition.valueTag,
                                   addition.valueText);
    }
}

void convertDelayIntegersToDoubles(const DocumentPtr& document, const ElementPtr& root)
{
    static const std::array<std::string_view, 5> names = {"LeftDelay", "RightDelay", "RecordDuration",
                                                          "BarCount", "Phase"};
    // The parent's name alone selects the value; the class of the contraption is not consulted.
    // The text stays the same, so "480" is simply tagged as a double.
    for (const ElementPtr& value : elementsByTag(root, "int")) {
        const ElementPtr parent = parentElement(value);
        if (!parent)
            continue;
        const std::string name = parent->getAttribute("name");
        for (const std::string_view candidate : names)
            if (name == candidate) {
                retypeValue(document, value, "double");
                break;
            }
    }
}

void removeMixerSourceIndices(const ElementPtr& root)
{
    for (const ElementPtr& sources : elementsByTag(root, "property-sources")) {
        // Two levels up: the parent of the sources is their container, and the contraption is
        // above that. Either step may come out null, which skips the element.
        const ElementPtr contraption = parentElement(parentElement(sources));
        int32_t channels = 0;
        // Mixer property indices move in this version, see shiftMixerAutomationViewIndices.
        // Sources drop the old index instead of having it recomputed and keep their property name.
        if (contraption && classifyMixerClass(contraption->getAttribute("class"), channels))
            sources->removeAttribute("property-index");
    }
}

void shiftMixerAutomationViewIndices(const ElementPtr& root)
{
    // The first mixer of a name holds it.
    std::map<std::string, int32_t> mixers;
    // The map is filled completely before the first view is looked at, so it does not matter
    // whether a view comes before or after its contraption in the document.
    for (const ElementPtr& contraption : elementsByTag(root, "contraption")) {
        int32_t channels = 0;
        if (classifyMixerClass(contraption->getAttribute("class"), channels))
            mixers.emplace(contraption->getAttribute("name"), channels);
    }
    for (const ElementPtr& view : elementsByTag(root, "automation-view")) {
        const auto mixer = mixers.find(view->getAttribute("contraption-name"));
        if (mixer == mixers.end())
            continue;
        const int32_t channels = mixer->second;
        // A missing or unreadable index becomes -1 and, like index 0, stays as it is. From 1 on
        // the index moves up by twice the channels plus one: on a four-channel mixer 3 becomes 3 +
        // 8 + 1 = 12. A second run would move it again, so this must run once per document.
        const int32_t index = attributeInteger(view, "property-index", -1);
        // Within 32 bits: a document index past the range stays as it is.
        if (index >= 1 && index <= INT32_MAX - 2 * channels - 1)
            view->setAttribute("property-index", longToString(index + 2 * channels + 1));
    }
}

void addNonLinearScaleFlags(const ElementPtr& root)
{
    for (const ElementPtr& controller : elementsByTag(root, "midi-controller"))
        controller->setAttribute("use-non-linear-scale", "0");
}

// A plain comparison does not depend on the locale and is defined for negative char values, which
// std::isdigit is not.
bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

void renameBussClasses(const ElementPtr& root)
{
    for (const ElementPtr& contraption : elementsByTag(root, "contraption")) {
        const std::string className = contraption->getAttribute("class");
        // The length test comes first because the following tests index into the name.
        if (className.size() < 6 || (className[0] != 'M' && className[0] != 'S'))
            continue;
        // Six characters put "Buss" at position 2, as in "M4Buss"; seven put it at position 3, as
        // in "S12Buss". Cutting the last letter gives "M4Bus" and "S12Bus", the spellings in
        // builtInClassNames. Without this rename markPlugInClasses would take the old names for
        // plug-in paths.
        const std::size_t buss = className.find("Buss");
        const bool six = className.size() == 6 && buss == 2 && isDecimalDigit(className[1]);
        const bool seven = className.size() == 7 && buss == 3 && isDecimalDigit(className[2]);
        if (six || seven)
            contraption->setAttribute("class", className.substr(0, className.size() - 1));
    }
}

// ---- 0.99 to 1.00: clock-synchronised properties and snapshots

void addNamedProperty(const DocumentPtr& document, const ElementPtr& contraption, const std::string& name,
                      const std::string& valueTag, const std::string& valueText)
{
    for (const ElementPtr& list : propertyLists(contraption))
        appendProperty(document, list, nullptr, name, valueTag, valueText);
}

void convertClocksPropertyToRhythmicUnit(const DocumentPtr& document, const ElementPtr& contraption,
                                         const std::string& oldName, const std::string& newName)
{
    // The search covers the whole contraption, so its presets are converted together with its
    // current properties.
    for (const ElementPtr& property : elementsByTag(contraption, "property")) {
        if (property->getAttribute("name") != oldName)
            continue;
        const ElementPtr value = findDescendantElement(property, "int");
        // Without its value the property is left as it was: the reader
        // reports what it cannot place, and the rest loads.
        if (!value)
            continue;
        property->setAttribute("name", newName);
        // The value was found below the property, so it has a parent. A count of 6 becomes "1/16"
        // and 5 becomes "5/96"; an unreadable count is taken as 0, which gives an empty text.
        const InstancePtr<DOM::Node> parent = value->getParentNode();
        parent->replaceChild(newValueElement(document, "rhythmic-unit",
                                             clocksToRhythmicUnitText(textInteger(elementText(value), 0))),
                             value);
    }
    // MIDI mappings and automation of tick counts have no rhythmic-unit form.
    for (const ElementPtr& sources : elementsByTag(contraption, "property-sources"))
        if (sources->getAttribute("property-name") == oldName)
            removeFromParent(sources);
}

void convertIntegerPropertyToDouble(const DocumentPtr& document, const ElementPtr& contraption,
                                    const std::string& oldName, const std::string* newName)
{
    // The text of the value is kept and only its type changes. A null newName means that the
    // property keeps its name.
    for (const ElementPtr& property : elementsByTag(contraption, "property")) {
        if (property->getAttribute("name") != oldName)
            continue;
        if (newName != nullptr)
            property->setAttribute("name", *newName);
        if (const ElementPtr value = findDescendantElement(property, "int"))
            retypeValue(document, value, "double");
    }
    // Unlike the conversion to rhythmic units, this one keeps the MIDI mappings and automation,
    // because a varying number is still a number. They must follow the rename or they would refer
    // to a property that no longer exists.
    for (const ElementPtr& sources : elementsByTag(contraption, "property-sources")) {
        if (sources->getAttribute("property-name") != oldName)
            continue;
        if (newName != nullptr)
            sources->setAttribute("property-name", *newName);
        // The text format is the same for both types, so changing the tag is enough. Lists from
        // convertTimepointLists are never tagged "int-timepoints" and need nothing here.
        if (const ElementPtr list = findDescendantElement(sources, "int-timepoints"))
            retypeValue(document, list, "double-timepoints");
    }
}

bool isQuantizeClocksMapped(const ElementPtr& contraption)
{
    // An entry for the property is enough; what it contains is not examined.
    for (const ElementPtr& sources : elementsByTag(contraption, "property-sources"))
        if (sources->getAttribute("property-name") == "QuantizeClocks")
            return true;
    return false;
}

bool isPropertyRestoredBySnapshots(const std::vector<ElementPtr>& masks, const std::string& name,
                                   int32_t index)
{
    for (const ElementPtr& mask : masks) {
        if (mask->getAttribute("contraption-name") != name)
            continue;
        // The first entry with this index decides. A mask of the right name without such an entry
        // lets the search go on to the next mask, and if none has one the property counts as not
        // restored.
        for (const ElementPtr& entry : elementsByTag(mask, "property-snapshot-restore-mask"))
            if (attributeInteger(entry, "property-index", -1) == index)
                return attributeInteger(entry, "restore", 0) == 1;
    }
    return false;
}

// The common text of the candidates' first "int" values: empty when they
// differ or when there is no candidate.
class CommonText
{
public:
    // False once two texts differed.
    bool add(const std::string& text)
    {
        // An empty result means that nothing has been collected yet, so a leading empty text is
        // replaced by the next one. "6" and "6" give "6"; "6" and "12" give an empty result. After
        // a false the caller must stop adding, because the cleared result would accept the next
        // text as if it were the first.
        if (result_.empty()) {
            result_ = text;
            return true;
        }
        if (text != result_) {
            result_.clear();
            return false;
        }
        return true;
    }
    const std::string& result() const { return result_; }

private:
    std::string result_;
};

std::string intText(const ElementPtr& element)
{
    return elementText(findDescendantElement(element, "int"));
}

std::string commonQuantizeClocksValue(const ElementPtr& contraption)
{
    CommonText common;
    // Current properties and presets are compared together; the loop ends at the first difference,
    // as CommonText requires.
    for (const ElementPtr& property : elementsByTag(contraption, "property"))
        if (property->getAttribute("name") == "QuantizeClocks" && !common.add(intText(property)))
            break;
    return common.result();
}

std::string commonSnapshotIntegerValue(const std::vector<ElementPtr>& snapshots, const std::string& name,
                                       int32_t index)
{
    CommonText common;
    for (const ElementPtr& snapshot : snapshots) {
        if (snapshot->getAttribute("contraption-name") != name)
            continue;
        // A difference must end both loops. Leaving the inner one alone would let the next
        // snapshot start a new common text and hide the difference.
        for (const ElementPtr& property : elementsByTag(snapshot, "property-snapshot"))
            if (attributeInteger(property, "property-index", -1) == index && !common.add(intText(property)))
                return common.result();
    }
    return common.result();
}

void convertSnapshotIntegersToDoubles(const DocumentPtr& document, const ElementPtr& snapshot,
                                      const std::array<int32_t, 4>& indices)
{
    // Snapshots identify a property by its index and not by its name, hence the index list where
    // the property lists are converted by name. The text is kept and only the type tag changes.
    for (const ElementPtr& property : elementsByTag(snapshot, "property-snapshot")) {
        const int32_t index = attributeInteger(property, "property-index", -1);
        bool listed = false;
        for (const int32_t candidate : indices)
            listed = listed || candidate == index;
        if (!listed)
            continue;
        if (const ElementPtr value = findDescendantElement(property, "int"))
            retypeValue(document, value, "double");
    }
}

void removePropertySnapshot(const ElementPtr& snapshot, int32_t index)
{
    // The first entry with the index is removed and the search ends there.
    for (const ElementPtr& property : elementsByTag(snapshot, "property-snapshot"))
        if (attributeInteger(property, "property-index", -1) == index) {
            removeFromParent(property);
            return;
        }
}

// The index under which snapshots and restore masks hold QuantizeClocks for these classes. A
// result of -1 marks a class without that property, and the callers use it as the class test too.
int32_t quantizeClocksIndex(const std::string& className)
{
    if (className == "VERoduvuzire" || className == "Rodazovad")
        return 10;
    if (className == "BubbleBlower")
        return 7;
    return -1;
}

void convertClockSyncedProperties(const DocumentPtr& document, const ElementPtr& root)
{
    // The masks and snapshots are needed while the contraptions are converted, because they help
    // decide which form QuantizeClocks takes. Their own conversion waits for the second loop, when
    // that decision is known.
    const std::vector<ElementPtr> masks = elementsByTag(root, "contraption-snapshot-restore-mask");
    const std::vector<ElementPtr> snapshots = elementsByTag(root, "contraption-snapshot");
    const std::vector<ElementPtr> contraptions = elementsByTag(root, "contraption");
    std::map<std::string, std::string> classes;
    std::set<std::string> multiplierForm;
    static const std::string sixteenth = "1/16";

    for (const ElementPtr& contraption : contraptions) {
        const std::string name = contraption->getAttribute("name");
        const std::string className = contraption->getAttribute("class");
        // When two contraptions share a name the first one's class is kept; the snapshot loop can
        // look a class up by name only.
        classes.emplace(name, className);
        // QuantizeClocks splits into a unit and a multiplier, and the old count can go into
        // either. As a multiplier of 1/96 it stays a number that can vary: 6 becomes 6 times 1/96.
        // As a unit, 6 becomes "1/16" with the multiplier 1.0, which reads better but suits a
        // fixed value only.
        if (const int32_t index = quantizeClocksIndex(className); index >= 0) {
            bool multiplier = false;
            // A mapped or automated count must stay a number, since the conversion to a unit
            // throws its property sources away.
            if (isQuantizeClocksMapped(contraption)) {
                multiplier = true;
            } else if (snapshots.empty() || !isPropertyRestoredBySnapshots(masks, name, index)) {
                multiplier = false;
            } else {
                // Snapshots do restore the count, so the unit form is chosen only if the
                // properties, the presets and all snapshots agree on one value. If all hold "6"
                // the unit is used; if one snapshot holds "12" the multiplier is needed. Texts are
                // compared, not numbers, and a missing common value also leads to the multiplier.
                const std::string common = commonQuantizeClocksValue(contraption);
                multiplier = common.empty() || commonSnapshotIntegerValue(snapshots, name, index) != common;
            }
            if (multiplier) {
                // Remembered for the snapshot loop, which must convert the entry in this form and
                // remove it in the other.
                multiplierForm.insert(name);
                addNamedProperty(document, contraption, "QuantizePeriodUnit", "rhythmic-unit", "1/96");
                const std::string newName = "QuantizePeriodMultiplier";
                convertIntegerPropertyToDouble(document, contraption, "QuantizeClocks", &newName);
            } else {
                addNamedProperty(document, contraption, "QuantizePeriodMultiplier", "double", "1.0");
                convertClocksPropertyToRhythmicUnit(document, contraption, "QuantizeClocks",
                                                    "QuantizePeriodUnit");
            }
        } else if (className == "VudevIzav") {
            // The new units start at a sixteenth, while the periods and phases below keep their
            // names and their numbers and merely become doubles.
            for (const char* unit :
                 {"Envelope1GateDurationUnit", "Envelope2GateDurationUnit", "Envelope3GateDurationUnit",
                  "LFO1SynchronousUnit", "LFO2SynchronousUnit"})
                addNamedProperty(document, contraption, unit, "rhythmic-unit", sixteenth);
            // This loop variable hides the contraption's name declared above; inside the loop it
            // is a property name.
            for (const char* name : {"LFO1SynchronousPeriod", "LFO2SynchronousPeriod", "LFO1SynchronousPhase",
                                     "LFO2SynchronousPhase"})
                convertIntegerPropertyToDouble(document, contraption, name, nullptr);
        } else if (className == "SDelay") {
            addNamedProperty(document, contraption, "ClockSyncedDelayUnit", "rhythmic-unit", sixteenth);
        } else if (className == "LoopPlayer") {
            addNamedProperty(document, contraption, "TimeSignature", "time-signature", "4 | 4");
            addNamedProperty(document, contraption, "PhaseUnit", "rhythmic-unit", sixteenth);
        } else if (className == "CanonLooper" || className == "LiveLooper") {
            addNamedProperty(document, contraption, "TimeSignature", "time-signature", "4 | 4");
        } else if (className == "PulseComb") {
            // Here the tick counts become units whatever their use, so their mappings and
            // automation are dropped. The multipliers become doubles and keep theirs.
            convertClocksPropertyToRhythmicUnit(document, contraption, "FrequencyQuantizeClocks",
                                                "FrequencyQuantizeUnit");
            convertClocksPropertyToRhythmicUnit(document, contraption, "HoldQuantizeClocks",
                                                "HoldQuantizeUnit");
            for (const char* name : {"FrequencyQuantizeMultiplier", "HoldQuantizeMultiplier"})
                convertIntegerPropertyToDouble(document, contraption, name, nullptr);
        }
    }

    // This loop must come after the one over the contraptions: it needs the complete class map and
    // the set of names that took the multiplier form.
    for (const ElementPtr& snapshot : snapshots) {
        const std::string name = snapshot->getAttribute("contraption-name");
        const auto found = classes.find(name);
        // A snapshot of no contraption of the document has nothing to follow.
        if (found == classes.end())
            continue;
        const std::string& className = found->second;
        if (const int32_t index = quantizeClocksIndex(className); index >= 0) {
            // In the multiplier form the stored count is still valid as a double. In the unit form
            // it is either never restored or the same everywhere, so removing the entry loses
            // nothing that a snapshot could change.
            if (multiplierForm.contains(name))
                convertSnapshotIntegersToDoubles(document, snapshot, {index, -1, -1, -1});
            else
                removePropertySnapshot(snapshot, index);
        } else if (className == "VudevIzav") {
            convertSnapshotIntegersToDoubles(document, snapshot, {51, 52, 59, 60});
        } else if (className == "PulseComb") {
            convertSnapshotIntegersToDoubles(document, snapshot, {2, 10, -1, -1});
        }
    }
}

// ---- 0.99 to 1.00: pattern properties

ElementPtr findPropertyByName(const ElementPtr& list, const std::string& name)
{
    for (const ElementPtr& property : elementsByTag(list, "property"))
        if (property->getAttribute("name") == name)
            return property;
    return ElementPtr();
}

std::string valueText(const ElementPtr& property, const char* valueTag)
{
    // A null property gives an empty text, so the result of findPropertyByName can be passed on
    // without a test; convertDrumsSequence does so with an optional length.
    return property ? elementText(findDescendantElement(property, valueTag)) : std::string();
}

ElementPtr createTimeSignaturesChannel(const DocumentPtr& document)
{
    const ElementPtr channel = document->createElement("pattern-channel");
    channel->setAttribute("channel-type", "time-signatures");
    // One time signature at time 0, in tab-separated fields: the time, then 4 | 4.
    channel->appendChild(newValueElement(document, "time-signature-timepoints", "0\t4\t|\t4"));
    return channel;
}

ElementPtr createPatternChannel(const DocumentPtr& document, const char* type, const std::string& text)
{
    const ElementPtr channel = document->createElement("pattern-channel");
    channel->setAttribute("channel-type", type);
    channel->appendChild(document->createTextNode(text));
    return channel;
}

ElementPtr createPatternProperty(const DocumentPtr& document, const std::string& duration,
                                 const std::vector<ElementPtr>& channels)
{
    const ElementPtr property = document->createElement("property");
    property->setAttribute("name", "Pattern");
    const ElementPtr pattern = document->createElement("pattern");
    pattern->setAttribute("duration", duration);
    pattern->setAttribute("matrix-resolution", "1/16");
    // The time signatures come first, followed by the channels in the order given. The duration is
    // in ticks of which 6 make a sixteenth, so "192" spans 32 steps of the matrix resolution and
    // "96" spans 16.
    pattern->appendChild(createTimeSignaturesChannel(document));
    for (const ElementPtr& channel : channels)
        pattern->appendChild(channel);
    property->appendChild(pattern);
    return property;
}

std::string mergeTriggersAndTies(const std::string& triggers, const std::string& ties)
{
    std::string matrix;
    matrix.reserve(64);
    // Two characters per step, trigger then tie, for exactly 32 steps. Triggers "1010" and ties
    // "0100" begin "x .-x . ". Steps beyond the end of a short text count as off, and text past
    // the 32nd step is ignored.
    for (std::size_t step = 0; step < 32; ++step) {
        matrix += step < triggers.size() && triggers[step] == '1' ? 'x' : '.';
        matrix += step < ties.size() && ties[step] == '1' ? '-' : ' ';
    }
    return matrix;
}

// The trigger and tie pairs of a class become trigger-tie matrices; a list
// that lacks one of them is left as it is.
void convertTriggerTiePairs(const DocumentPtr& document, const ElementPtr& list,
                            const std::vector<std::pair<const char*, const char*>>& pairs)
{
    // All old properties are gathered before anything is changed, so the early return leaves the
    // list untouched. They lie in pairs: triggers of pair n at 2 * n, ties at 2 * n + 1, which is
    // how the loop below finds them again.
    std::vector<ElementPtr> old;
    for (const auto& [triggers, ties] : pairs)
        for (const char* name : {triggers, ties}) {
            ElementPtr property = findPropertyByName(list, name);
            if (!property)
                return;
            old.push_back(std::move(property));
        }
    std::vector<ElementPtr> channels;
    for (std::size_t pair = 0; pair < pairs.size(); ++pair)
        channels.push_back(
            createPatternChannel(document, "trigger-tie-matrix",
                                 mergeTriggersAndTies(valueText(old[2 * pair], "string"),
                                                      valueText(old[2 * pair + 1], "string"))));
    list->appendChild(createPatternProperty(document, "192", channels));
    // The old properties go last, after their texts have been read into the new channels.
    for (const ElementPtr& property : old)
        removeFromParent(property);
}

void convertArpeggiatorPattern(const DocumentPtr& document, const ElementPtr& list)
{
    convertTriggerTiePairs(document, list, {{"Triggers", "Ties"}});
}

void convertVudevIzavEnvelopePatterns(const DocumentPtr& document, const ElementPtr& list)
{
    convertTriggerTiePairs(document, list,
                           {{"Envelope1Triggers", "Envelope1Ties"},
                            {"Envelope2Triggers", "Envelope2Ties"},
                            {"Envelope3Triggers", "Envelope3Ties"}});
}

std::string basslineMatrixText(std::string text)
{
    // A cell is five characters: the first three are flags and become 'x' or '.', '!' or ' ', and
    // '-' or ' '; the last two stay as they are. "10105" becomes "x -05". The size tests let a
    // last cell that is cut short be converted as far as it goes.
    for (std::size_t cell = 0; cell < text.size(); cell += 5) {
        text[cell] = text[cell] == '1' ? 'x' : '.';
        if (cell + 1 < text.size())
            text[cell + 1] = text[cell + 1] == '1' ? '!' : ' ';
        if (cell + 2 < text.size())
            text[cell + 2] = text[cell + 2] == '1' ? '-' : ' ';
    }
    return text;
}

void convertBasslineSequence(const DocumentPtr& document, const ElementPtr& list)
{
    const ElementPtr sequence = findPropertyByName(list, "Sequence");
    if (!sequence)
        return;
    list->appendChild(
        createPatternProperty(document, "96",
                              {createPatternChannel(document, "bassline-pattern-matrix",
                                                    basslineMatrixText(valueText(sequence, "string")))}));
    removeFromParent(sequence);
}

std::array<std::string, 8> drumsChannelTexts(const std::string& sequence)
{
    std::array<std::string, 8> channels;
    if (sequence.empty())
        return channels;
    // Two notations exist, told apart by the first character. A leading 0 or 1 means a step
    // matrix; otherwise the text is a series of channels, each opened by a 'c'.
    if (sequence[0] == '0' || sequence[0] == '1') {
        for (std::size_t instrument = 0; instrument < 5; ++instrument)
            for (std::size_t step = 0; step < 32; ++step) {
                // The matrix runs step by step with five instruments in each. A '1' at position 11
                // is instrument 1 in step 2 and adds "12 " to that channel, as a step is 6 ticks
                // long. Channels 5 to 7 stay empty in this notation.
                const std::size_t position = instrument + 5 * step;
                if (position < sequence.size() && sequence[position] == '1')
                    channels[instrument] += std::to_string(6 * step) + ' ';
            }
        return channels;
    }
    // "c0 24 c12 " gives "0 24 " for channel 0 and "12 " for channel 1. The last channel runs to
    // the end of the text, anything before the first 'c' is skipped, and channels past the eighth
    // are ignored. Without a 'c' all channels stay empty.
    std::size_t start = sequence.find('c');
    for (std::size_t channel = 0; channel < channels.size() && start != std::string::npos; ++channel) {
        const std::size_t end = sequence.find('c', start + 1);
        channels[channel] =
            sequence.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        start = end;
    }
    return channels;
}

void convertDrumsSequence(const DocumentPtr& document, const ElementPtr& list)
{
    const ElementPtr sequence = findPropertyByName(list, "Sequence");
    if (!sequence)
        return;
    const ElementPtr length = findPropertyByName(list, "SequenceLength");
    std::string duration = valueText(length, "double");
    // Without a length the pattern gets 192 ticks, the 32 steps of 6 ticks that the matrix
    // notation covers.
    if (duration.empty())
        duration = "192";
    std::vector<ElementPtr> channels;
    // Eight channels are written every time, including empty ones, so a channel's place in the
    // pattern tells its instrument.
    for (const std::string& text : drumsChannelTexts(valueText(sequence, "string"))) {
        const ElementPtr channel = document->createElement("pattern-channel");
        channel->setAttribute("channel-type", "trigger-timepoints");
        channel->appendChild(newValueElement(document, "trigger-timepoints", text));
        channels.push_back(channel);
    }
    list->appendChild(createPatternProperty(document, duration, channels));
    removeFromParent(sequence);
    if (length)
        removeFromParent(length);
}

// The conversion is called once for the current properties and once for each preset, because each
// list holds its own copy of the old properties and needs its own pattern. The conversion must
// cope with a list that lacks them.
template <class ListConversion>
void convertContraptionsOfClass(const DocumentPtr& document, const ElementPtr& root, const char* className,
                                ListConversion conversion)
{
    for (const ElementPtr& contraption : elementsByTag(root, "contraption")) {
        if (contraption->getAttribute("class") != className)
            continue;
        if (const ElementPtr properties = findDescendantElement(contraption, "properties"))
            conversion(document, properties);
        for (const ElementPtr& preset : elementsByTag(contraption, "preset"))
            conversion(document, preset);
    }
}

void markPlugInClasses(const ElementPtr& root)
{
    // Any class outside the built-in set is taken for the path of a plug-in. The names written
    // here are not in the set either, so a second run would treat them as paths again; the version
    // stamp is what keeps that from happening.
    const std::set<std::string>& builtIn = builtInClassNames();
    for (const ElementPtr& contraption : elementsByTag(root, "contraption")) {
        const std::string className = contraption->getAttribute("class");
        if (!builtIn.contains(className))
            contraption->setAttribute("class", plugInTypeNameForPath(className));
    }
}

// Only the text is lowered, so the suffix has to be given in lower case.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    const std::string_view end = text.substr(text.size() - suffix.size());
    // The cast is needed because std::tolower is undefined for negative values other than EOF, and
    // a plain char may be negative for non-ASCII text.
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(end[i])) != suffix[i])
            return false;
    return true;
}

} // namespace

// Like the other steps, this one does not look at the version of the document: called directly, it
// converts whatever it is given and stamps it. The check belongs to runDocumentUpgradeChain.
void upgradeTo0_95(const InstancePtr<DOM::Document>& document)
{
    const ElementPtr root = document->getDocumentElement();
    convertSoundfileStrings(document, root);
    // Must come before convertTimepointLists: it inverts the single "value" elements, which that
    // conversion melts into one text, and it leaves words behind from which the list is recognised
    // as a bool list.
    convertMutesToEnables(root);
    convertTimepointLists(document, root);
    convertUnsignedIntegers(document, root);
    renamePropertyIds(root);
    convertConnections(document, root);
    setVersion(document, "0.95");
}

void upgradeTo0_96(const InstancePtr<DOM::Document>& document)
{
    addPropertiesFor0_96(document, document->getDocumentElement());
    setVersion(document, "0.96");
}

void upgradeTo0_97(const InstancePtr<DOM::Document>& document)
{
    const ElementPtr root = document->getDocumentElement();
    convertDelayIntegersToDoubles(document, root);
    removeMixerSourceIndices(root);
    // Reads "property-index", the name that renamePropertyIds introduced for 0.95.
    shiftMixerAutomationViewIndices(root);
    setVersion(document, "0.97");
}

void upgradeTo0_98(const InstancePtr<DOM::Document>& document)
{
    addNonLinearScaleFlags(document->getDocumentElement());
    setVersion(document, "0.98");
}

void upgradeTo0_99(const InstancePtr<DOM::Document>& document)
{
    renameBussClasses(document->getDocumentElement());
    setVersion(document, "0.99");
}

void upgradeTo1_00(const InstancePtr<DOM::Document>& document)
{
    const ElementPtr root = document->getDocumentElement();
    convertClockSyncedProperties(document, root);
    convertContraptionsOfClass(document, root, "Arpeggiator", convertArpeggiatorPattern);
    convertContraptionsOfClass(document, root, "Bassline", convertBasslineSequence);
    convertContraptionsOfClass(document, root, "Drums", convertDrumsSequence);
    convertContraptionsOfClass(document, root, "VudevIzav", convertVudevIzavEnvelopePatterns);
    // Relies on the bus classes having been renamed for 0.99, since the built-in set knows their
    // new spelling alone.
    markPlugInClasses(root);
    setVersion(document, "1.00");
}

int32_t runDocumentUpgradeChain(const InstancePtr<DOM::Document>& document)
{
    // One rung: the version it accepts, the version it leaves behind and the function that does
    // the work. The output has to equal the version which that function stamps, as the chain goes
    // by this entry and does not read the attribute again.
    struct Step
    {
        const char* input;
        const char* output;
        void (*upgrade)(const InstancePtr<DOM::Document>&);
    };
    // The rungs must stay in ascending order, each input being the output of the rung before,
    // because the ladder is walked once from top to bottom.
    static const std::array<Step, 6> ladder = {{
        {"0.9", "0.95", upgradeTo0_95},
        {"0.95", "0.96", upgradeTo0_96},
        {"0.96", "0.97", upgradeTo0_97},
        {"0.97", "0.98", upgradeTo0_98},
        {"0.98", "0.99", upgradeTo0_99},
        {"0.99", "1.00", upgradeTo1_00},
    }};
    const ElementPtr root = document ? document->getDocumentElement() : ElementPtr();
    if (!root)
        return 0;
    std::string version = root->getAttribute("version");
    int32_t steps = 0;
    // Once a rung matches, its output is the input of the next, so all later rungs run too. A
    // document at "0.97" takes three steps and returns 3. A version that matches no input exactly,
    // "1.00" included, leaves the document unchanged and returns 0.
    for (const Step& step : ladder)
        if (version == step.input) {
            step.upgrade(document);
            version = step.output;
            ++steps;
        }
    return steps;
}

// True as soon as one SSpat contraption has no RateMode property in any of its lists. A null
// document, or one without a root, gives false.
bool usesChangedSSpat(const InstancePtr<DOM::Document>& document)
{
    const ElementPtr root = document ? document->getDocumentElement() : ElementPtr();
    for (const ElementPtr& contraption : elementsByTag(root, "contraption")) {
        if (contraption->getAttribute("class") != "SSpat")
            continue;
        bool hasRateMode = false;
        for (const ElementPtr& property : elementsByTag(contraption, "property"))
            if (property->getAttribute("name") == "RateMode") {
                hasRateMode = true;
                break;
            }
        if (!hasRateMode)
            return true;
    }
    return false;
}

std::string clocksToRhythmicUnitText(int32_t ticks)
{
    // A whole note has 96 ticks, so a sixteenth has 96 / 16 = 6. The [3:2] forms last two thirds
    // of the plain value: "1/16 [3:2]" is 4 ticks.
    switch (ticks) {
    case 1:
        return "1/64 [3:2]";
    case 2:
        return "1/32 [3:2]";
    case 3:
        return "1/32";
    case 4:
        return "1/16 [3:2]";
    case 6:
        return "1/16";
    case 8:
        return "1/8 [3:2]";
    case 12:
        return "1/8";
    case 16:
        return "1/4 [3:2]";
    case 24:
        return "1/4";
    case 32:
        return "1/2 [3:2]";
    case 48:
        return "1/2";
    case 96:
        return "1";
    default:
        break;
    }
    // Counts without a note name are written as a fraction of the whole note, 18 as "18/96". Zero,
    // negative counts and counts above 96 have no form and give an empty text.
    if (ticks >= 1 && ticks < 96)
        return std::to_string(ticks) + "/96";
    return std::string();
}

// On false channels is left as it was, so the caller may use it after a true result only.
bool classifyMixerClass(const std::string& className, int32_t& channels)
{
    // Seven is the length of the shortest name, such as "M2Mixer"; it also keeps the length passed
    // to substr below from wrapping around.
    if (className.size() < 7 || !className.ends_with("Mixer"))
        return false;
    const char family = className[0];
    if (family != 'M' && family != 'P' && family != 'S')
        return false;
    // What lies between the family letter and "Mixer": for "S12Mixer", eight characters long, that
    // is two characters from position 1, "12". Comparing it as text refuses forms such as "02" and
    // counts that are not in the list.
    const std::string_view count = std::string_view(className).substr(1, className.size() - 6);
    for (const int32_t candidate : {2, 3, 4, 6, 8, 12})
        if (count == std::to_string(candidate)) {
            channels = candidate;
            return true;
        }
    return false;
}

const std::set<std::string>& builtInClassNames()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this initialisation safe when several threads arrive at once.
    static const std::set<std::string> names = [] {
        // A built-in class that is missing here would have its name rewritten to a plug-in type by
        // markPlugInClasses. The names are those in use after the 0.99 step, hence "Bus" and not
        // "Buss".
        std::set<std::string> result = {"ClockPseudoSP",
                                        "MetasurfacePseudoSP",
                                        "FilePlayer",
                                        "4FilePlayer",
                                        "6FilePlayer",
                                        "8FilePlayer",
                                        "16FilePlayer",
                                        "24FilePlayer",
                                        "32FilePlayer",
                                        "FileRecorder",
                                        "4FileRecorder",
                                        "6FileRecorder",
                                        "8FileRecorder",
                                        "16FileRecorder",
                                        "24FileRecorder",
                                        "32FileRecorder",
                                        "MidiIn1",
                                        "MidiIn2",
                                        "MidiIn3",
                                        "MidiIn4",
                                        "MidiIn5",
                                        "MidiIn6",
                                        "MidiIn7",
                                        "MidiIn8",
                                        "SoundIn",
                                        "SoundOut",
                                        "Arpeggiator",
                                        "Bassline",
                                        "BubbleBlower",
                                        "Drums",
                                        "10Harmonics",
                                        "LoopPlayer",
                                        "RissetTones",
                                        "TestGen",
                                        "CanonLooper",
                                        "DigiGrunge",
                                        "VERoduvuzire",
                                        "Flanger",
                                        "FrequencyShifter",
                                        "LiveLooper",
                                        "NastyReverb",
                                        "Phaser",
                                        "PulseComb",
                                        "RingAM",
                                        "SDelay",
                                        "Shaper",
                                        "SSpat",
                                        "5Combs",
                                        "MParaEQ",
                                        "Rodazovad",
                                        "RissetFilters",
                                        "VudevIzav",
                                        "SParaEQ",
                                        "Crossfader",
                                        "Vedevorade",
                                        "Invert",
                                        "MGain",
                                        "SGain",
                                        "QGain",
                                        "OGain",
                                        "M2Mixer",
                                        "M3Mixer",
                                        "M4Mixer",
                                        "M6Mixer",
                                        "M8Mixer",
                                        "M12Mixer",
                                        "S2Mixer",
                                        "S3Mixer",
                                        "S4Mixer",
                                        "S6Mixer",
                                        "S8Mixer",
                                        "S12Mixer",
                                        "P2Mixer",
                                        "P3Mixer",
                                        "P4Mixer",
                                        "P6Mixer",
                                        "P8Mixer",
                                        "P12Mixer",
                                        "4x4Matrix",
                                        "8x8Matrix",
                                        "M2Bus",
                                        "M3Bus",
                                        "M4Bus",
                                        "M6Bus",
                                        "M8Bus",
                                        "M12Bus",
                                        "S2Bus",
                                        "S3Bus",
                                        "S4Bus",
                                        "S6Bus",
                                        "S8Bus",
                                        "S12Bus"};
        // Adds AuxIn1 to AuxIn127 and AuxOut1 to AuxOut127.
        for (int32_t n = 1; n <= 127; ++n) {
            result.insert("AuxIn" + std::to_string(n));
            result.insert("AuxOut" + std::to_string(n));
        }
        return result;
    }();
    return names;
}

std::string plugInTypeNameForPath(const std::string& path)
{
    // The view refers to the caller's string and is narrowed in place, first to the file name and
    // then to the part before the extension.
    std::string_view file = path;
    // Both separators count, so a path written on Windows is split correctly on other platforms
    // too. Without a separator the whole text is the file name.
    if (const std::size_t separator = file.find_last_of("\\/"); separator != std::string_view::npos)
        file.remove_prefix(separator + 1);
    // Both Windows endings are four characters long and match in any case; ".so" matches in lower
    // case only. "C:\Synths\Pad.DLL" is reduced to "Pad" before it is sanitised.
    if (endsWithIgnoringCase(file, ".dll") || endsWithIgnoringCase(file, "_dll"))
        file.remove_suffix(4);
    else if (file.ends_with(".so"))
        file.remove_suffix(3);
    // The type suffix is appended after the sanitising, so its '?' and '=' reach the result
    // unchanged.
    return sanitizeIdentifier(file) + "?type=vst";
}
