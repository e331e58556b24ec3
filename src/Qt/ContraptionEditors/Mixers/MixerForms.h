#pragma once

#include "Portable/Property/PropertyRef.h"
#include "Qt/ContraptionEditors/VLContraptionEditorContentWidget.h"

#include "ui_MMixerForm.h"
#include "ui_PMixerForm.h"
#include "ui_SMixerForm.h"

#include <QtCore/QStringList>

#include <vector>

// The editors of the channel mixers, one form per family: mono (one inlet a
// channel), panning (one inlet a channel, a pan knob each, stereo out) and
// stereo (a pair of inlets a channel). Each is designed with the master
// section and the strip of channel 1; the constructor copies that strip for
// every other channel and names the copies so that the binder ties them to
// their channel's "Gain", "Mute", "Solo" (and "Pan") properties at the first
// polish. A Ctrl+click on a solo makes it exclusive: the form's slot, connected
// before the binding's, clears every other solo, and the binding (qualifier
// c) leaves the clicked one on. The mute and solo icons follow the palette.
// GUI thread.

class QEvent;
class QToolButton;

// The icons follow the palette's colour scheme, copies included.
bool isMixerPaletteChange(const QEvent* event);
void refreshMixerIcons(QWidget* form, QToolButton* masterMute);

// What the three families share: one solo property a channel, in channel
// order, and the icons' refresh when the palette changes. Ui is the family's
// designed form, whose master mute is p_MasterMute.
template <class Ui>
class MixerFormT : public VLContraptionUiContentWidgetT<Ui>
{
public:
    MixerFormT(QWidget* parent, ContraptionView* view) : VLContraptionUiContentWidgetT<Ui>(parent, view) {}

protected:
    bool event(QEvent* event) override
    {
        if (isMixerPaletteChange(event))
            refreshMixerIcons(this, this->p_MasterMute);
        return VLContraptionUiContentWidgetT<Ui>::event(event);
    }

    std::vector<PropertyRef<bool>> soloProperties_;
};

// Shows the icons of the master mute and of the first strip, and returns the
// channels' solo properties, named soloNames in channel order.
std::vector<PropertyRef<bool>> setUpMixerForm(VLContraptionEditorContentWidget* form, QToolButton* masterMute,
                                              QToolButton* firstMute, QToolButton* firstSolo,
                                              const QStringList& soloNames);

class MMixerForm : public MixerFormT<Ui_MMixerForm>
{
    Q_OBJECT

public:
    MMixerForm(QWidget* parent, ContraptionView* view);

protected slots:
    void soloClicked(bool checked);

private:
    void addChannel(int n);
};

class PMixerForm : public MixerFormT<Ui_PMixerForm>
{
    Q_OBJECT

public:
    PMixerForm(QWidget* parent, ContraptionView* view);

protected slots:
    void soloClicked(bool checked);

private:
    void addChannel(int n);
};

class SMixerForm : public MixerFormT<Ui_SMixerForm>
{
    Q_OBJECT

public:
    SMixerForm(QWidget* parent, ContraptionView* view);

protected slots:
    void soloClicked(bool checked);

private:
    void addChannel(int n);
};
