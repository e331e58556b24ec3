#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtWidgets/QMessageBox>

#include <functional>

class QWidget;

// The program's one door to the toolkit's message boxes. Every box the
// program shows goes through here, so that a test answers boxes by replacing
// the answerer instead of running a real modal loop, and sees what would have
// been asked. Boxes are titled "Velmora" unless a caller names another title.
// A "\r\n" in a text is a line break, as is a lone "\n". GUI thread only.
class VLMessageBox
{
public:
    enum Icon
    {
        Critical,
        Warning,
        Question,
        Information,
    };

    // Everything a box shows.
    struct Request
    {
        Icon icon = Critical;
        QWidget* parent = nullptr;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        // The button that Escape and the close button press; none lets the
        // toolkit choose.
        QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
        // Standard buttons shown with texts of their own (mnemonics kept).
        QList<QPair<QMessageBox::StandardButton, QString>> buttonTexts;
    };

    // Answers a request in place of the user; the result should be one of
    // the request's buttons.
    using Answerer = std::function<QMessageBox::StandardButton(const Request&)>;

    static constexpr const char* kProgramTitle = "Velmora";

    static QMessageBox::StandardButton
    critical(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    warning(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton
    question(QWidget* parent, const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Shows the request (an empty title becomes "Velmora") and returns the
    // button that closed it: the answerer's reply when one is set, else the
    // user's from a modal box. A box closed without a button (Escape on a box
    // with no cancelling button) gives NoButton.
    static QMessageBox::StandardButton show(const Request& request);

    // The real box for a request, not shown; the caller owns it. show uses
    // it; tests and the gallery open it non-modally.
    static QMessageBox* create(const Request& request);

    // Replaces the answerer (an empty one brings the modal boxes back) and
    // returns the one it replaced.
    static Answerer setAnswerer(Answerer answerer);

    // Sets an answerer for its lifetime and puts the previous one back.
    class ScopedAnswerer
    {
    public:
        explicit ScopedAnswerer(Answerer answerer) : previous_(setAnswerer(std::move(answerer))) {}
        ~ScopedAnswerer() { setAnswerer(std::move(previous_)); }
        ScopedAnswerer(const ScopedAnswerer&) = delete;
        ScopedAnswerer& operator=(const ScopedAnswerer&) = delete;

    private:
        Answerer previous_;
    };
};
