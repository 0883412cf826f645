// The fixed messages the JSONx reader refuses a text with, each raised as
// a parse_error at the offending byte.  One table, so that every message
// is known, short (under 64 bytes, the report's room) and written once.
#pragma once

namespace velmora::jsonx_refusal {

// The faults the well-formedness check (xmlreader/well_formed.h) finds
// too, which the strict mode runs first, in its words.
inline constexpr const char kNoRoot[] = "no root element";
inline constexpr const char kSecondRoot[] = "a second root element";
inline constexpr const char kTextBeforeRoot[] = "text before the root element";
inline constexpr const char kTextAfterRoot[] = "text after the root element";
inline constexpr const char kCdataOutsideRoot[] = "a CDATA section outside the root element";
inline constexpr const char kEndOfData[] = "unexpected end of data";
inline constexpr const char kExpectedName[] = "expected a name";
inline constexpr const char kExpectedEnd[] = "expected >";
inline constexpr const char kExpectedEquals[] = "expected =";
inline constexpr const char kExpectedQuote[] = "expected ' or \"";
inline constexpr const char kExpectedSemicolon[] = "expected ;";
inline constexpr const char kEndTagMismatch[] = "an end tag that does not match its start tag";
inline constexpr const char kEndTagOutside[] = "an end tag outside the root element";
inline constexpr const char kUnknownMarkup[] = "invalid markup after '<!'";
inline constexpr const char kDoctypeInside[] = "a DOCTYPE not before the root element";
inline constexpr const char kUndeclaredEntity[] = "undeclared entity";
inline constexpr const char kBareAmpersand[] = "an '&' that starts no reference";
inline constexpr const char kReferenceDigits[] = "expected the digits of a character reference";
inline constexpr const char kReferenceRange[] = "a reference to a character XML 1.0 does not allow";

// What only this reading refuses.
inline constexpr const char kUnknownElement[] = "unknown element";
inline constexpr const char kUnknownNamespace[] = "unknown namespace";
inline constexpr const char kUnknownPrefix[] = "unknown namespace prefix";
inline constexpr const char kNoType[] = "element without a type";
inline constexpr const char kUnknownType[] = "unknown type";
inline constexpr const char kTextInObject[] = "text inside an object";
inline constexpr const char kTextInArray[] = "text inside an array";
inline constexpr const char kTextInNull[] = "text inside a null";
inline constexpr const char kElementInString[] = "element inside a string";
inline constexpr const char kElementInNumber[] = "element inside a number";
inline constexpr const char kElementInBoolean[] = "element inside a boolean";
inline constexpr const char kElementInNull[] = "element inside a null";
inline constexpr const char kNotNumber[] = "not a JSON number";
inline constexpr const char kNotBoolean[] = "not a boolean";
inline constexpr const char kBadKey[] = "key is not JSON string content";
inline constexpr const char kUnnamedMember[] = "unnamed member";

// Every message above, for the checks that hold them to their rules.
inline constexpr const char* const kAll[] = {
    kNoRoot,          kSecondRoot,        kTextBeforeRoot,   kTextAfterRoot,    kCdataOutsideRoot,
    kEndOfData,       kExpectedName,      kExpectedEnd,      kExpectedEquals,   kExpectedQuote,
    kExpectedSemicolon, kEndTagMismatch,  kEndTagOutside,    kUnknownMarkup,    kDoctypeInside,
    kUndeclaredEntity, kBareAmpersand,    kReferenceDigits,  kReferenceRange,   kUnknownElement,
    kUnknownNamespace, kUnknownPrefix,    kNoType,           kUnknownType,      kTextInObject,
    kTextInArray,     kTextInNull,        kElementInString,  kElementInNumber,  kElementInBoolean,
    kElementInNull,   kNotNumber,         kNotBoolean,       kBadKey,           kUnnamedMember};

}  // namespace velmora::jsonx_refusal
