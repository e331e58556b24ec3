/*
 * Builds the mixer forms from a design holding a master section and one channel strip. Each
 * constructor collects the solo properties by name, has setUpMixerForm set the designed buttons'
 * icons, then adds a renamed copy of the strip for each further channel and connects its solo
 * button. soloProperties_ is in strip order, and clearOtherSolos relies on that: it works out the
 * clicked strip from the number ending the button's object name. Changing how the buttons are
 * named or the solos ordered therefore breaks the Ctrl+click.
 */
#include "Qt/ContraptionEditors/Mixers/MixerForms.h"

#include "Portable/Foundation/Assert.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Portable/Property/PropertyTableRep.h"
#include "Qt/ContraptionEditors/Mixers/CopyMixerChannel.h"
#include "Qt/VLQtThemedIcons.h"
#include "Qt/Widgets/VLKnob.h"

#include <QtCore/QEvent>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QToolButton>

namespace {

PropertyRef<bool> soloProperty(SignalProcessor& contraption, const QString& name)
{
    return PropertyRef<bool>(contraption.propertyTable().rep().findProperty(name.toStdString()));
}

void showBareIcon(QToolButton* button, const QIcon& icon)
{
    button->setText(QString());
    button->setIcon(icon);
}

// The named copy the last copyLayoutItem made, a child of the form.
template <class T>
T* copied(QWidget* form, const QString& name)
{
    // findChild returns the first match, so a name must be free again before the next strip is
    // copied. This is why copyStrip renames each widget it looks up.
    T* widget = form->findChild<T*>(name);
    VL_ASSERT(widget != nullptr);
    return widget;
}

// Copies channel 1's strip (the second item of the form's top layout, after
// the master section) for the channel whose widgets take suffix, and labels
// it. Returns the copied solo button, which the caller connects.
QToolButton* copyStrip(QWidget* form, const QString& firstSuffix, const QString& suffix, const QString& label,
                       bool withPan)
{
    // The copied widgets already have the source's parent, so they can be found by name although
    // the strip is not yet in the form's layout.
    QLayoutItem* strip = copyLayoutItem(form->layout()->itemAt(1));
    auto* channelLabel = copied<QLabel>(form, QStringLiteral("channelLabel1_"));
    channelLabel->setText(label);
    // The next copy is looked up by the same name.
    channelLabel->setObjectName(QString());
    auto* mute = copied<QToolButton>(form, QStringLiteral("p_Mute_") + firstSuffix + QLatin1Char('_'));
    // For channel 3 of a mixer with single channels, the copy of p_Mute_1 arrives as p_Mute_1_ and
    // leaves as p_Mute_3.
    mute->setObjectName(QStringLiteral("p_Mute_") + suffix);
    showBareIcon(mute, mixerMuteIcon());
    auto* solo = copied<QToolButton>(form, QStringLiteral("pc_Solo_") + firstSuffix + QLatin1Char('_'));
    solo->setObjectName(QStringLiteral("pc_Solo_") + suffix);
    showBareIcon(solo, mixerSoloIcon());
    copied<VLKnob>(form, QStringLiteral("p_Gain_") + firstSuffix + QLatin1Char('_'))
        ->setObjectName(QStringLiteral("p_Gain_") + suffix);
    if (withPan)
        copied<VLKnob>(form, QStringLiteral("p_Pan_") + firstSuffix + QLatin1Char('_'))
            ->setObjectName(QStringLiteral("p_Pan_") + suffix);
    // Appending hands the strip to the top layout and keeps the designed strip at index 1, where
    // the next copy looks for it. Strips appear in the order of the calls.
    form->layout()->addItem(strip);
    return solo;
}

} // namespace

void refreshMixerIcons(QWidget* form, QToolButton* masterMute)
{
    masterMute->setIcon(mixerMuteIcon());
    // The patterns match anywhere in a name, so they find the first strip's buttons and the copies
    // alike. p_MasterMute does not contain p_Mute_, which is why the master button is set
    // separately.
    static const QRegularExpression mutePattern(QStringLiteral("p_Mute_"));
    static const QRegularExpression soloPattern(QStringLiteral("pc_Solo_"));
    for (QToolButton* button : form->findChildren<QToolButton*>(mutePattern))
        button->setIcon(mixerMuteIcon());
    for (QToolButton* button : form->findChildren<QToolButton*>(soloPattern))
        button->setIcon(mixerSoloIcon());
}

bool isMixerPaletteChange(const QEvent* event)
{
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
}

// Sets the icons of the master section and the designed strip only; copyStrip does this for the
// copies. The result holds one entry per name, in the order of soloNames.
std::vector<PropertyRef<bool>> setUpMixerForm(VLContraptionEditorContentWidget* form, QToolButton* masterMute,
                                              QToolButton* firstMute, QToolButton* firstSolo,
                                              const QStringList& soloNames)
{
    showBareIcon(masterMute, mixerMuteIcon());
    showBareIcon(firstMute, mixerMuteIcon());
    showBareIcon(firstSolo, mixerSoloIcon());
    std::vector<PropertyRef<bool>> solos;
    for (const QString& name : soloNames)
        solos.push_back(soloProperty(form->contraption(), name));
    return solos;
}

