/*
 * Builds MParaEQSP with a first argument of 2 and registers the result as a contraption.
 */
#include "Portable/Contraptions/Filters/SParaEQSP.h"

#include "Portable/PatchCore/ContraptionFactory.h"

SParaEQSP::SParaEQSP(const char* typeName, ContraptionContext* context) : MParaEQSP(2, typeName, context) {}

namespace {

ContraptionRegistration<SParaEQSP> registration("Filters.SParaEQ", {2, 2, 0, 0});

} // namespace
