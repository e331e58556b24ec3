// Writes the contraption reference pages of the help and the help project
// that lists every page, at build time: one page per help topic, each naming
// the classes it covers with their parameters, units and ranges as the
// program itself builds them.
//
// Usage: velmora_help_pages HAND_WRITTEN_FOLDER OUTPUT_FOLDER
// The hand-written pages (HAND_WRITTEN_FOLDER/topics/*.htm) are listed in the
// project as they are; the generated ones go to OUTPUT_FOLDER/topics/
// contraption_ref/, the project to OUTPUT_FOLDER/velmora2.qhp.
#include "Portable/Application/ContraptionHelpTopics.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/BuilderRegistry.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyTable.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Portable/Property/PropertyUnit.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Works in a single pass over the bytes, so an ampersand that it writes itself is not escaped a
// second time. Single quotes pass unchanged, so an attribute filled with this text has to stand in
// double quotes, as those below do.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Relies on the stream's default format, six significant digits without trailing zeros: 0.5 gives
// 0.5, 20000 gives 20000, but 1000000 gives 1e+06.
std::string number(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// The parameter table of one class, from a contraption built in a patch.
std::string parameterTable(VLPatch& patch, int32_t builderIndex)
{
    // Names and ranges are read from a live object, so whatever is created here has to be
    // destroyed again below; only the null case returns before that.
    SignalProcessor* contraption = patch.createContraption(builderIndex);
    if (contraption == nullptr)
        return "<p>This contraption cannot be placed in a patch on its own.</p>\n";
    std::ostringstream html;
    PropertyTableRep& table = contraption->propertyTable().rep();
    html << "<table border=\"1\" cellpadding=\"3\">\n<tr><th>Parameter</th><th>Range</th><th>Unit</th></tr>\n";
    int rows = 0;
    for (int32_t i = 0; i < table.propertyCount(); ++i) {
        Property* property = table.property(i);
        // Such entries leave no row, which is why rows are counted apart from propertyCount.
        if (property == nullptr || property->name() == nullptr)
            continue;
        html << "<tr><td>" << escaped(property->name()) << "</td>";
        if (auto* scalar = dynamic_cast<ScalarProperty*>(property)) {
            // The range as the unit shows it (a gain stored as a factor
            // reads in decibels).
            const PropertyUnit* unit = scalar->unit();
            // Without a unit the bounds appear as stored, so 0 and 1 read "0 to 1", and the unit
            // cell stays empty.
            const std::string range = unit != nullptr ? unit->rangeText(scalar->minimum(), scalar->maximum())
                                                      : number(scalar->minimum()) + " to " + number(scalar->maximum());
            html << "<td>" << escaped(range) << "</td><td>" << escaped(unit != nullptr ? unit->symbol() : std::string())
                 << "</td>";
        } else {
            // Two empty cells keep the row in step with the three headings.
            html << "<td></td><td></td>";
        }
        html << "</tr>\n";
        ++rows;
    }
    html << "</table>\n";
    // The text in html is a copy by now; table and its properties must not be used after this.
    patch.destroyContraption(contraption);
    if (rows == 0)
        return "<p>This contraption has no parameters.</p>\n";
    return html.str();
}

} // namespace

// Returns 2 for a wrong argument count and 1 when a page or the project cannot be written. The
// filesystem calls report failure by exceptions, which are not caught here.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: velmora_help_pages HAND_WRITTEN_FOLDER OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path handWritten = argv[1];
    const std::filesystem::path output = argv[2];
    const std::filesystem::path referenceFolder = output / "topics" / "contraption_ref";
    // An ofstream creates no folders, so this has to precede the first page; folders that already
    // exist are no error.
    std::filesystem::create_directories(referenceFolder);

    // Page name -> the classes it covers, in the factory's order.
    std::map<std::string, std::vector<std::pair<std::string, int32_t>>> pages;
    BuilderRegistry<SignalProcessor>& registry = Factory<SignalProcessor>::instance();
    for (int32_t i = 0; i < registry.builderCount(); ++i) {
        const std::string className = registry.builderAt(i)->constructor->shortName();
        // The first class of a topic creates its entry. The index is kept because parameterTable
        // builds from it later, so the registry must not change in between. Builders 3 and 7 of
        // one topic give one page with two headings, in that order.
        pages[helpTopicForContraptionClass(className)].emplace_back(className, i);
    }

    VLPatch patch;
    std::vector<std::string> files;
    for (const auto& [page, classes] : pages) {
        std::ofstream html(referenceFolder / (page + ".htm"));
        html << "<html><head><title>" << escaped(page) << "</title></head><body>\n<h1>" << escaped(page)
             << "</h1>\n";
        for (const auto& [className, index] : classes) {
            html << "<h2>" << escaped(className) << "</h2>\n";
            html << parameterTable(patch, index);
        }
        html << "</body></html>\n";
        // A stream that could not be opened ignores the insertions and keeps its fail bit, so this
        // one test also covers the opening.
        if (!html) {
            std::cerr << "velmora_help_pages: cannot write the page " << page << '\n';
            return 1;
        }
        files.push_back("topics/contraption_ref/" + page + ".htm");
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(handWritten / "topics")) {
        if (entry.path().extension() != ".htm")
            continue;
        const std::filesystem::path relative = std::filesystem::relative(entry.path(), handWritten);
        std::filesystem::create_directories((output / relative).parent_path());
        // Without the overwrite option a second run into the same folder would throw on the copies
        // of the first.
        std::filesystem::copy_file(entry.path(), output / relative, std::filesystem::copy_options::overwrite_existing);
        files.push_back(relative.generic_string());
    }

    std::ofstream project(output / "velmora2.qhp");
    project << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QtHelpProject version=\"1.0\">\n"
            << "  <namespace>org.velmora.help</namespace>\n  <virtualFolder>doc</virtualFolder>\n"
            << "  <filterSection>\n    <toc>\n"
            << "      <section title=\"Velmora\" ref=\"topics/welcome.htm\">\n";
    // The title is the bare file name: topics/welcome.htm is listed as welcome.
    for (const std::string& file : files)
        project << "        <section title=\"" << escaped(std::filesystem::path(file).stem().string())
                << "\" ref=\"" << escaped(file) << "\"/>\n";
    project << "      </section>\n    </toc>\n    <keywords>\n";
    // Keywords go by class rather than by page, so several of them may lead to the same page.
    for (const auto& [page, classes] : pages)
        for (const auto& [className, index] : classes)
            project << "      <keyword name=\"" << escaped(className) << "\" ref=\"topics/contraption_ref/"
                    << escaped(page) << ".htm\"/>\n";
    project << "    </keywords>\n    <files>\n";
    for (const std::string& file : files)
        project << "      <file>" << escaped(file) << "</file>\n";
    project << "    </files>\n  </filterSection>\n</QtHelpProject>\n";
    return project ? 0 : 1;
}
