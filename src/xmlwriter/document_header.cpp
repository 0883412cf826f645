#include "xmlwriter/document_header.h"

namespace velmora {

// Initialised from constant expressions, so they hold their text before
// any code runs, including other files' static initialisers.
const std::string_view kXmlHeader = xmlwriter_detail::kXmlHeaderText;
const std::string_view kJsonxRootAttributes = xmlwriter_detail::kJsonxRootAttributesText;

}  // namespace velmora
