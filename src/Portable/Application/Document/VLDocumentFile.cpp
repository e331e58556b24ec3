// The document file: writing, loading with its refusals, the DOM copy for
// save-a-copy, and the "patch-selection" clipboard fragment.

#include "Portable/Application/ContraptionNameMapping.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/DocumentText.h"
#include "Portable/Application/Document/PatcherSelection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/Document/VLDocumentDialogs.h"
#include "Portable/Application/Document/VLDocumentImplementation.h"
#include "Portable/Application/DocumentUpgradeChain.h"
#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/LegacyDocumentConversion.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/SafeSave.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotCollection.h"
#include "Portable/ParameterControl/Metasurface/DocumentSnapshotInterpolationMesh.h"
#include "Portable/ParameterControl/Metasurface/MetasurfacePseudoSP.h"
#include "Portable/PatchCore/ProcessingGraph.h"
#include "Portable/PatchCore/ProcessingNode.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/SoundfileProperty.h"
#include "Portable/XML/BasicDom.h"
#include "Portable/XML/DomXmlWriter.h"
#include "Portable/XML/OStreamXmlWriter.h"
#include "Portable/XML/XmlParser.h"
#include "Portable/XML/XmlReading.h"
#include "Win32/Win32FileSystem.h"

#include <cerrno>
#include <cmath>
#include <fstream>
#include <string>

namespace {

InstancePtr<DOM::Document> newDomDocument()
{
    return BasicDOMImplementation::instance()->createDocument(std::string(), std::string(), std::string());
}

// Marks the document as reading XML for the scope's duration.
class LoadingScope
{
public:
    // The destructor clears the flag instead of restoring its former value, so a scope nested
    // inside another would end the loading state too early. readSections and readPatchSelection
    // each open one of their own.
    explicit LoadingScope(bool& loading) : loading_(loading) { loading_ = true; }
    ~LoadingScope() { loading_ = false; }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    bool& loading_;
};

// Deletes the temporary files of a load's conversions, the last first, on
// every way out of the load.
class TemporaryFiles
{
public:
    // Clearing first drops any paths an earlier load left in the list, so the destructor deletes
    // only files added during this load.
    explicit TemporaryFiles(std::vector<std::string>& paths) : paths_(paths) { paths_.clear(); }
    ~TemporaryFiles()
    {
        for (auto path = paths_.rbegin(); path != paths_.rend(); ++path)
            deleteFile(PortableFilePath(*path, PortableFilePath::NATIVE_PATH));
        paths_.clear();
    }
    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

private:
    std::vector<std::string>& paths_;
};

// Ends the reads of the view collections, also when reading throws, so that
// no view or lane waits for a mapping that is gone.
class SectionReads
{
public:
    SectionReads(ContraptionViewCollection& views, AutomationChannelViewCollection& lanes)
        : views_(views), lanes_(lanes)
    {
    }
    // On the normal path endLanes has already run and only the views and the path bases remain.
    // When reading the patch throws, the lanes are completed here first, so the order is lanes,
    // views, bases either way.
    ~SectionReads()
    {
        if (!lanesEnded_)
            lanes_.createPendingViews();
        views_.endRead();
        resetSoundfilePathBases();
    }
    void endLanes()
    {
        lanes_.createPendingViews();
        lanesEnded_ = true;
    }
    SectionReads(const SectionReads&) = delete;
    SectionReads& operator=(const SectionReads&) = delete;

private:
    ContraptionViewCollection& views_;
    AutomationChannelViewCollection& lanes_;
    bool lanesEnded_ = false;
};

} // namespace

