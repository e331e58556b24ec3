#pragma once

#include "Support/XmlTextSupport.h"

namespace proptest {

using testsupport::ParsedXml;
using testsupport::parseXml;
using testsupport::writtenXml;

} // namespace proptest
