/*
 * Gives a DOM exception its readable text: what() maps the numeric code kept by the constructor to
 * a string literal.
 */
#include "Portable/XML/Dom.h"

namespace DOM {

DOMException::~DOMException() = default;

const char* DOMException::what() const noexcept
{
    // Nothing is allocated, which suits noexcept, and the text outlives the exception. The
    // constructor takes any int32_t, so a code outside the enumeration, such as 42, ends in the
    // default text.
    switch (code_) {
    case INDEX_SIZE_ERR:
        return "DOMException: INDEX_SIZE_ERR";
    case DOMSTRING_SIZE_ERR:
        return "DOMException: DOMSTRING_SIZE_ERR";
    case HIERARCHY_REQUEST_ERR:
        return "DOMException: HIERARCHY_REQUEST_ERR";
    case WRONG_DOCUMENT_ERR:
        return "DOMException: WRONG_DOCUMENT_ERR";
    case INVALID_CHARACTER_ERR:
        return "DOMException: INVALID_CHARACTER_ERR";
    case NO_DATA_ALLOWED_ERR:
        return "DOMException: NO_DATA_ALLOWED_ERR";
    case NO_MODIFICATION_ALLOWED_ERR:
        return "DOMException: NO_MODIFICATION_ALLOWED_ERR";
    case NOT_FOUND_ERR:
        return "DOMException: NOT_FOUND_ERR";
    case NOT_SUPPORTED_ERR:
        return "DOMException: NOT_SUPPORTED_ERR";
    case INUSE_ATTRIBUTE_ERR:
        return "DOMException: INUSE_ATTRIBUTE_ERR";
    default:
        return "DOMException: unknown exception code";
    }
}

} // namespace DOM