// Builds the same element tree for a save, through a stream writer, and for writeToNewDomDocument,
// through a DOM writer. The names used here have to match the reading side: load takes the version
// and the two folders from the root, readSections the sections below it. A name changed on one
// side only would make that part read as missing.
void VLDocument::Implementation::writeDocument(XmlWriter& writer)
{
    writer.beginElement(VLDocument::tagName());
    writer.doubleAttribute("version", VLDocument::kVersion);
    writer.stringAttribute("application-path", executableFolder().toFileUri());
    // The folder is stored, not the file itself; load reads it back with the FOLDER flag.
    writer.stringAttribute("document-path", document_->filePath().parent().toFileUri());
    patch_->writeXml(writer);
    // Without snapshots the whole element is left out, the interpolation mesh included.
    // readSections calls both readers all the same, so they have to cope with its absence.
    if (snapshotCollection_->slotCount() > 0) {
        writer.beginElement("metasurface");
        snapshotCollection_->writeXml(writer);
        interpolationMesh_->writeXml(writer);
        writer.endElement();
    }
    writer.beginElement("application-view");
    // Either state is null until one has been installed. With both null the element is still
    // written, but empty.
    for (XmlPersistentState* state : {notesViewState_, metasurfaceViewState_})
        if (state != nullptr)
            state->writeXml(writer);
    writer.endElement();
    contraptionViews_->writeXml(writer);
    automationViews_->writeXml(writer);
    writer.endElement();
}

// Fills the document after load has reset it. Problems that do not stop the read are collected in
// messages; an exception leaves through the scopes below, which complete the views and lanes and
// clear the loading flag on the way.
void VLDocument::Implementation::readSections(const InstancePtr<DOM::Element>& root,
                                              VLParseMessageList& messages)
{
    const LoadingScope loading(loading_);
    // Declared before the reads scope so that it is destroyed after it: views and lanes may still
    // use the mapping until their reads are ended.
    const std::unique_ptr<ContraptionNameMapping> mapping = createContraptionNameMapping();
    {
        SectionReads reads(*contraptionViews_, *automationViews_);
        // The views and lanes wait for their contraptions and controllers,
        // which the patch brings.
        contraptionViews_->readXml(findDescendantElement(root, ContraptionViewCollection::tagName()),
                                   mapping.get(), 0, 0);
        automationViews_->readXml(findDescendantElement(root, AutomationChannelViewCollection::tagName()),
                                  mapping.get());
        if (const InstancePtr<DOM::Element> patchElement = findDescendantElement(root, VLPatch::tagName()))
            patch_->readXml(patchElement, *mapping, messages);
        // The lanes can be completed now that the patch has been read. The views' read ends at the
        // closing brace, before the snapshots are read.
        reads.endLanes();
    }
    snapshotCollection_->readXml(root);
    interpolationMesh_->readXml(root);
    const InstancePtr<DOM::Element> applicationView = findDescendantElement(root, "application-view");
    // An installed state is called even when its element is missing and then gets a null element,
    // so its readXml has to accept one.
    for (XmlPersistentState* state : {notesViewState_, metasurfaceViewState_})
        if (state != nullptr)
            state->readXml(applicationView ? findDescendantElement(applicationView, state->elementName())
                                           : InstancePtr<DOM::Element>());
    for (const ProcessingNode* node : patch_->graph().nodes())
        node->contraption()->propertyTable().rep().releaseCache();
}

bool VLDocument::Implementation::convertLegacyDocument(const PortableFilePath& path, std::string& text)
{
    // The version is the eighth byte of ".vlh 0.5" or ".vlh 0.6".
    const char version = text.size() > 7 ? text[7] : '\0';
    // A text of seven bytes or fewer gave the zero byte above and is turned away here together
    // with other versions.
    if (version != '5' && version != '6')
        return false;
    std::string source = path.toNativePath();
    auto convertInto = [&](bool (*convert)(const std::string&, const std::string&)) {
        const PortableFilePath temporary = createTemporaryFile();
        if (temporary.isEmpty())
            return false;
        // Listed before the conversion runs, so that the file of a failed conversion is deleted as
        // well.
        temporaryFiles_.push_back(temporary.toNativePath());
        if (!convert(source, temporaryFiles_.back()))
            return false;
        source = temporaryFiles_.back();
        return true;
    };
    if (version == '5' && !convertInto(convertDocument05To06))
        return false;
    if (!convertInto(convertDocument06To09))
        return false;
    return readDocumentText(PortableFilePath(source, PortableFilePath::NATIVE_PATH), text);
}

