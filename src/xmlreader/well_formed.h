// The check of the strict mode: a text is read only when it is well-formed
// XML 1.0 (namespaces aside), before the parser builds its tree.
#pragma once

namespace velmora {

// Raises parse_error, with a fixed message and the position of the
// offending byte, at the first place where the zero-terminated `text` is
// not well-formed XML 1.0: one root element; before it only blanks,
// comments, processing instructions, an XML declaration at the very start
// and at most one DOCTYPE; after it only blanks, comments and processing
// instructions; end tags that match; attribute names unique within an
// element; UTF-8 text of the characters XML 1.0 allows, names by its Name
// rule; no "<" in attribute values; every "&" the start of a character
// reference or of one of the five predefined entities (no entity is
// expanded, so any other is refused); no "]]>" in text; no "--" inside a
// comment.  Prefixes and namespace declarations are not checked.  The
// internal subset of a DOCTYPE is checked for its frame only: its
// declarations' keywords, quoted literals, comments, processing
// instructions and parameter-entity references, not the grammar inside
// each declaration.  The parse that follows is the one the default mode
// runs; the one change to the text is a DOCTYPE blanked out (but for its
// line feeds), which the parser would otherwise end at the first "]" and
// ">" even where these are quoted or in a comment.  `cancel`, the caller's flag when not null, is read
// once per kCancelInterval of text, at a markup; once set, the check
// throws Cancelled (text/cancel_check.h).
void check_well_formed(char* text, const int* cancel = nullptr);

}  // namespace velmora
