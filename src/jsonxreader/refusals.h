// The fixed messages the JSONx reader refuses a text with, each raised as
// a parse_error at the offending byte.  One table, so that every message
// is known, short (under 64 bytes, the report's room) and written once.
#pragma once

namespace velmora::jsonx_refusal {

inline constexpr const char kNoRoot[] = "no root element";
inline constexpr const char kSecondRoot[] = "second root element";
inline constexpr const char kTextOutsideRoot[] = "text outside the root element";
inline constexpr const char kEndOfData[] = "unexpected end of data";
inline constexpr const char kExpectedName[] = "expected element name";
inline constexpr const char kExpectedEnd[] = "expected >";
inline constexpr const char kExpectedEquals[] = "expected =";
inline constexpr const char kExpectedQuote[] = "expected ' or \"";
inline constexpr const char kEndTagMismatch[] = "end tag does not match";
inline constexpr const char kEndTagOutside[] = "end tag outside the root element";
inline constexpr const char kUnknownMarkup[] = "unknown markup";
inline constexpr const char kDoctypeInside[] = "DOCTYPE after the root element started";
inline constexpr const char kUndeclaredEntity[] = "undeclared entity";
inline constexpr const char kBadReference[] = "malformed reference";
inline constexpr const char kReferenceRange[] = "character reference out of range";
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
    kNoRoot,           kSecondRoot,       kTextOutsideRoot, kEndOfData,       kExpectedName,
    kExpectedEnd,      kExpectedEquals,   kExpectedQuote,   kEndTagMismatch,  kEndTagOutside,
    kUnknownMarkup,    kDoctypeInside,    kUndeclaredEntity, kBadReference,   kReferenceRange,
    kUnknownElement,   kUnknownNamespace, kUnknownPrefix,   kNoType,          kUnknownType,
    kTextInObject,     kTextInArray,      kTextInNull,      kElementInString, kElementInNumber,
    kElementInBoolean, kElementInNull,    kNotNumber,       kNotBoolean,      kBadKey,
    kUnnamedMember};

}  // namespace velmora::jsonx_refusal
