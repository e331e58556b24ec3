// The dynamics editors, registered under their contraptions' short type
// names when the program starts, each pair's help page given after both.
#include "Portable/Application/ContraptionHelpTopics.h"
#include "Qt/ContraptionEditors/Dynamics/CompressorForm.h"
#include "Qt/ContraptionEditors/Dynamics/LimiterForm.h"
#include "Qt/ContraptionEditors/Dynamics/NoiseGateForm.h"

namespace {

// The constructor's call is the whole effect: an object of this type at namespace scope registers
// the page during static initialisation and holds no data afterwards.
struct HelpTopicAlias
{
    HelpTopicAlias(const char* className, const char* page) { registerHelpTopicAlias(className, page); }
};

// One form serves the mono and the stereo type, because the meters take their channel count from
// the first letter of the type name. The objects here are constructed in the order written.
ContraptionEditorRegistration<CompressorForm> mCompressor("MCompressor");
ContraptionEditorRegistration<CompressorForm> sCompressor("SCompressor");
const HelpTopicAlias mCompressorHelp("MCompressor", "Compressor");
const HelpTopicAlias sCompressorHelp("SCompressor", "Compressor");
ContraptionEditorRegistration<LimiterForm> mLimiter("MLimiter");
ContraptionEditorRegistration<LimiterForm> sLimiter("SLimiter");
const HelpTopicAlias mLimiterHelp("MLimiter", "Limiter");
const HelpTopicAlias sLimiterHelp("SLimiter", "Limiter");
ContraptionEditorRegistration<NoiseGateForm> mNoiseGate("MNoiseGate");
ContraptionEditorRegistration<NoiseGateForm> sNoiseGate("SNoiseGate");
const HelpTopicAlias mNoiseGateHelp("MNoiseGate", "NoiseGate");
const HelpTopicAlias sNoiseGateHelp("SNoiseGate", "NoiseGate");

} // namespace