// Writes to a temporary file and reaches commit only once the stream has closed without an error,
// so until then nothing has been written to the target itself. Each failure shows one error and
// returns false.
bool VLDocument::save()
{
    Implementation& d = *implementation_;
    // The system's words after ours, so that the user learns why: a full
    // disk, a folder that went away, a file without write permission.
    auto fail = [&](const std::string& reason) {
        d.dialogs_->showSaveError(reason.empty() ? std::string(kSaveErrorText)
                                                 : std::string(kSaveErrorText) + "\n" + reason);
        return false;
    };
    const PortableFilePath target = filePath();
    if (target.isEmpty())
        return fail(std::string());
    SafeSave safeSave;
    const PortableFilePath temporary = safeSave.begin(target);
    if (temporary.isEmpty())
        return fail(safeSave.errorText());
    // Binary: lines end in LF whatever the platform.
    errno = 0;
    // With errno zeroed beforehand, the reason shown cannot be left over from some earlier call.
    std::ofstream stream(temporary.toNativePath(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!stream)
        return fail(systemErrorText(errno));
    {
        // The writer's scope ends before the flush, so anything its destructor still puts out gets
        // into the stream in time.
        OStreamXmlWriter writer(stream, true);
        d.writeDocument(writer);
    }
    stream.flush();
    stream.close();
    // A stream's failure bits stick, so this single test after close also catches a write that
    // failed midway.
    if (stream.fail())
        return fail(systemErrorText(errno));
    if (!safeSave.commit())
        return fail(safeSave.errorText());
    return true;
}

InstancePtr<DOM::Document> VLDocument::writeToNewDomDocument()
{
    InstancePtr<DOM::Document> document = newDomDocument();
    {
        DomXmlWriter writer(document);
        implementation_->writeDocument(writer);
    }
    return document;
}

// The result and discarded together tell the caller what happened. False with discarded false
// means the open document was kept; false with discarded true means it was replaced, but the read
// met problems or broke off; true means a read without messages. For this to hold, a refusal has
// to come before the reset.
bool VLDocument::load(const PortableFilePath& path, bool& discarded)
{
    Implementation& d = *implementation_;
    discarded = false;
    // Lives until load returns, so the listeners notified at the end still run with marking
    // suspended.
    const Implementation::SuspendModified suspend(d);
    // The file's presence decides, not its time stamp: a file dated before
    // 1980 has no DOS time but is there all the same.
    if (path.isEmpty() || !fileExists(path)) {
        d.dialogs_->showLoadError(kNotFoundText);
        return false;
    }

    VLParseMessageList messages;
    bool success = false;
    {
        // This scope closes before the transport is reset and the messages are shown; the
        // converted text is in memory by then, so its files can go.
        const TemporaryFiles temporaries(d.temporaryFiles_);
        try {
            std::string text;
            if (!readDocumentText(path, text))
                throw XmlParserException(XmlParserException::CANNOT_OPEN_FILE, 0, 0);
            bool converted = false;
            bool readable = true;
            if (isLegacyTextDocument(text)) {
                readable = d.convertLegacyDocument(path, text);
                // Remembered separately because converted text need not count as old by its
                // version number, yet the user should still hear of the old format.
                converted = readable;
                if (!readable)
                    d.dialogs_->showLoadError(kReadErrorText);
            }
            if (readable) {
                const InstancePtr<DOM::Document> dom = parseDocumentText(text);
                const InstancePtr<DOM::Element> root = dom->getDocumentElement();
                const double version = documentVersion(root);
                if (!root || root->getNodeName() != tagName()) {
                    d.dialogs_->showLoadError(kReadErrorText);
                } else if (version > kVersion) {
                    d.dialogs_->showLoadError(kNewerVersionText);
                } else {
                    // Older versions are upgraded in memory before anything
                    // is reset: an upgrade that throws keeps the open
                    // document. The file itself is untouched.
                    const bool old = version < kVersion;
                    if (old)
                        runDocumentUpgradeChain(dom);
                    d.reset();
                    // Set before the sections are read, so that an exception in readSections still
                    // tells the caller that the former content is gone.
                    discarded = true;
                    // At most one of the two warnings appears: the spatialiser is looked at only
                    // in a document that is neither old nor converted.
                    if (old || converted)
                        d.dialogs_->warnOldFileFormat();
                    else if (usesChangedSSpat(dom))
                        d.dialogs_->warnSSpatChanged();
                    // Both recorded folders have to be set before readSections, which resets the
                    // path bases when its section reads end.
                    setRecordedApplicationFolder(
                        PortableFilePath(attributeAsString(root, "application-path"),
                                         PortableFilePath::DETECT_PATH | PortableFilePath::FOLDER));
                    setRecordedDocumentFolder(
                        PortableFilePath(attributeAsString(root, "document-path"),
                                         PortableFilePath::DETECT_PATH | PortableFilePath::FOLDER));
                    d.readSections(root, messages);
                    // A single message makes the load count as unsuccessful, although what was
                    // read stays in the document.
                    success = messages.empty();
                }
            }
        } catch (const std::exception&) {
            d.dialogs_->showLoadError(kParseErrorText);
            success = false;
        }
    }
    // Reached after success, refusal and exception alike, as is the notification below; only a
    // missing file has returned earlier.
    d.patch_->transportState().resetFromDocument();
    if (!messages.empty())
        d.dialogs_->showParseMessages(messages);
    loadedNotifier_.notify(Notification<VLDocument>(this));
    return success;
}

// Writes the fragment that readPatchSelection takes back, the selected part of the patch first and
// then the selected views. The origin goes to the views alone, as the offset does on reading.
void VLDocument::writePatchSelection(XmlWriter& writer, const SelectedSignalProcessorPredicate& selection,
                                     int32_t originX, int32_t originY)
{
    Implementation& d = *implementation_;
    writer.beginElement("patch-selection");
    d.patch_->writeSelectionXml(writer, selection);
    d.contraptionViews_->writeSelectedXml(writer, selection, originX, originY);
    writer.endElement();
}

// A false return has two meanings. If the element is no fragment or holds no patch, nothing has
// been touched, not even the selection; later on it means that the paste broke off partway and the
// document was marked modified.
bool VLDocument::readPatchSelection(const InstancePtr<DOM::Element>& element, int32_t offsetX,
                                    int32_t offsetY)
{
    Implementation& d = *implementation_;
    // Clipboard text is outside input: anything but a fragment of ours
    // pastes nothing.
    if (!element || element->getNodeName() != "patch-selection")
        return false;
    const InstancePtr<DOM::Element> patchElement = findDescendantElement(element, VLPatch::tagName());
    if (!patchElement)
        return false;
    d.patcherSelection_->deselectAll();
    {
        const LoadingScope loading(d.loading_);
        const std::unique_ptr<ContraptionNameMapping> mapping = createContraptionNameMapping();
        VLParseMessageList messages;
        // Declared after the mapping and therefore destroyed before it, on the normal way out as
        // on the early return, so the views finish while the mapping still exists.
        struct EndViewRead
        {
            ContraptionViewCollection& views;
            ~EndViewRead() { views.endRead(); }
        } endRead{*d.contraptionViews_};
        d.contraptionViews_->readXml(findDescendantElement(element, ContraptionViewCollection::tagName()),
                                     mapping.get(), offsetX, offsetY);
        try {
            d.patch_->readXml(patchElement, *mapping, messages);
        } catch (const std::exception&) {
            // What was pasted before the failure stays, and is a change.
            d.markModified();
            return false;
        }
    }
    d.markModified();
    return true;
}

// Text that does not parse is refused here. A parse that yields no root element hands a null
// pointer on, which readPatchSelection refuses.
bool VLDocument::readPatchSelectionText(std::string_view text, int32_t offsetX, int32_t offsetY)
{
    const InstancePtr<DOM::Document> dom = newDomDocument();
    try {
        XmlParser::parseText(dom, normalisedLineEnds(text));
    } catch (const std::exception&) {
        return false;
    }
    return readPatchSelection(dom->getDocumentElement(), offsetX, offsetY);
}
