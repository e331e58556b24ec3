#pragma once

#include "Qt/ToolWindows/WidgetVisibilityManager.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QHBoxLayout;
class QTextEdit;
class NotesWindowVisibilityManager;

// The document's free-form notes in a small tool window (delete-on-close).
// GUI thread.
class NotesWindow : public QWidget
{
    Q_OBJECT

public:
    NotesWindow(QWidget* parent, NotesWindowVisibilityManager* manager);

    QTextEdit* textEdit() const { return textEdit_; }

public slots:
    // Typing marks the document modified.
    void textChanged();

private:
    NotesWindowVisibilityManager* manager_;
    QHBoxLayout* hboxLayout_;
    QTextEdit* textEdit_;
};

// The notes window's manager, which also keeps the notes while the window is
// closed: saved in the document as "notes" with one "para" per line.
class NotesWindowVisibilityManager : public DocumentPersistentWidgetVisibilityManager
{
public:
    // referenceWindow: the main window, whose top right corner the default
    // placement keeps to.
    explicit NotesWindowVisibilityManager(QWidget* referenceWindow);

    QWidget* createWidget(QWidget* parent) override;
    void readGeometry(const InstancePtr<DOM::Element>& element) override;
    void writeState(XmlWriter& writer) override;
    void applyGeometry() override;
    void captureGeometry() override;
    void resetToDefault() override;
    const char* elementName() const override { return "notes"; }

    // The notes as the manager holds them (the window's text is copied back
    // when the document is written and when the window goes).
    const QString& text() const { return text_; }

private:
    QString text_;
};