namespace {

// Ctrl+click: every solo but the clicked one goes off (each write counts,
// also where the solo was off already); the clicked one's binding turns it
// on after this.
void clearOtherSolos(VLContraptionEditorContentWidget* form, QObject* sender,
                     std::vector<PropertyRef<bool>>& solos, bool stereo)
{
    // A click without Ctrl leaves the other solos as they are.
    if (!(QApplication::keyboardModifiers() & Qt::ControlModifier))
        return;
    const QString name = sender != nullptr ? sender->objectName() : QString();
    // The last number in the name gives the strip: pc_Solo_3 yields k = 3 and index 2, the stereo
    // pc_Solo_3_4 yields k = 4 and index 1. With no sender or no number k is 0 and the index -1,
    // which matches no entry, so every solo goes off.
    const int k = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1).toInt();
    const int clicked = stereo ? k / 2 - 1 : k - 1;
    for (int i = 0; i < static_cast<int>(solos.size()); ++i)
        if (i != clicked)
            solos[static_cast<size_t>(i)].set(false);
    form->updateUi();
}

} // namespace

// ---- MMixerForm -------------------------------------------------------------

MMixerForm::MMixerForm(QWidget* parent, ContraptionView* view) : MixerFormT<Ui_MMixerForm>(parent, view)
{
    const int n = contraption().audioInletCount();
    QStringList soloNames;
    for (int i = 1; i <= n; ++i)
        soloNames << QStringLiteral("Solo_%1").arg(i);
    soloProperties_ = setUpMixerForm(this, p_MasterMute, p_Mute_1, pc_Solo_1, soloNames);
    // The design already holds channel 1, so a single inlet adds no strip.
    for (int i = 2; i <= n; ++i)
        addChannel(i);
    // The designed button is not made by addChannel, so it needs its own connection to take part
    // in the Ctrl+click.
    connect(pc_Solo_1, &QToolButton::clicked, this, &MMixerForm::soloClicked);
}

void MMixerForm::addChannel(int n)
{
    // The channel number is both the name suffix and the visible label. No pan knob is asked for,
    // since the lookup asserts that the widget exists.
    QToolButton* solo =
        copyStrip(this, QStringLiteral("1"), QString::number(n), QString::number(n), false);
    connect(solo, &QToolButton::clicked, this, &MMixerForm::soloClicked);
}

void MMixerForm::soloClicked(bool)
{
    clearOtherSolos(this, sender(), soloProperties_, false);
}

// ---- PMixerForm -------------------------------------------------------------

PMixerForm::PMixerForm(QWidget* parent, ContraptionView* view) : MixerFormT<Ui_PMixerForm>(parent, view)
{
    const int n = contraption().audioInletCount();
    QStringList soloNames;
    for (int i = 1; i <= n; ++i)
        soloNames << QStringLiteral("Solo_%1").arg(i);
    // The solos are gathered in channel order, Solo_1 first, so that entry i belongs to channel i
    // + 1.
    soloProperties_ = setUpMixerForm(this, p_MasterMute, p_Mute_1, pc_Solo_1, soloNames);
    for (int i = 2; i <= n; ++i)
        addChannel(i);
    connect(pc_Solo_1, &QToolButton::clicked, this, &PMixerForm::soloClicked);
}

void PMixerForm::addChannel(int n)
{
    // Asking for the pan knob renames it too, p_Pan_1_ to p_Pan_3 for channel 3. Otherwise it
    // would keep the copy's name and the next lookup could find the wrong knob.
    QToolButton* solo = copyStrip(this, QStringLiteral("1"), QString::number(n), QString::number(n), true);
    connect(solo, &QToolButton::clicked, this, &PMixerForm::soloClicked);
}

void PMixerForm::soloClicked(bool)
{
    clearOtherSolos(this, sender(), soloProperties_, false);
}

// ---- SMixerForm -------------------------------------------------------------

SMixerForm::SMixerForm(QWidget* parent, ContraptionView* view) : MixerFormT<Ui_SMixerForm>(parent, view)
{
    const int n = contraption().audioInletCount();
    QStringList soloNames;
    // Counts complete pairs: 6 inlets give Solo_1-2, Solo_3-4 and Solo_5-6, and an odd last inlet
    // gets no solo. The property names join the channels with a hyphen, the widget names with an
    // underscore.
    for (int c = 1; c + 1 <= n; c += 2)
        soloNames << QStringLiteral("Solo_%1-%2").arg(c).arg(c + 1);
    soloProperties_ = setUpMixerForm(this, p_MasterMute, p_Mute_1_2, pc_Solo_1_2, soloNames);
    // Here i is the higher channel of a pair; the design covers 1 and 2, so the first copy is for
    // 3 and 4.
    for (int i = 4; i <= n; i += 2)
        addChannel(i);
    connect(pc_Solo_1_2, &QToolButton::clicked, this, &SMixerForm::soloClicked);
}

void SMixerForm::addChannel(int n)
{
    // With n = 4 the copy of p_Mute_1_2 becomes p_Mute_3_4 and the label reads 3 - 4. The higher
    // channel must come last in the suffix, as the stereo index is worked out from it.
    QToolButton* solo = copyStrip(this, QStringLiteral("1_2"), QStringLiteral("%1_%2").arg(n - 1).arg(n),
                                  QStringLiteral("%1 - %2").arg(n - 1).arg(n), false);
    connect(solo, &QToolButton::clicked, this, &SMixerForm::soloClicked);
}

void SMixerForm::soloClicked(bool)
{
    // The stereo flag makes the index k / 2 - 1, one entry per pair instead of one per channel.
    clearOtherSolos(this, sender(), soloProperties_, true);
}
