// Why the JSON reader refused a root: fixed texts of at most 63 bytes,
// which quote nothing from the text.
#pragma once

namespace velmora {
namespace refusal {

// Before the root: what stands where an object or array should open.
inline constexpr char kEmpty[] = "the text is empty";
inline constexpr char kRootNumber[] = "the root is a number, not an object or array";
inline constexpr char kRootString[] = "the root is a string, not an object or array";
inline constexpr char kRootLiteral[] = "the root is true, false or null, not an object or array";
inline constexpr char kRootComment[] = "a comment before the root";
inline constexpr char kRootOther[] = "expected an object or array";

// Inside the root.
inline constexpr char kValue[] = "expected a value";
inline constexpr char kKey[] = "expected a quoted key or '}'";
inline constexpr char kColon[] = "expected ':' after a key";
inline constexpr char kArrayNext[] = "expected ',' or ']'";
inline constexpr char kObjectNext[] = "expected ',' or '}'";
inline constexpr char kSlash[] = "a '/' that starts no line comment";
inline constexpr char kNumberTooLarge[] = "a number too large";
inline constexpr char kExponent[] = "an exponent without digits";
inline constexpr char kString[] = "unterminated string";
inline constexpr char kEnd[] = "the text ends before the root is closed";

}  // namespace refusal
}  // namespace velmora
