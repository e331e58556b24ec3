/*
 * Lets the user edit a document's notes in a tool window and stores them in the document's XML,
 * one "para" element per line. The manager's text_ is what gets read and written, while the
 * window's edit holds the live text. applyGeometry copies text_ into the edit and captureGeometry
 * copies it back, so typing in an open window is written only once captureGeometry has run.
 */
#include "Qt/ToolWindows/NotesWindow.h"

#include "Portable/XML/ChildElementIterator.h"
#include "Portable/XML/XmlReading.h"
#include "Portable/XML/XmlWriter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtGui/QTextDocument>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QTextEdit>

namespace {

// The text as typed. The edit's plain text would give each non-breaking
// space back as an ordinary one, so that merely showing the window changed
// the notes the document saves; line and paragraph breaks become line feeds
// as they do there.
QString notesText(const QTextEdit& edit)
{
    QString text = edit.document()->toRawText();
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0: // the beginning and end of a frame
        case 0xFDD1:
            c = QLatin1Char('\n');
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace

NotesWindow::NotesWindow(QWidget* parent, NotesWindowVisibilityManager* manager)
    : QWidget(parent, Qt::Tool), manager_(manager)
{
    // Closing destroys the edit along with the window, so the notes outlive it only in the
    // manager's text_.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("NotesWindow"));
    resize(300, 170);
    setWindowTitle(QCoreApplication::translate("NotesWindow", "Notes"));
    hboxLayout_ = new QHBoxLayout(this);
    hboxLayout_->setObjectName(QStringLiteral("hboxLayout"));
    hboxLayout_->setSpacing(0);
    hboxLayout_->setContentsMargins(0, 0, 0, 0);
    textEdit_ = new QTextEdit(this);
    textEdit_->setObjectName(QStringLiteral("textEdit"));
    // Pasted text loses its formatting here, as only characters are saved.
    textEdit_->setAcceptRichText(false);
    hboxLayout_->addWidget(textEdit_);
    connect(textEdit_, &QTextEdit::textChanged, this, &NotesWindow::textChanged);
}

// Reports the change without touching text_. The edit also emits textChanged for setPlainText, so
// filling it from applyGeometry can arrive here as well as typing.
void NotesWindow::textChanged()
{
    if (XmlPersistentStateChangeListener* listener = manager_->changeListener())
        listener->stateChanged(*manager_);
}

NotesWindowVisibilityManager::NotesWindowVisibilityManager(QWidget* referenceWindow)
    : DocumentPersistentWidgetVisibilityManager(Qt::AlignRight | Qt::AlignTop, 300, referenceWindow, 170)
{
}

QWidget* NotesWindowVisibilityManager::createWidget(QWidget* parent)
{
    return new NotesWindow(parent, this);
}

void NotesWindowVisibilityManager::readGeometry(const InstancePtr<DOM::Element>& element)
{
    DocumentPersistentWidgetVisibilityManager::readGeometry(element);
    // Cleared before the null check, so that a missing element gives empty notes instead of
    // keeping the previous ones.
    text_.clear();
    if (!element)
        return;
    // Documents written before the encoding was recorded hold Latin-1.
    const bool isUtf8 = attributeAsString(element, "encoding") == "UTF-8";
    QStringList lines;
    for (ChildElementIterator para(element, "para"); para.current(); para.next()) {
        const std::string bytes = elementText(para.current());
        lines.append(isUtf8 ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                            : QString::fromLatin1(bytes.data(), qsizetype(bytes.size())));
    }
    text_ = lines.join(QLatin1Char('\n'));
}

void NotesWindowVisibilityManager::writeState(XmlWriter& writer)
{
    DocumentPersistentWidgetVisibilityManager::writeState(writer);
    // Has to precede the first "para", since attributes belong to the start tag. Without it
    // readGeometry would take the bytes for Latin-1 and turn "é" (C3 A9) into two characters.
    writer.stringAttribute("encoding", "UTF-8");
    // Empty parts are kept, so "a\n" becomes "a" and an empty "para", which join back to "a\n".
    // Empty notes still write one empty "para".
    for (const QString& line : text_.split(QLatin1Char('\n'))) {
        writer.beginElement("para");
        writer.textContent(line.toUtf8().toStdString());
        writer.endElement();
    }
}

void NotesWindowVisibilityManager::applyGeometry()
{
    DocumentPersistentWidgetVisibilityManager::applyGeometry();
    if (auto* window = qobject_cast<NotesWindow*>(widget()))
        window->textEdit()->setPlainText(text_);
}

// With no window, text_ stays as it is.
void NotesWindowVisibilityManager::captureGeometry()
{
    DocumentPersistentWidgetVisibilityManager::captureGeometry();
    if (auto* window = qobject_cast<NotesWindow*>(widget()))
        text_ = notesText(*window->textEdit());
}

// Clears only the stored text; an open edit follows at the next applyGeometry.
void NotesWindowVisibilityManager::resetToDefault()
{
    DocumentPersistentWidgetVisibilityManager::resetToDefault();
    text_.clear();
}
