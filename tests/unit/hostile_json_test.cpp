// JSON that nobody checked: texts cut off at the very end, floods of
// characters that become entity references, megabyte keys, and NUL and
// 0x1A bytes at every position of a small document.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "velmora.h"
#include "xmlwriter/document_header.h"

using namespace velmora_test;

namespace {

const std::string kHeader(velmora::kXmlHeader);
const std::string kRootAttributes(velmora::kJsonxRootAttributes);

std::string to_xml(const std::string& json) {
    char* out = nullptr;
    size_t size = 0;
    const velmora_status status = velmora_json_to_xml(json.data(), json.size(), &out, &size);
    std::string text = status == VELMORA_OK ? std::string(out, size) : "(status " + std::to_string(status) + ")";
    velmora_free(out);
    return text;
}

std::string file_outcome(const ScratchDir& dir, const std::string& bytes) {
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    write_file(in, bytes);
    ::unlink(out.c_str());
    if (ConvertJson2XML(in.c_str(), out.c_str()) == 1) return read_file(out);
    return file_exists(out) ? "(refused, output left)" : "(refused)";
}

std::string one_number_array() {
    return kHeader + "<json:array" + kRootAttributes + ">\n\t<json:number>1</json:number>\n</json:array>\n";
}

TEST(HostileJson, TextCutOffAtTheEnd) {
    struct Case {
        const char* json;
        bool root_complete;  // else the reader refuses it: the header alone
    } cases[] = {
        {"[\"abc", false},     {"['abc", false},      {"[\"ab\\", false},   {"[\"\\u12", false},
        {"[1, // a comment", false}, {"{\"a\"", false}, {"{\"a\":", false}, {"[1,", false},
        {"{", false},          {"[1] \"abc", true},   {"[1] // a comment", true}, {"[1]{", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(to_xml(c.json), c.root_complete ? one_number_array() : kHeader) << c.json;
}

TEST(HostileJson, TenMegabytesOfEntityReferences) {
    std::string run, as_text, as_name;
    while (run.size() < 10 * 1000 * 1000) {
        run += "&<>";
        as_text += "&amp;&lt;&gt;";
        as_name += "&amp;&lt;>";
    }
    EXPECT_TRUE(to_xml("[\"" + run + "\"]") ==
                kHeader + "<json:array" + kRootAttributes + ">\n\t<json:string>" + as_text + "</json:string>\n</json:array>\n");
    EXPECT_TRUE(to_xml("{\"" + run + "\":null}") ==
                kHeader + "<json:object" + kRootAttributes + ">\n\t<json:null name=\"" + as_name + "\" />\n</json:object>\n");
}

TEST(HostileJson, MegabyteKeyAndValue) {
    const std::string big(1 << 20, 'k');
    EXPECT_TRUE(to_xml("{\"" + big + "\":\"" + big + "\"}") ==
                kHeader + "<json:object" + kRootAttributes + ">\n\t<json:string name=\"" + big + "\">" + big +
                    "</json:string>\n</json:object>\n");
    EXPECT_EQ(to_xml("{\"" + big), kHeader) << "cut off inside the key";
}

// A zero byte ends the text wherever it stands, in memory and in a file;
// 0x1A ends a file's text.  Each insertion must give what the text cut
// there gives; in memory 0x1A is just a byte and still gives a document.
TEST(HostileJson, NulAndCtrlZAtEveryPosition) {
    const std::string doc = "{\"a\":[1,'x',true],\"b\":null, // c\n\"c\":{\"d\":-2.5e3}}";
    ASSERT_EQ(to_xml(doc), kHeader + "<json:object" + kRootAttributes +
                               ">\n\t<json:array name=\"a\">\n\t\t<json:number>1</json:number>\n\t\t<json:string>x</json:string>"
                               "\n\t\t<json:boolean>true</json:boolean>\n\t</json:array>\n\t<json:null name=\"b\" />"
                               "\n\t<json:object name=\"c\">\n\t\t<json:number name=\"d\">-2500</json:number>\n\t</json:object>"
                               "\n</json:object>\n");
    ScratchDir dir;
    for (size_t i = 0; i <= doc.size(); ++i) {
        const std::string prefix = doc.substr(0, i), rest = doc.substr(i);
        const std::string cut = to_xml(prefix);
        EXPECT_EQ(to_xml(prefix + '\0' + rest), cut) << "NUL at " << i;
        EXPECT_EQ(file_outcome(dir, prefix + '\0' + rest), crlf(cut + "\n")) << "NUL at " << i;
        EXPECT_EQ(file_outcome(dir, prefix + '\x1A' + rest), crlf(cut + "\n")) << "0x1A at " << i;
        EXPECT_EQ(to_xml(prefix + '\x1A' + rest).compare(0, kHeader.size(), kHeader), 0) << "0x1A at " << i;
    }
}

}  // namespace
