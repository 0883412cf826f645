// The root of a parsed XML tree, together with the arena its nodes live in.
//
// A document is larger than 64 KiB (the pool's built-in area is part of
// it), so create it on the heap.
#pragma once

#include "text/findings.h"
#include "xmlreader/node_pool.h"
#include "xmlreader/parse_error.h"
#include "xmlreader/xml_node.h"

namespace velmora {

class XmlDocument : public XmlNode {
public:
    XmlDocument() : XmlNode(NodeKind::Document) {}
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Parses the zero-terminated `text` in place: references are decoded
    // where they stand and zero bytes are written behind every name and
    // value, which the tree then points at.  The padding of a TextBuffer
    // must follow the terminator (text/text_buffer.h): the scans read up
    // to fifteen bytes past it.  The text must outlive the tree.  Raises
    // parse_error for malformed input.  `cancel`, the caller's flag when
    // not null, is read once per kCancelInterval of text, at a markup;
    // once set, the parse throws Cancelled (text/cancel_check.h).
    // `findings`, when not null, gets the cases the tree cannot carry
    // faithfully (reader_notes.h), at offsets from `text`.  Returns the
    // zero byte the text ended at.
    char* parse(char* text, const int* cancel = nullptr, Findings* findings = nullptr);

    NodePool& pool() { return pool_; }

private:
    NodePool pool_;
};

}  // namespace velmora
