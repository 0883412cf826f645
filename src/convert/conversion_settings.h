// What a caller asked of one conversion, beyond its input and output.
#pragma once

#include "json/number_mode.h"
#include "text/findings.h"
#include "xmlwriter/xml_format.h"

namespace velmora {

// What XML to JSON does with a declared encoding.
enum class EncodingMode : unsigned char {
    AsIs,     // bytes copied as they are
    Declared,  // the 8-bit encodings known transcoded, others refused
    Utf8       // UTF-8 whatever the declaration says (text already decoded)
};

// How jsonx2json reads a key attribute (the public velmora_names_mode).
enum class NamesMode : unsigned char {
    Json,  // JSON string content, as Velmora writes keys
    Plain  // the attribute's decoded text as it stands
};

// A tab per level where `indent` asks for one.
constexpr int kIndentTab = -1;

struct ConversionSettings {
    XmlFormat format = XmlFormat::Jsonx;  // json2xml; jsonx2json unless detected
    bool detect_format = true;            // jsonx2json: the dialect the text shows
    NamesMode names = NamesMode::Json;    // jsonx2json
    NumberMode numbers = NumberMode::Fixed16;
    EncodingMode encoding = EncodingMode::AsIs;
    // json2xml: no output without a root; both: no output with a finding;
    // xml2json: only well-formed XML 1.0 read.
    bool strict = false;
    int indent = 0;    // xml2json, jsonx2json: 0 compact, 1 to 8 spaces, kIndentTab
    bool lf = false;   // files: LF line ends instead of CR LF
    // Where findings go; the frame always gives one.
    Findings* findings = nullptr;
};

}  // namespace velmora
