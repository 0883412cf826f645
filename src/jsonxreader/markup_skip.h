// The markup that carries no value: comments, processing instructions
// (the XML declaration among them) and a DOCTYPE, each skipped whole.
#pragma once

namespace velmora::jsonx_markup {

// `p` just past "<!--": returns the byte after "-->".
char* skip_comment(char* p);
// `p` just past "<?": returns the byte after "?>".
char* skip_pi(char* p);
// `p` just past "<!DOCTYPE": returns the byte after its ">", past an
// internal subset in brackets, whose quoted literals and comments may
// hold "]" and ">".
char* skip_doctype(char* p);
// `p` at a "<": the byte after the comment or processing instruction
// that starts there, or null when none does.
char* skip_comment_or_pi(char* p);
// `p` just past "<![CDATA[": returns the "]]>" that ends the section.
char* cdata_end(char* p);

}  // namespace velmora::jsonx_markup
