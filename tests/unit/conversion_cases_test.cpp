// The shared table of tests/cases/conversions run through the two file
// exports: the same files the Windows host runs under Wine, so both builds
// are held to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "velmora.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCasesDir = fs::path(VELMORA_CASES_DIR) / "conversions";

// An empty expected means that no outcome file was found. refused is set only for XML inputs, and
// expected then names the .refused file.
struct ConversionCase {
    std::string input;     // file name in kCasesDir
    std::string expected;  // outcome file name: NAME.expected.EXT or NAME.refused
    bool json_input;
    bool refused;
};

// GoogleTest finds this by argument lookup and prints the file name in its messages; without it,
// it would dump the raw bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.input; }

// The size test has to come first: for a shorter s the unsigned subtraction would wrap and compare
// would throw.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// An outcome such as a.json.expected.xml also ends in .xml, so the ending alone would take it for
// an input.
bool is_input(const std::string& name) {
    return name.find(".expected.") == std::string::npos && (ends_with(name, ".json") || ends_with(name, ".xml"));
}

std::vector<std::string> case_files() {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception; CoversBothDirectionsAndRefusals then fails on its counts.
    for (const auto& entry : fs::directory_iterator(kCasesDir, ec))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and the binary searches over this list need it sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Every input with whichever outcome file it has (none: `expected` empty,
// reported by the table test below).
std::vector<ConversionCase> load_cases() {
    const std::vector<std::string> names = case_files();
    auto present = [&](const std::string& n) { return std::binary_search(names.begin(), names.end(), n); };
    std::vector<ConversionCase> cases;
    for (const std::string& name : names) {
        if (!is_input(name)) continue;
        ConversionCase c{name, "", ends_with(name, ".json"), false};
        // The input's full name stays in front: a.json looks for a.json.expected.xml, b.xml for
        // b.xml.expected.json. If an XML input has both kinds of outcome, the expected bytes win
        // over the refusal.
        const std::string expected = name + (c.json_input ? ".expected.xml" : ".expected.json");
        if (present(expected)) {
            c.expected = expected;
        } else if (!c.json_input && present(name + ".refused")) {
            c.expected = name + ".refused";
            c.refused = true;
        }
        // A case without an outcome is kept, so that its tests fail instead of being left out.
        cases.push_back(c);
    }
    return cases;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConversionCases : public ::testing::TestWithParam<ConversionCase> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velmora-cases-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                GetParam().input);
        // Both tests of a case use the same folder name, and a leftover output would break the
        // check that a refused input leaves none.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error code keeps a failed cleanup from throwing out of the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_P(ConversionCases, OutputFileHoldsExpectedBytes) {
    const ConversionCase& c = GetParam();
    ASSERT_FALSE(c.expected.empty()) << c.input << " has no outcome file";
    const std::string in = (kCasesDir / c.input).string();
    const std::string out = (dir_ / "out").string();
    const int32_t result = c.json_input ? ConvertJson2XML(in.c_str(), out.c_str())
                                        : ConvertXML2Json(in.c_str(), out.c_str());
    // A .refused file counts by its presence alone; its content is not read.
    if (c.refused) {
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(fs::exists(out)) << "a refused input must leave the output absent";
        return;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(read_bytes(out), read_bytes(kCasesDir / c.expected));
}

// The same table with input and output on one path: the input is read
// whole before the output truncates it.
TEST_P(ConversionCases, SamePathForInputAndOutput) {
    const ConversionCase& c = GetParam();
    ASSERT_FALSE(c.expected.empty()) << c.input << " has no outcome file";
    const fs::path both = dir_ / c.input;
    // The conversion overwrites its own input here, so it works on a copy and the table's file
    // stays as it is.
    fs::copy_file(kCasesDir / c.input, both);
    const std::string path = both.string();
    const int32_t result =
        c.json_input ? ConvertJson2XML(path.c_str(), path.c_str()) : ConvertXML2Json(path.c_str(), path.c_str());
    // After a refusal the file must still hold the input's bytes, which shows that the output was
    // not opened for truncation first.
    const std::string expected = c.refused ? read_bytes(kCasesDir / c.input) : read_bytes(kCasesDir / c.expected);
    EXPECT_EQ(result, c.refused ? 0 : 1);
    EXPECT_EQ(read_bytes(both), expected);
}

// GoogleTest takes only letters, digits and underscores here, so a-b.json becomes a_b_json. Names
// must also be unique: inputs that differ only in punctuation would collide.
std::string case_name(const ::testing::TestParamInfo<ConversionCase>& info) {
    std::string name = info.param.input;
    std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionCases, ::testing::ValuesIn(load_cases()), case_name);

TEST(ConversionTable, CoversBothDirectionsAndRefusals) {
    int json = 0, xml = 0, refused = 0;
    for (const ConversionCase& c : load_cases()) {
        if (c.refused) ++refused;
        else if (c.json_input) ++json;
        else ++xml;
    }
    // These are lower bounds, so cases can be added freely. An input without an outcome file still
    // counts for its direction.
    EXPECT_GE(json, 5) << "folder " << kCasesDir;
    EXPECT_GE(xml, 5);
    EXPECT_GE(refused, 1);
}

// An outcome file whose input was renamed or removed would silently stop
// being tested.
TEST(ConversionTable, EveryOutcomeFileHasItsInput) {
    const std::vector<std::string> names = case_files();
    for (const std::string& name : names) {
        if (is_input(name) || name == "README.md" || name == ".gitattributes") continue;
        std::string input = name;
        // The .refused ending has 8 characters, so b.xml.refused is cut from 13 to 5 and leaves
        // b.xml; a.json.expected.xml is cut at 6 and leaves a.json.
        const size_t cut = ends_with(name, ".refused") ? name.size() - 8 : name.find(".expected.");
        // This must stop the test before the resize, which would throw for npos.
        ASSERT_NE(cut, std::string::npos) << "unexpected file " << name;
        input.resize(cut);
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), input)) << name << " has no input " << input;
    }
}

}  // namespace
